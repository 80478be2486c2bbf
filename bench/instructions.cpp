// SPDX-License-Identifier: MIT
// The records of the benchmark suite counted in instructions: run under callgrind with
// collection off at start (instructions.sh does so), each case builds its record kRuns times with
// collection on, then dumps the count under its own name. Instructions are the steady figure on
// a shared machine, where times vary from run to run.
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "peers.hpp"
#include "support.hpp"

namespace nodepart::bench {
namespace {

constexpr int kRuns = 1000;  // instructions.sh divides by this

template <typename Build>
void Count(const char* name, Build build) {
  for (int i = 0; i < 10; ++i) build();  // warm: the clock's second, the buffers' sizes
  CALLGRIND_TOGGLE_COLLECT;
  for (int i = 0; i < kRuns; ++i) build();
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT(name);
}

// The logger's options for production, each on: the partition record with the caller, through
// a logger's limiter that lets every record through, and records a call site's limiter drops
// (every-nth, and per interval on the coarse clock), beside a record below the minimum.
// Kept out of CountAll, so that its inlining, and so the figures of the cases above, stay as they
// were without it.
[[gnu::noinline]] void CountLevels(const Logger& logger, const Scenario& s) {
  using logging::Level;
  using logging::Limiter;
  const Logger withCaller = logger.With().Caller().Logger();
  Count("BM_Levels/partition/caller", [&] {
    Record record = withCaller.Info();
    benchmark::DoNotOptimize(NodepartPartition(record, s).data());
  });
  Limiter everyOne = Limiter::EveryNth(1);
  const Logger limited = logger.With().Limit(everyOne).Logger();
  Count("BM_Levels/partition/limited_admitted", [&] {
    Record record = limited.Info();
    benchmark::DoNotOptimize(NodepartPartition(record, s).data());
  });
  const Logger infoAndUp(DevNull(), Level::kInfo);
  Count("BM_Levels/below_minimum", [&] {
    infoAndUp.Debug().Value("manager.partitions", s.pm.GetPartitions()).Msg("partition manager");
  });
  Limiter rarely = Limiter::EveryNth(std::uint64_t{1} << 62);
  std::uint64_t none = 0;
  if (!rarely.Admit(none)) return;  // the first goes through; every later one is dropped
  Count("BM_Levels/dropped/every_nth", [&] {
    logger.Info(rarely).Value("manager.partitions", s.pm.GetPartitions()).Msg("partition manager");
  });
  Limiter perHour = Limiter::PerInterval(1, std::chrono::hours(1));
  Count("BM_Levels/dropped/per_interval", [&] {
    logger.Info(perHour).Value("manager.partitions", s.pm.GetPartitions()).Msg("partition manager");
  });
}

void CountAll() {
  const Scenario& s = TheScenario();
  const Logger logger(DevNull());
  PeerClock clock;
  std::string careful;
  careful.reserve(1024);
  char bump[kBumpCapacity];
  fmt::memory_buffer formatted;
  rapidjson::StringBuffer buffer;
  RapidWriter writer(buffer);
  const std::string text(4000, 'x');
  Count("BM_Assemble/partition/nodepart", [&] {
    Record record = logger.Info();
    benchmark::DoNotOptimize(NodepartPartition(record, s).data());
  });
  Count("BM_Assemble/group/nodepart", [&] {
    Record record = logger.Info();
    benchmark::DoNotOptimize(NodepartGroup(record, s).data());
  });
  Count("BM_Assemble/4KiB/nodepart", [&] {
    Record record = logger.Info();
    benchmark::DoNotOptimize(record.Str("text", text).Finish("4 KiB").data());
  });
  Count("BM_Assemble/partition/careful_appender", [&] {
    CarefulPartition(careful, s, clock);
    benchmark::DoNotOptimize(careful.data());
  });
  Count("BM_Assemble/group/careful_appender", [&] {
    CarefulGroup(careful, s, clock);
    benchmark::DoNotOptimize(careful.data());
  });
  Count("BM_Assemble/partition/pointer_bump", [&] {
    benchmark::DoNotOptimize(BumpPartition(bump, s, clock).data());
    benchmark::ClobberMemory();
  });
  Count("BM_Assemble/group/pointer_bump", [&] {
    benchmark::DoNotOptimize(BumpGroup(bump, s, clock).data());
    benchmark::ClobberMemory();
  });
  Count("BM_Assemble/partition/fmt_compile", [&] {
    FmtPartition(formatted, s, clock);
    benchmark::DoNotOptimize(formatted.data());
  });
  Count("BM_Assemble/group/fmt_compile", [&] {
    FmtGroup(formatted, s, clock);
    benchmark::DoNotOptimize(formatted.data());
  });
  Count("BM_Assemble/partition/rapidjson", [&] {
    RapidPartition(buffer, writer, s, clock);
    benchmark::DoNotOptimize(buffer.GetString());
  });
  Count("BM_Assemble/group/rapidjson", [&] {
    RapidGroup(buffer, writer, s, clock);
    benchmark::DoNotOptimize(buffer.GetString());
  });
  Count("BM_Assemble/partition/nlohmann", [&] {
    const std::string line = NlohmannPartition(s, clock);
    benchmark::DoNotOptimize(line.data());
  });
  Count("BM_Assemble/group/nlohmann", [&] {
    const std::string line = NlohmannGroup(s, clock);
    benchmark::DoNotOptimize(line.data());
  });
  // The write itself runs in the kernel, which callgrind does not see.
  Count("BM_Write/partition/nodepart", [&] {
    logger.Info().Value("manager.partitions", s.pm.GetPartitions()).Msg("partition manager");
  });
  CountLevels(logger, s);
}

}  // namespace
}  // namespace nodepart::bench

int main() {
  if (!nodepart::bench::PeersAgree()) {
    std::fprintf(stderr, "bench: the peers do not build the same records as nodepart\n");
    return 1;
  }
  nodepart::bench::CountAll();
  return 0;
}
