// SPDX-License-Identifier: MIT
// The manager's member lookups against std::find over one vector of the same strings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support.hpp"

namespace nodepart::bench {
namespace {

// `members` node IDs spread evenly over `partitions` partitions, and the same strings in one
// vector in the same order.
struct Lookups {
  StringManager pm;
  std::vector<std::string> flat;
  // The IDs begin with "nid", so "absent" matches none of them. A `where` of 0 or 1 needs a
  // non-empty `flat`, which the member counts in LookupArguments ensure.
  std::string Target(int where) const {
    if (where == 0) return flat.front();
    if (where == 1) return flat.back();
    return "absent";
  }
};

const Lookups& LookupsFor(int members, int partitions) {
  static std::map<std::pair<int, int>, std::unique_ptr<Lookups>> cache;
  // The first request for a pair inserts a null pointer, which is filled below. Later calls with
  // the same pair, from whichever benchmark, reuse the finished data.
  std::unique_ptr<Lookups>& entry = cache[{members, partitions}];
  if (!entry) {
    entry = std::make_unique<Lookups>();
    char id[16];
    for (int p = 0; p < partitions; ++p) {
      std::vector<std::string> list;
      // Multiplying before dividing makes each range start where the previous one ended, so no ID
      // is skipped or repeated. With 1000 members and 100 partitions, p = 3 takes 30 to 39.
      for (int m = p * members / partitions; m < (p + 1) * members / partitions; ++m) {
        std::snprintf(id, sizeof id, "nid%07d", m);
        list.emplace_back(id);
        entry->flat.emplace_back(id);
      }
      char name[16];
      std::snprintf(name, sizeof name, "p%d", p);
      static_cast<void>(entry->pm.CreatePartition(name, std::move(list)));
    }
  }
  return *entry;
}

void LookupArguments(benchmark::internal::Benchmark* b) {
  for (const int members : {10, 1000, 100000}) {
    for (const int partitions : {1, 10, 100}) {
      // With fewer members than partitions some partitions would be empty, so 10 members in 100
      // partitions is left out.
      if (partitions > members) continue;
      for (const int where : {0, 1, 2}) b->Args({members, partitions, where});
    }
  }
  b->ArgNames({"members", "partitions", "where"});
}

template <typename Lookup>
void RunLookup(benchmark::State& state, Lookup lookup) {
  // The order of the ranges is that of Args in LookupArguments. Building the data and the target
  // string happens before the loop, so neither is timed.
  const Lookups& l = LookupsFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string target = l.Target(static_cast<int>(state.range(2)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup(l, target));
  }
}

void BM_ContainsMember(benchmark::State& state) {
  RunLookup(state, [](const Lookups& l, const std::string& t) { return l.pm.ContainsMember(t); });
}
void BM_LookupMember(benchmark::State& state) {
  RunLookup(state, [](const Lookups& l, const std::string& t) { return l.pm.LookupMember(t); });
}
void BM_LookupPartitionByMemberID(benchmark::State& state) {
  RunLookup(state, [](const Lookups& l, const std::string& t) {
    return l.pm.LookupPartitionByMemberID(t);
  });
}
void BM_StdFind(benchmark::State& state) {
  RunLookup(state, [](const Lookups& l, const std::string& t) {
    // The scan stops at the first match: `where` 0 costs one comparison, while 1 and 2 walk the
    // whole vector.
    return std::find(l.flat.begin(), l.flat.end(), t) != l.flat.end();
  });
}
BENCHMARK(BM_ContainsMember)->Apply(LookupArguments);
BENCHMARK(BM_LookupMember)->Apply(LookupArguments);
BENCHMARK(BM_LookupPartitionByMemberID)->Apply(LookupArguments);
BENCHMARK(BM_StdFind)->Apply(LookupArguments);

}  // namespace
}  // namespace nodepart::bench
