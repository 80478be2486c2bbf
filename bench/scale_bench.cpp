// SPDX-License-Identifier: MIT
// The managers at cluster scale, side by side in one run: Manager (linear scans), IndexedManager
// (the same rules over a hash index) and a floor, the bare structure a careful user would write
// by hand for the same rules: an open-addressing table (linear probing, as the index of
// IndexedManager) from member to (partition, position) and one from partition ID to partition,
// both referring to the strings in plain vectors, with no optional lists, no error values and no
// shared rules layer.
//
// Sizes: 10^3 to 10^6 members over 1, 100 and 10,000 partitions (member i in partition i mod P).
//   - BM_Build: a new manager, P partitions, then every member by AddNodeToPartition; time per
//     build, and the heap bytes per member still held afterwards (a counting operator new that
//     adds malloc_usable_size). Manager is built only up to 10^4 members: its build is quadratic
//     (10^5 members take some 15 s, 10^6 members hours; measured 2026-12-21).
//   - BM_LookupFound, BM_LookupAbsent, BM_ContainsMember, BM_LookupPartitionByMemberID: one call,
//     cycling through 4,096 members drawn at random (held ones, or names no partition holds).
//     The Manager at 10^5 and 10^6 members is made from the IndexedManager, in linear time.
//   - BM_CreatePartition: a new partition with a one-member list of a new member, 100 calls per
//     run on a copy of the manager (which grows by those 100 partitions and members), after one
//     untimed creation that gives the copy's full vectors room to grow.
//   - BM_GetNodeIDs, BM_GetPartitions: groups of 10 to 10^5 labels, half of them held nodes, one
//     in ten a repeat, against 10^4 and 10^6 members over 100 partitions; the floor is one floor
//     lookup per label (the figure the group's target is set against). Manager is measured up to
//     10^4 labels against 10^4 members and for 10 labels against 10^6 members.
// Every implementation is checked to give the same answers before anything is timed.
//
// With --callgrind OPERATION IMPL MEMBERS PARTITIONS COUNT the program runs COUNT operations of
// one kind in the function Measured, outside Google Benchmark, for
//   valgrind --tool=callgrind --instr-atstart=no ...
// (the set-up runs uninstrumented, so that even 10^6 members are quick to set up).
// OPERATION: build, found, absent (LookupMember), contains (ContainsMember), partition
// (LookupPartitionByMemberID), group (GetNodeIDs); IMPL: plain, indexed, floor. For group,
// PARTITIONS is the number of labels and the members sit in 100 partitions.
#include <benchmark/benchmark.h>
#include <malloc.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <nodepart/groups/groups.hpp>
#include <nodepart/partitions/indexed_manager.hpp>
#include <nodepart/partitions/manager.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

// The heap bytes the process holds, as malloc counts them (usable size of every block).
namespace {
std::atomic<std::size_t> heldBytes{0};
}  // namespace

void* operator new(std::size_t size) {
  void* const p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  heldBytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  void* const p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) heldBytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (p != nullptr) heldBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

namespace partitions = nodepart::partitions;
using nodepart::groups::Group;
using Plain = partitions::Manager<std::string>;
using Indexed = partitions::IndexedManager<std::string>;
using Strings = std::vector<std::string>;

// The floor's hash tables: open addressing by linear probing over a power-of-two array of
// (hash, first, second) slots, at most three quarters full, that refer to the strings by their
// place in the floor's vectors (first == 0 marks an empty slot, so places are stored plus one).
// `Equal(first, second)` says whether the string at a place is the one looked for.
class Slots {
 public:
  struct Slot {
    std::size_t hash = 0;
    std::size_t first = 0;  // the place plus one; 0 when empty
    std::size_t second = 0;
  };

  // The slot holding the string, or the empty slot where it would go (room made by Grow).
  template <typename Equal>
  [[nodiscard]] Slot& Probe(std::size_t hash, Equal equal) {
    return slots_[Index(hash, equal)];
  }
  template <typename Equal>
  [[nodiscard]] const Slot* Find(std::size_t hash, Equal equal) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[Index(hash, equal)];
    return slot.first == 0 ? nullptr : &slot;
  }

  // Room for one more string.
  void Grow() {
    if (slots_.empty()) slots_.resize(16);
    if (used_ + 1 <= slots_.size() - slots_.size() / 4) return;
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.first == 0) continue;
      std::size_t i = slot.hash & (slots_.size() - 1);
      while (slots_[i].first != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
    }
  }
  void Used() { ++used_; }

 private:
  template <typename Equal>
  [[nodiscard]] std::size_t Index(std::size_t hash, Equal equal) const {
    std::size_t i = hash & (slots_.size() - 1);
    while (slots_[i].first != 0 &&
           !(slots_[i].hash == hash && equal(slots_[i].first - 1, slots_[i].second))) {
      i = (i + 1) & (slots_.size() - 1);
    }
    return i;
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// The floor: the same rules written directly over two such tables and plain vectors.
class Floor {
  // Defined first: the members below deduce their types from them.
  static std::size_t Hash(const std::string& s) { return std::hash<std::string>{}(s); }
  auto IDIs(const std::string& id) const {
    return [this, &id](std::size_t p, std::size_t) { return lists_[p].first == id; };
  }
  auto MemberIs(const std::string& member) const {
    return [this, &member](std::size_t p, std::size_t m) { return lists_[p].second[m] == member; };
  }
  [[nodiscard]] const Slots::Slot* FindID(const std::string& id) const {
    return ids_.Find(Hash(id), IDIs(id));
  }
  [[nodiscard]] const Slots::Slot* FindMember(const std::string& member) const {
    return members_.Find(Hash(member), MemberIs(member));
  }

 public:
  bool CreatePartition(std::string id, const Strings& members) {
    if (FindID(id) != nullptr) return false;
    for (const std::string& member : members) {
      if (FindMember(member) != nullptr) return false;
    }
    const std::size_t p = lists_.size();
    ids_.Grow();
    Slots::Slot& idSlot = ids_.Probe(Hash(id), IDIs(id));
    idSlot = {Hash(id), p + 1, 0};
    ids_.Used();
    lists_.emplace_back(std::move(id), members);
    for (std::size_t m = 0; m < members.size(); ++m) {
      members_.Grow();
      const std::size_t hash = Hash(members[m]);
      Slots::Slot& slot = members_.Probe(hash, MemberIs(members[m]));
      if (slot.first != 0) continue;  // a repeat in the list: the first wins
      slot = {hash, p + 1, m};
      members_.Used();
    }
    return true;
  }

  bool AddNodeToPartition(const std::string& id, std::string member) {
    const Slots::Slot* const p = FindID(id);
    if (p == nullptr) return false;
    Strings& list = lists_[p->first - 1].second;
    members_.Grow();
    const std::size_t hash = Hash(member);
    Slots::Slot& slot = members_.Probe(hash, MemberIs(member));
    if (slot.first != 0) return false;
    slot = {hash, p->first, list.size()};
    members_.Used();
    list.push_back(std::move(member));
    return true;
  }

  [[nodiscard]] const std::string* LookupMember(const std::string& member) const {
    const Slots::Slot* const found = FindMember(member);
    if (found == nullptr) return nullptr;
    return &lists_[found->first - 1].second[found->second];
  }

  [[nodiscard]] bool ContainsMember(const std::string& member) const {
    return FindMember(member) != nullptr;
  }

  // The ID of the partition holding `member`, or nullptr.
  [[nodiscard]] const std::string* LookupPartitionByMemberID(const std::string& member) const {
    const Slots::Slot* const found = FindMember(member);
    return found == nullptr ? nullptr : &lists_[found->first - 1].first;
  }

 private:
  Slots ids_;
  Slots members_;
  std::vector<std::pair<std::string, Strings>> lists_;
};

std::string Node(std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "nid%07zu", i);
  return name;
}
std::string Absent(std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "nix%07zu", i);
  return name;
}
std::string PartitionID(std::size_t p) { return "part" + std::to_string(p); }

// The names a build places, in order, and the partition of each.
struct Placement {
  Strings ids;
  Strings nodes;
  std::vector<std::size_t> partitionOf;

  Placement(std::size_t members, std::size_t partitionCount) {
    for (std::size_t p = 0; p < partitionCount; ++p) ids.push_back(PartitionID(p));
    for (std::size_t i = 0; i < members; ++i) {
      nodes.push_back(Node(i));
      partitionOf.push_back(i % partitionCount);
    }
  }
};

template <typename M>
void Build(M& pm, const Placement& placement) {
  for (const std::string& id : placement.ids) {
    if constexpr (std::is_same_v<M, Floor>) {
      benchmark::DoNotOptimize(pm.CreatePartition(id, {}));
    } else {
      benchmark::DoNotOptimize(pm.CreatePartition(id, std::nullopt));
    }
  }
  for (std::size_t i = 0; i < placement.nodes.size(); ++i) {
    benchmark::DoNotOptimize(
        pm.AddNodeToPartition(placement.ids[placement.partitionOf[i]], placement.nodes[i]));
  }
}

constexpr std::size_t kSample = 4096;

// One size, built once and kept for every benchmark of that size.
struct World {
  std::size_t members;
  std::size_t partitionCount;
  Indexed indexed;
  Floor floor;
  Plain plain;
  Strings found;   // kSample held members, at random
  Strings absent;  // kSample names no partition holds

  World(std::size_t n, std::size_t p) : members(n), partitionCount(p) {
    const Placement placement(n, p);
    Build(indexed, placement);
    Build(floor, placement);
    plain = Plain(indexed);
    std::mt19937_64 random(n * 31 + p);
    std::uniform_int_distribution<std::size_t> pick(0, n - 1);
    for (std::size_t i = 0; i < kSample; ++i) {
      found.push_back(Node(pick(random)));
      absent.push_back(Absent(pick(random)));
    }
    Check();
  }

  // The three give the same answers (the linear one on the first few, to keep set-up short).
  void Check() const {
    for (std::size_t i = 0; i < kSample; ++i) {
      for (const std::string* member : {&found[i], &absent[i]}) {
        const std::string* const a = indexed.LookupMember(*member);
        const std::string* const b = floor.LookupMember(*member);
        const auto* const pa = indexed.LookupPartitionByMemberID(*member);
        const std::string* const pb = floor.LookupPartitionByMemberID(*member);
        bool same = (a == nullptr) == (b == nullptr) && (a == nullptr || *a == *b) &&
                    (pa == nullptr) == (pb == nullptr) && (pa == nullptr || pa->ID == *pb) &&
                    (a != nullptr) == (member == &found[i]);
        if (i < 8) {
          same =
              same && plain.LookupMember(*member) ==
                          plain.getNodeFromPartition(indexed.lookupMember(*member).partitionIndex,
                                                     indexed.lookupMember(*member).memberIndex);
        }
        if (!same) {
          std::fprintf(stderr, "the managers disagree on %s\n", member->c_str());
          std::abort();
        }
      }
    }
  }
};

const World& TheWorld(std::size_t members, std::size_t partitionCount) {
  static std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<World>> worlds;
  std::unique_ptr<World>& world = worlds[{members, partitionCount}];
  if (!world) world = std::make_unique<World>(members, partitionCount);
  return *world;
}

enum Impl { kPlain, kIndexed, kFloor };
const char* const kImplName[] = {"plain", "indexed", "floor"};

std::size_t Members(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(1));
}
std::size_t PartitionCount(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(2));
}

// Runs `call` with the manager of `impl` for the size of `state`.
template <typename Call>
void WithManager(benchmark::State& state, Call call) {
  const World& world = TheWorld(Members(state), PartitionCount(state));
  switch (static_cast<Impl>(state.range(0))) {
    case kPlain:
      call(world.plain, world);
      break;
    case kIndexed:
      call(world.indexed, world);
      break;
    case kFloor:
      call(world.floor, world);
      break;
  }
}

void BM_Build(benchmark::State& state) {
  const Placement placement(Members(state), PartitionCount(state));
  const auto run = [&](auto made) {
    using M = decltype(made);
    double bytes = 0;
    for (auto _ : state) {
      const std::size_t before = heldBytes.load(std::memory_order_relaxed);
      const auto start = std::chrono::steady_clock::now();
      auto pm = std::make_unique<M>();
      Build(*pm, placement);
      const auto stop = std::chrono::steady_clock::now();
      bytes = static_cast<double>(heldBytes.load(std::memory_order_relaxed) - before);
      benchmark::DoNotOptimize(pm.get());
      state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.counters["bytes_per_member"] = bytes / static_cast<double>(Members(state));
    state.counters["ns_per_member"] =
        benchmark::Counter(static_cast<double>(state.iterations() * Members(state)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  };
  switch (static_cast<Impl>(state.range(0))) {
    case kPlain:
      run(Plain());
      break;
    case kIndexed:
      run(Indexed());
      break;
    case kFloor:
      run(Floor());
      break;
  }
}

// One lookup of `op` kind per iteration, over `names` in turn.
template <typename Op>
void Lookups(benchmark::State& state, bool held, Op op) {
  WithManager(state, [&](const auto& pm, const World& world) {
    const Strings& names = held ? world.found : world.absent;
    std::size_t i = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(op(pm, names[i]));
      i = (i + 1) % kSample;
    }
  });
}

void BM_LookupFound(benchmark::State& state) {
  Lookups(state, true, [](const auto& pm, const std::string& m) { return pm.LookupMember(m); });
}
void BM_LookupAbsent(benchmark::State& state) {
  Lookups(state, false, [](const auto& pm, const std::string& m) { return pm.LookupMember(m); });
}
void BM_ContainsMember(benchmark::State& state) {
  Lookups(state, true, [](const auto& pm, const std::string& m) { return pm.ContainsMember(m); });
}
void BM_LookupPartitionByMemberID(benchmark::State& state) {
  Lookups(state, true, [](const auto& pm, const std::string& m) {
    return static_cast<const void*>(pm.LookupPartitionByMemberID(m));
  });
}

constexpr int kCreations = 100;

void BM_CreatePartition(benchmark::State& state) {
  Strings ids;
  Strings members;
  for (int i = 0; i < kCreations; ++i) {
    ids.push_back("new" + std::to_string(i));
    members.push_back(Absent(i));
  }
  WithManager(state, [&](const auto& original, const World&) {
    auto pm = original;  // a copy, made before the timing starts
    // A copy's vectors are full, so the first creation moves the whole partition list; made here,
    // untimed, it leaves room for the timed ones, as in a manager that has grown by creations.
    benchmark::DoNotOptimize(pm.CreatePartition("warm-up", Strings{"warm-up"}));
    int i = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(pm.CreatePartition(ids[i], Strings{members[i]}));
      ++i;
    }
  });
}

// A group of `labels` labels against `members` members in 100 partitions: half held nodes, one
// in ten a repeat of an earlier label.
struct GroupWorld {
  const World& world;
  Group group;
  GroupWorld(std::size_t members, std::size_t labels) : world(TheWorld(members, 100)) {
    std::mt19937_64 random(members + labels);
    std::uniform_int_distribution<std::size_t> pick(0, members - 1);
    group.Name = "g";
    for (std::size_t i = 0; i < labels; ++i) {
      if (i > 0 && random() % 10 == 0) {
        group.Labels.push_back(group.Labels[random() % i]);
      } else {
        group.Labels.push_back(random() % 2 == 0 ? Node(pick(random)) : Absent(pick(random)));
      }
    }
    // The floor's distinct results, and the indexed resolution, agree before anything is timed.
    Strings floorNodes;
    Strings floorPartitions;
    std::unordered_set<std::string_view> seen;
    for (const std::string& label : group.Labels) {
      if (const std::string* const node = world.floor.LookupMember(label)) {
        if (seen.insert(*node).second) floorNodes.push_back(*node);
      }
    }
    seen.clear();
    for (const std::string& label : group.Labels) {
      if (const std::string* const id = world.floor.LookupPartitionByMemberID(label)) {
        if (seen.insert(*id).second) floorPartitions.push_back(*id);
      }
    }
    if (group.GetNodeIDs(world.indexed) != floorNodes ||
        group.GetPartitions(world.indexed) != floorPartitions) {
      std::fprintf(stderr, "the group resolutions disagree\n");
      std::abort();
    }
  }
};

const GroupWorld& TheGroup(std::size_t members, std::size_t labels) {
  static std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<GroupWorld>> groups;
  std::unique_ptr<GroupWorld>& g = groups[{members, labels}];
  if (!g) g = std::make_unique<GroupWorld>(members, labels);
  return *g;
}

template <bool kNodeIDs>
void BM_Group(benchmark::State& state) {
  const GroupWorld& g =
      TheGroup(static_cast<std::size_t>(state.range(1)), static_cast<std::size_t>(state.range(2)));
  switch (static_cast<Impl>(state.range(0))) {
    case kPlain:
    case kIndexed: {
      const bool plain = state.range(0) == kPlain;
      if (plain && g.group.Labels.size() <= 10) {
        // The linear resolution agrees too (on the small groups it is measured for).
        if (g.group.GetNodeIDs(g.world.plain) != g.group.GetNodeIDs(g.world.indexed) ||
            g.group.GetPartitions(g.world.plain) != g.group.GetPartitions(g.world.indexed)) {
          state.SkipWithError("the linear and indexed resolutions disagree");
          return;
        }
      }
      for (auto _ : state) {
        if (plain) {
          benchmark::DoNotOptimize(kNodeIDs ? g.group.GetNodeIDs(g.world.plain)
                                            : g.group.GetPartitions(g.world.plain));
        } else {
          benchmark::DoNotOptimize(kNodeIDs ? g.group.GetNodeIDs(g.world.indexed)
                                            : g.group.GetPartitions(g.world.indexed));
        }
      }
      break;
    }
    case kFloor:
      for (auto _ : state) {
        for (const std::string& label : g.group.Labels) {
          benchmark::DoNotOptimize(kNodeIDs ? g.world.floor.LookupMember(label)
                                            : g.world.floor.LookupPartitionByMemberID(label));
        }
      }
      break;
  }
  state.counters["ns_per_label"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(2)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Register() {
  const std::vector<std::int64_t> sizes{1000, 10000, 100000, 1000000};
  const std::vector<std::int64_t> partitionCounts{1, 100, 10000};
  for (const std::int64_t n : sizes) {
    for (const std::int64_t p : partitionCounts) {
      for (const Impl impl : {kPlain, kIndexed, kFloor}) {
        const std::string suffix = std::string("/") + kImplName[impl];
        if (impl != kPlain || n <= 10000) {
          benchmark::RegisterBenchmark(("BM_Build" + suffix).c_str(), BM_Build)
              ->Args({impl, n, p})
              ->ArgNames({"", "members", "partitions"})
              ->UseManualTime()
              ->Unit(benchmark::kMillisecond);
        }
        const auto lookup = [&](const char* name, void (*fn)(benchmark::State&)) {
          benchmark::RegisterBenchmark((name + suffix).c_str(), fn)
              ->Args({impl, n, p})
              ->ArgNames({"", "members", "partitions"});
        };
        lookup("BM_LookupFound", BM_LookupFound);
        lookup("BM_LookupAbsent", BM_LookupAbsent);
        lookup("BM_ContainsMember", BM_ContainsMember);
        lookup("BM_LookupPartitionByMemberID", BM_LookupPartitionByMemberID);
        benchmark::RegisterBenchmark(("BM_CreatePartition" + suffix).c_str(), BM_CreatePartition)
            ->Args({impl, n, p})
            ->ArgNames({"", "members", "partitions"})
            ->Iterations(kCreations);
      }
    }
  }
  for (const std::int64_t n : {10000, 1000000}) {
    for (const std::int64_t labels : {10, 1000, 10000, 100000}) {
      for (const Impl impl : {kPlain, kIndexed, kFloor}) {
        if (impl == kPlain && (n == 10000 ? labels > 10000 : labels > 10)) continue;
        const std::string suffix = std::string("/") + kImplName[impl];
        benchmark::RegisterBenchmark(("BM_GetNodeIDs" + suffix).c_str(), BM_Group<true>)
            ->Args({impl, n, labels})
            ->ArgNames({"", "members", "labels"})
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_GetPartitions" + suffix).c_str(), BM_Group<false>)
            ->Args({impl, n, labels})
            ->ArgNames({"", "members", "labels"})
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
}

// --callgrind: COUNT operations of one kind, inside Measured only.
template <typename M>
[[gnu::noinline]] std::size_t Measured(const std::string& op, const M& pm, const Strings& names,
                                       const Placement* placement, const Group* group) {
  CALLGRIND_START_INSTRUMENTATION;
  std::size_t hits = 0;
  if (op == "build") {
    M built;
    Build(built, *placement);
    hits = placement->nodes.size();
  } else if (op == "group") {
    if constexpr (std::is_same_v<M, Floor>) {
      for (const std::string& label : group->Labels) hits += pm.LookupMember(label) != nullptr;
    } else {
      hits = group->GetNodeIDs(pm).size();
    }
  } else if (op == "contains") {
    for (const std::string& name : names) hits += pm.ContainsMember(name);
  } else if (op == "partition") {
    for (const std::string& name : names) hits += pm.LookupPartitionByMemberID(name) != nullptr;
  } else {
    for (const std::string& name : names) hits += pm.LookupMember(name) != nullptr;
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  return hits;
}

int CallgrindDriver(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(
        stderr,
        "usage: %s --callgrind build|found|absent|contains|partition|group plain|indexed|floor "
        "MEMBERS PARTITIONS|LABELS COUNT\n",
        argv[0]);
    return 2;
  }
  const std::string op = argv[2];
  const std::string impl = argv[3];
  const auto n = static_cast<std::size_t>(std::strtoull(argv[4], nullptr, 10));
  const auto p = static_cast<std::size_t>(std::strtoull(argv[5], nullptr, 10));
  const auto count = static_cast<std::size_t>(std::strtoull(argv[6], nullptr, 10));
  std::size_t hits = 0;
  if (op == "build") {
    const Placement placement(n, p);
    if (impl == "plain") hits = Measured(op, Plain(), {}, &placement, nullptr);
    if (impl == "indexed") hits = Measured(op, Indexed(), {}, &placement, nullptr);
    if (impl == "floor") hits = Measured(op, Floor(), {}, &placement, nullptr);
  } else if (op == "group") {
    const GroupWorld& g = TheGroup(n, p);
    if (impl == "plain") hits = Measured(op, g.world.plain, {}, nullptr, &g.group);
    if (impl == "indexed") hits = Measured(op, g.world.indexed, {}, nullptr, &g.group);
    if (impl == "floor") hits = Measured(op, g.world.floor, {}, nullptr, &g.group);
  } else {
    const World& world = TheWorld(n, p);
    Strings names;
    for (std::size_t i = 0; i < count; ++i) {
      names.push_back((op == "absent" ? world.absent : world.found)[i % kSample]);
    }
    if (impl == "plain") hits = Measured(op, world.plain, names, nullptr, nullptr);
    if (impl == "indexed") hits = Measured(op, world.indexed, names, nullptr, nullptr);
    if (impl == "floor") hits = Measured(op, world.floor, names, nullptr, nullptr);
  }
  std::printf("%s %s members=%zu %zu count=%zu hits=%zu\n", op.c_str(), impl.c_str(), n, p, count,
              hits);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--callgrind") return CallgrindDriver(argc, argv);
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
