// SPDX-License-Identifier: MIT
// Node groups in the library: GroupResolver::NodeGroups, the groups holding one node, in a source
// of 10^3 and of 10^4 groups given as values (GroupSource, no reverse of its own, so the resolver
// answers from the index it builds at the first question).
//
// The source: group gK (K from 00001) holds the 200 names nid[100K-99 .. 100K+100], so that every
// node past the first hundred is in two groups and a group overlaps its neighbours.
//   BM_NodeGroups/N/index: one question, the index already built; the nodes asked are 4,096
//     spread over the source by a fixed sequence, the same for every N.
//   BM_NodeGroups/N/scan: the same questions answered by the scan a resolver without an index
//     does, as ClusterShell's NodeSet does in memory: each group's set (read once, beforehand)
//     asked Contains, in GroupList's order.
//   BM_NodeGroupsFirst/N: the first question on a new resolver, which builds the index.
// Both answers are checked to be the same groups, and the ones the layout says, before anything
// is timed.
//
// The set operations of `nodeset -r` and `-l`, on the layouts of the whole-process benchmark
// (groups_report.py), a new resolver each time, from copies of the groups' names and texts (the
// command builds one a run):
//   BM_Regroup/100000: Regroup of 10^5 names, nid0000001 .. nid0100000 less every name numbered
//     500 modulo 1,000, against 10^3 groups gKKKK of 100 consecutive names each: 900 groups
//     whole and 100 groups less one name, so the text is the 900 names folded, then the rest.
//   BM_GroupsOf/10000: GroupsOf of nid[0000001,0500001-0501000,1000000] against 10^4 groups
//     gKKKKK of 100 consecutive names: 12 groups.
// Each text is checked against the one built from the layout by hand before it is timed.
//
// `groups_bench --instructions=NAME` runs NAME's operation once between callgrind's start and stop
// of instrumentation (the 4,096 questions for BM_NodeGroups, the first question for
// BM_NodeGroupsFirst, one call for the others): run it under
//   valgrind --tool=callgrind --instr-atstart=no build/bench/bench/groups_bench --instructions=...
#include <valgrind/callgrind.h>

#include <benchmark/benchmark.h>
#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/group_resolver.hpp>
#include <nodepart/nodesets/node_set.hpp>
#include <nodepart/nodesets/regroup.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "benchmark_main.hpp"

namespace {

namespace nodesets = nodepart::nodesets;

constexpr std::size_t kGroupCounts[] = {1000, 10000};
constexpr std::size_t kQuestions = 4096;

std::string Node(std::uint64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "nid%07" PRIu64, n);
  return buf;
}

std::string Group(std::uint64_t k) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "g%05" PRIu64, k);
  return buf;
}

nodesets::GroupResolver MakeResolver(std::size_t groups) {
  auto source = std::make_unique<nodesets::GroupSource>("bench");
  for (std::uint64_t k = 1; k <= groups; ++k) {
    source->SetGroup(Group(k), "nid[" + Node(100 * k - 99).substr(3) + "-" +
                                   Node(100 * k + 100).substr(3) + "]");
  }
  nodesets::GroupResolver resolver;
  if (resolver.AddSource(std::move(source))) std::abort();
  return resolver;
}

// What the questions need for one count of groups: the resolver, its index built; each group's
// set for the scan; the nodes asked, and the groups the layout puts them in.
struct Fixture {
  nodesets::GroupResolver resolver;
  std::vector<std::string> groupNames;
  std::vector<nodesets::NodeSet> groupSets;
  std::vector<std::string> nodes;
  std::vector<std::vector<std::string>> expected;
};

Fixture MakeFixture(std::size_t groups) {
  Fixture f{MakeResolver(groups), {}, {}, {}, {}};
  if (f.resolver.GroupList("", f.groupNames)) std::abort();
  for (const std::string& g : f.groupNames) {
    nodesets::NodeSet set;
    if (f.resolver.GroupNodes("", g, set)) std::abort();
    f.groupSets.push_back(std::move(set));
  }
  // The nodes of the source are nid0000001 .. nid(100 * groups + 100); a multiplicative sequence
  // visits them out of order.
  const std::uint64_t span = 100 * groups + 100;
  std::uint64_t x = 12345;
  for (std::size_t i = 0; i < kQuestions; ++i) {
    x = (x * 6364136223846793005ULL + 1442695040888963407ULL);
    const std::uint64_t n = (x >> 33) % span + 1;
    f.nodes.push_back(Node(n));
    std::vector<std::string> holders;
    const std::uint64_t k = (n - 1) / 100;  // n is in g(k) (when k >= 1) and g(k + 1)
    if (k >= 1) holders.push_back(Group(k));
    if (k + 1 <= groups) holders.push_back(Group(k + 1));
    f.expected.push_back(std::move(holders));
  }
  std::vector<std::string> out;
  if (f.resolver.NodeGroups("", f.nodes.front(), out)) std::abort();  // builds the index
  return f;
}

Fixture& Cached(std::size_t groups) {
  static std::map<std::size_t, std::unique_ptr<Fixture>> cache;
  auto& slot = cache[groups];
  if (!slot) slot = std::make_unique<Fixture>(MakeFixture(groups));
  return *slot;
}

void AskIndex(Fixture& f, std::size_t i, std::vector<std::string>& out) {
  if (f.resolver.NodeGroups("", f.nodes[i], out)) std::abort();
}

void AskScan(Fixture& f, std::size_t i, std::vector<std::string>& out) {
  out.clear();
  for (std::size_t g = 0; g < f.groupSets.size(); ++g) {
    if (f.groupSets[g].Contains(f.nodes[i])) out.push_back(f.groupNames[g]);
  }
}

using Ask = void (*)(Fixture&, std::size_t, std::vector<std::string>&);

struct Peer {
  const char* name;
  Ask ask;
};

constexpr Peer kPeers[] = {{"index", AskIndex}, {"scan", AskScan}};

using Groups = std::vector<std::pair<std::string, std::string>>;

// `count` groups of 100 consecutive names, named with `width` digits.
Groups RunsOf(std::size_t count, int width) {
  Groups groups;
  for (std::uint64_t k = 0; k < count; ++k) {
    char group[32];
    std::snprintf(group, sizeof group, "g%0*" PRIu64, width, std::uint64_t{k + 1});
    groups.emplace_back(
        group, "nid[" + Node(100 * k + 1).substr(3) + "-" + Node(100 * k + 100).substr(3) + "]");
  }
  return groups;
}

// A resolver of those groups, from copies of their names and texts, as a loader gives them.
nodesets::GroupResolver ResolverOf(const Groups& groups) {
  auto source = std::make_unique<nodesets::GroupSource>("bench");
  for (const auto& [group, nodes] : groups) source->SetGroup(group, nodes);
  nodesets::GroupResolver resolver;
  if (resolver.AddSource(std::move(source))) std::abort();
  return resolver;
}

struct SetCase {
  const char* name;
  Groups groups;
  nodesets::NodeSet set;
  std::string expected;  // Regroup's text, or GroupsOf's names and counts, one group a line
};

SetCase MakeRegroupCase() {
  SetCase c{"BM_Regroup/100000", RunsOf(1000, 4), {}, {}};
  std::vector<std::string> names;
  for (std::uint64_t n = 1; n <= 100000; ++n) {
    if (n % 1000 != 500) names.push_back(Node(n));
  }
  if (nodesets::NodeSet::FromNames(names, c.set)) std::abort();
  // The whole groups are all but g0005, g0015, ..., g0995, each less its name numbered 500
  // modulo 1,000, so the rest is nid(1000j+401) .. nid(1000j+499) for each j; the ranges of
  // whole groups lie between those: 0001-0004, 0006-0014, ..., 0996-1000.
  std::string kept = "@g[0001-0004";
  std::string rest = "nid[";
  for (std::uint64_t j = 0; j < 100; ++j) {
    char range[32];
    std::snprintf(range, sizeof range, ",%04" PRIu64 "-%04" PRIu64, 10 * j + 6,
                  std::min<std::uint64_t>(10 * j + 14, 1000));
    kept += range;
    // Appended piece by piece: the one expression of + made g++ 12 warn -Wrestrict (a false
    // alarm inside char_traits) in the Release build.
    if (j != 0) rest += ',';
    rest.append(Node(1000 * j + 401).substr(3)).append("-").append(Node(1000 * j + 499).substr(3));
  }
  c.expected = kept + "]," + rest + "]";
  return c;
}

SetCase MakeGroupsOfCase() {
  SetCase c{"BM_GroupsOf/10000", RunsOf(10000, 5), {}, {}};
  if (nodesets::Parse("nid[0000001,0500001-0501000,1000000]", c.set)) std::abort();
  c.expected = "@g00001 1/100\n";
  for (int k = 5001; k <= 5010; ++k) c.expected += "@g0" + std::to_string(k) + " 100/100\n";
  c.expected += "@g10000 1/100\n";
  return c;
}

std::string RunRegroup(const SetCase& c) {
  nodesets::GroupResolver resolver = ResolverOf(c.groups);
  std::string out;
  if (nodesets::Regroup(c.set, resolver, out)) std::abort();
  return out;
}

std::string RunGroupsOf(const SetCase& c) {
  nodesets::GroupResolver resolver = ResolverOf(c.groups);
  std::vector<nodesets::GroupOfSet> groups;
  if (nodesets::GroupsOf(c.set, resolver, groups)) std::abort();
  std::string out;
  for (const nodesets::GroupOfSet& g : groups) {
    out += g.name + " " + std::to_string(g.intersection.Count()) + "/" +
           std::to_string(g.nodes.Count()) + "\n";
  }
  return out;
}

struct SetOperation {
  SetCase (*make)();
  std::string (*run)(const SetCase&);
};

constexpr SetOperation kSetOperations[] = {{MakeRegroupCase, RunRegroup},
                                           {MakeGroupsOfCase, RunGroupsOf}};

const SetCase& CachedCase(const SetOperation& op) {
  static std::map<const SetOperation*, SetCase> cache;
  auto found = cache.find(&op);
  if (found == cache.end()) found = cache.emplace(&op, op.make()).first;
  return found->second;
}

bool Check() {
  bool ok = true;
  for (const SetOperation& op : kSetOperations) {
    const SetCase& c = CachedCase(op);
    const std::string out = op.run(c);
    if (out != c.expected) {
      std::fprintf(stderr, "%s: %.200s\n  not %.200s\n", c.name, out.c_str(), c.expected.c_str());
      ok = false;
    }
  }
  for (const std::size_t groups : kGroupCounts) {
    Fixture& f = Cached(groups);
    for (const Peer& peer : kPeers) {
      std::vector<std::string> out;
      for (std::size_t i = 0; i < kQuestions; ++i) {
        peer.ask(f, i, out);
        if (out != f.expected[i]) {
          std::fprintf(stderr, "BM_NodeGroups/%zu/%s: %s gave %zu groups, not %zu\n", groups,
                       peer.name, f.nodes[i].c_str(), out.size(), f.expected[i].size());
          ok = false;
          break;
        }
      }
    }
    // The first question on a new resolver gives the same answer.
    nodesets::GroupResolver fresh = MakeResolver(groups);
    std::vector<std::string> out;
    if (fresh.NodeGroups("", f.nodes[1], out) || out != f.expected[1]) {
      std::fprintf(stderr, "BM_NodeGroupsFirst/%zu: a different answer\n", groups);
      ok = false;
    }
  }
  return ok;
}

void Run(benchmark::State& state, const Peer& peer, std::size_t groups) {
  Fixture& f = Cached(groups);
  std::vector<std::string> out;
  std::size_t i = 0;
  for (auto _ : state) {
    peer.ask(f, i, out);
    benchmark::DoNotOptimize(out.data());
    i = (i + 1) % kQuestions;
  }
}

void RunFirst(benchmark::State& state, std::size_t groups) {
  const Fixture& f = Cached(groups);
  std::vector<std::string> out;
  for (auto _ : state) {
    state.PauseTiming();
    nodesets::GroupResolver resolver = MakeResolver(groups);
    state.ResumeTiming();
    if (resolver.NodeGroups("", f.nodes[1], out)) std::abort();
    benchmark::DoNotOptimize(out.data());
    state.PauseTiming();
    { const nodesets::GroupResolver dropped = std::move(resolver); }  // not timed
    state.ResumeTiming();
  }
}

void RunSet(benchmark::State& state, const SetOperation& op) {
  const SetCase& c = CachedCase(op);
  for (auto _ : state) {
    const std::string out = op.run(c);
    benchmark::DoNotOptimize(out.data());
  }
}

std::string Name(const Peer& peer, std::size_t groups) {
  return "BM_NodeGroups/" + std::to_string(groups) + "/" + peer.name;
}

std::string FirstName(std::size_t groups) { return "BM_NodeGroupsFirst/" + std::to_string(groups); }

void Register() {
  for (const std::size_t groups : kGroupCounts) {
    for (const Peer& peer : kPeers) {
      benchmark::RegisterBenchmark(Name(peer, groups).c_str(), [&peer,
                                                                groups](benchmark::State& s) {
        Run(s, peer, groups);
      })->Unit(benchmark::kNanosecond);
    }
    benchmark::RegisterBenchmark(FirstName(groups).c_str(), [groups](benchmark::State& s) {
      RunFirst(s, groups);
    })->Unit(benchmark::kMillisecond);
  }
  for (const SetOperation& op : kSetOperations) {
    benchmark::RegisterBenchmark(CachedCase(op).name, [&op](benchmark::State& s) {
      RunSet(s, op);
    })->Unit(benchmark::kMillisecond);
  }
}

int Instructions(std::string_view name) {
  for (const SetOperation& op : kSetOperations) {
    const SetCase& c = CachedCase(op);
    if (c.name != name) continue;
    CALLGRIND_START_INSTRUMENTATION;
    const std::string out = op.run(c);
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("%s: %zu bytes\n", name.data(), out.size());
    return 0;
  }
  for (const std::size_t groups : kGroupCounts) {
    for (const Peer& peer : kPeers) {
      if (Name(peer, groups) != name) continue;
      Fixture& f = Cached(groups);
      std::vector<std::string> out;
      std::size_t found = 0;
      CALLGRIND_START_INSTRUMENTATION;
      for (std::size_t i = 0; i < kQuestions; ++i) {
        peer.ask(f, i, out);
        found += out.size();
      }
      CALLGRIND_STOP_INSTRUMENTATION;
      std::printf("%s: %zu questions, %zu groups found\n", name.data(), kQuestions, found);
      return 0;
    }
    if (FirstName(groups) == name) {
      const Fixture& f = Cached(groups);
      nodesets::GroupResolver resolver = MakeResolver(groups);
      std::vector<std::string> out;
      CALLGRIND_START_INSTRUMENTATION;
      if (resolver.NodeGroups("", f.nodes[1], out)) std::abort();
      CALLGRIND_STOP_INSTRUMENTATION;
      std::printf("%s: %zu groups found\n", name.data(), out.size());
      return 0;
    }
  }
  std::fprintf(stderr, "no benchmark %s\n", name.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  return nodepart::bench::BenchmarkMain(argc, argv, Instructions, Check, Register);
}
