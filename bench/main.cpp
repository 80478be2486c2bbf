// SPDX-License-Identifier: MIT
// nodepart's benchmark suite, side by side with what a user might pick instead; one file per
// family: assemble_bench.cpp (records in memory against the peers of peers.hpp),
// write_bench.cpp (a record with its write), lookup_bench.cpp (manager lookups against
// std::find) and resolution_bench.cpp (group resolution).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "peers.hpp"

int main(int argc, char** argv) {
  if (!nodepart::bench::PeersAgree()) {
    std::fprintf(stderr, "bench: the peers do not build the same records as nodepart\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
