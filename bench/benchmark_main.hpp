// SPDX-License-Identifier: MIT
// The main of a benchmark program that checks its peers before it times them and can count one
// case's instructions for callgrind instead: `--instructions=NAME` runs `instructions(NAME)`
// alone; otherwise `check()` must pass, then `registerAll()` registers the cases and Google
// Benchmark runs them with the rest of the command line. Benchmark support; one thread.
#ifndef NODEPART_BENCH_BENCHMARK_MAIN_HPP_
#define NODEPART_BENCH_BENCHMARK_MAIN_HPP_

#include <benchmark/benchmark.h>

#include <string_view>

namespace nodepart::bench {

inline int BenchmarkMain(int argc, char** argv, int (*instructions)(std::string_view name),
                         bool (*check)(), void (*registerAll)()) {
  constexpr std::string_view kInstructions = "--instructions=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kInstructions)) return instructions(arg.substr(kInstructions.size()));
  }
  if (!check()) return 1;
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace nodepart::bench

#endif  // NODEPART_BENCH_BENCHMARK_MAIN_HPP_
