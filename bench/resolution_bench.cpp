// SPDX-License-Identifier: MIT
// Group resolution for groups of 10, 100 and 1,000 labels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support.hpp"

namespace nodepart::bench {
namespace {

// A group of `labels` labels, every other one a node ID held by a manager of 10 partitions.
struct Resolution {
  StringManager pm;
  Group group;
};

Resolution MakeResolution(int labels) {
  Resolution r;
  r.group.Name = "bench";
  char id[16];
  for (int p = 0; p < 10; ++p) {
    std::vector<std::string> list;
    for (int m = p * labels / 10; m < (p + 1) * labels / 10; ++m) {
      std::snprintf(id, sizeof id, "nid%07d", m);
      list.emplace_back(id);
    }
    char name[16];
    std::snprintf(name, sizeof name, "p%d", p);
    static_cast<void>(r.pm.CreatePartition(name, std::move(list)));
  }
  for (int i = 0; i < labels; ++i) {
    std::snprintf(id, sizeof id, i % 2 == 0 ? "nid%07d" : "label%05d", i);
    r.group.Labels.emplace_back(id);
  }
  return r;
}

void BM_GetNodeIDs(benchmark::State& state) {
  const Resolution r = MakeResolution(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(r.group.GetNodeIDs(r.pm));
}
void BM_GetPartitions(benchmark::State& state) {
  const Resolution r = MakeResolution(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(r.group.GetPartitions(r.pm));
}
BENCHMARK(BM_GetNodeIDs)->Arg(10)->Arg(100)->Arg(1000)->ArgName("labels");
BENCHMARK(BM_GetPartitions)->Arg(10)->Arg(100)->Arg(1000)->ArgName("labels");

}  // namespace
}  // namespace nodepart::bench
