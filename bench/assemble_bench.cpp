// SPDX-License-Identifier: MIT
// Assembling the partition record and the first group record in memory (time included, no
// write), nodepart against its peers, with heap allocations per record as a counter.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "peers.hpp"
#include "support.hpp"

namespace nodepart::bench {
namespace {

// Each template here takes one record builder as a compile-time argument, so one timing loop
// serves both the partition and the group record. The order is the same throughout: fetch the
// scenario, prepare whatever the library reuses between records, take a snapshot of Allocations(),
// run the loop, then hand state and snapshot to ReportAllocations. Work done before the snapshot
// is left out of the count, and work before the loop is left out of the time. The registrations at
// the end pair each template with its builders.
template <std::string_view (*Build)(Record&, const Scenario&)>
void BM_Assemble_Nodepart(benchmark::State& state) {
  const Scenario& s = TheScenario();
  const Logger logger(DevNull());
  const std::size_t start = Allocations();
  for (auto _ : state) {
    // A new Record for each iteration, so its construction and destruction are timed along with
    // the fields.
    Record record = logger.Info();
    const std::string_view line = Build(record, s);
    benchmark::DoNotOptimize(line.data());
    benchmark::ClobberMemory();
  }
  ReportAllocations(state, start);
}

// The builder returns a new string by value, so the cost of creating and destroying it falls
// inside the loop; only the clock is kept between records.
template <std::string (*Build)(const Scenario&, PeerClock&)>
void BM_Assemble_Nlohmann(benchmark::State& state) {
  const Scenario& s = TheScenario();
  PeerClock clock;
  const std::size_t start = Allocations();
  for (auto _ : state) {
    const std::string line = Build(s, clock);
    benchmark::DoNotOptimize(line.data());
  }
  ReportAllocations(state, start);
}

template <void (*Build)(rapidjson::StringBuffer&, RapidWriter&, const Scenario&, PeerClock&)>
void BM_Assemble_RapidJSON(benchmark::State& state) {
  const Scenario& s = TheScenario();
  PeerClock clock;
  rapidjson::StringBuffer buffer;
  RapidWriter writer(buffer);
  Build(buffer, writer, s, clock);  // the buffer reaches its size once
  const std::size_t start = Allocations();
  for (auto _ : state) {
    Build(buffer, writer, s, clock);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  ReportAllocations(state, start);
}

template <void (*Build)(std::string&, const Scenario&, PeerClock&)>
void BM_Assemble_Careful(benchmark::State& state) {
  const Scenario& s = TheScenario();
  PeerClock clock;
  std::string out;
  // Reserved before the snapshot, so this allocation is not charged to the records; growth past
  // 1024 bytes would be.
  out.reserve(1024);
  const std::size_t start = Allocations();
  for (auto _ : state) {
    Build(out, s, clock);
    benchmark::DoNotOptimize(out.data());
  }
  ReportAllocations(state, start);
}

template <std::string_view (*Build)(char*, const Scenario&, PeerClock&)>
void BM_Assemble_Bump(benchmark::State& state) {
  const Scenario& s = TheScenario();
  PeerClock clock;
  // Build receives only the pointer and no length, so its whole record has to fit in kBumpCapacity
  // bytes.
  char buffer[kBumpCapacity];
  const std::size_t start = Allocations();
  for (auto _ : state) {
    const std::string_view line = Build(buffer, s, clock);
    benchmark::DoNotOptimize(line.data());
    benchmark::ClobberMemory();
  }
  ReportAllocations(state, start);
}

template <void (*Build)(fmt::memory_buffer&, const Scenario&, PeerClock&)>
void BM_Assemble_Fmt(benchmark::State& state) {
  const Scenario& s = TheScenario();
  PeerClock clock;
  // Nothing is built before the snapshot, so if the buffer has to grow, that allocation is counted
  // and averaged over the iterations.
  fmt::memory_buffer out;
  const std::size_t start = Allocations();
  for (auto _ : state) {
    Build(out, s, clock);
    benchmark::DoNotOptimize(out.data());
  }
  ReportAllocations(state, start);
}

// Names run test/record/library, so a benchmark filter can pick out one record or one library.
BENCHMARK(BM_Assemble_Nodepart<NodepartPartition>)->Name("BM_Assemble/partition/nodepart");
BENCHMARK(BM_Assemble_Careful<CarefulPartition>)->Name("BM_Assemble/partition/careful_appender");
BENCHMARK(BM_Assemble_Bump<BumpPartition>)->Name("BM_Assemble/partition/pointer_bump");
BENCHMARK(BM_Assemble_Fmt<FmtPartition>)->Name("BM_Assemble/partition/fmt_compile");
BENCHMARK(BM_Assemble_RapidJSON<RapidPartition>)->Name("BM_Assemble/partition/rapidjson");
BENCHMARK(BM_Assemble_Nlohmann<NlohmannPartition>)->Name("BM_Assemble/partition/nlohmann");
BENCHMARK(BM_Assemble_Nodepart<NodepartGroup>)->Name("BM_Assemble/group/nodepart");
BENCHMARK(BM_Assemble_Careful<CarefulGroup>)->Name("BM_Assemble/group/careful_appender");
BENCHMARK(BM_Assemble_Bump<BumpGroup>)->Name("BM_Assemble/group/pointer_bump");
BENCHMARK(BM_Assemble_Fmt<FmtGroup>)->Name("BM_Assemble/group/fmt_compile");
BENCHMARK(BM_Assemble_RapidJSON<RapidGroup>)->Name("BM_Assemble/group/rapidjson");
BENCHMARK(BM_Assemble_Nlohmann<NlohmannGroup>)->Name("BM_Assemble/group/nlohmann");

// A record of about 4 KiB, the most that stays in the record's inline buffer.
void BM_Assemble_Nodepart4KiB(benchmark::State& state) {
  const Logger logger(DevNull());
  // Built ahead of the snapshot, so the string's own allocation is not counted as the record's.
  const std::string text(4000, 'x');
  const std::size_t start = Allocations();
  for (auto _ : state) {
    Record record = logger.Info();
    const std::string_view line = record.Str("text", text).Finish("4 KiB");
    benchmark::DoNotOptimize(line.data());
  }
  ReportAllocations(state, start);
}
BENCHMARK(BM_Assemble_Nodepart4KiB)->Name("BM_Assemble/4KiB/nodepart");

}  // namespace
}  // namespace nodepart::bench
