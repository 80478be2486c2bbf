// SPDX-License-Identifier: MIT
// The records of the benchmark suite counted in instructions: run under callgrind with
// collection off at start (instructions.sh does so), each case builds its record kRuns times with
// collection on, then dumps the count under its own name. Instructions are the steady figure on
// a shared machine, where times vary from run to run.
#include <valgrind/callgrind.h>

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
