// SPDX-License-Identifier: MIT
// A whole record written to /dev/null, against a bare write(2) of the same bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "peers.hpp"
#include "support.hpp"

namespace nodepart::bench {
namespace {

void BM_Write_Nodepart(benchmark::State& state) {
  const Scenario& s = TheScenario();
  const Logger logger(DevNull());
  for (auto _ : state) {
    logger.Info().Value("manager.partitions", s.pm.GetPartitions()).Msg("partition manager");
  }
}
BENCHMARK(BM_Write_Nodepart)->Name("BM_Write/partition/nodepart");

void BM_Write_Bare(benchmark::State& state) {
  const Logger logger(DevNull());
  Record record = logger.Info();
  const std::string line(NodepartPartition(record, TheScenario()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(DevNull(), line.data(), line.size()));
  }
}
BENCHMARK(BM_Write_Bare)->Name("BM_Write/partition/bare_write");

}  // namespace
}  // namespace nodepart::bench
