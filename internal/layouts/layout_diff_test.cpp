// SPDX-License-Identifier: MIT
#include "layout_diff.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../nodesets/expression.hpp"
#include "fold_names.hpp"
#include "layout.hpp"

namespace nodepart::layouts {

// Found by argument-dependent lookup, so beside Change rather than in the unnamed namespace.
void PrintTo(const Change& c, std::ostream* os) {
  *os << "{" << static_cast<int>(c.kind) << ", " << c.partition << ", " << c.to << ", " << c.nodes
      << "}";
}

namespace {

using Strings = std::vector<std::string>;
using Kind = Change::Kind;

// A partition as a case writes it: its ID and its nodes as a hostlist, or a list of names that
// are not all node names; none for a partition without members.
struct Declared {
  std::string id;
  std::optional<std::string> hostlist;
  std::optional<Strings> names;
};

Strings Expanded(const std::string& hostlist) {
  Strings names;
  if (auto err = nodesets::Expand(hostlist, names)) ADD_FAILURE() << err->text();
  return names;
}

Layout Loaded(const std::vector<Declared>& declared) {
  std::vector<PartitionEntry> entries;
  for (const Declared& d : declared) {
    std::optional<Strings> nodes = d.names;
    if (d.hostlist) nodes = Expanded(*d.hostlist);
    entries.push_back(PartitionEntry{d.id, std::move(nodes), Where{"f.json", 1}});
  }
  Layout layout;
  Load(entries, layout);
  EXPECT_TRUE(layout.refusals.empty()) << "a case's layout must load whole";
  return layout;
}

struct DiffCase {
  const char* name;
  std::vector<Declared> before;
  std::vector<Declared> after;
  std::vector<Change> changes;
};

void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

class DiffTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffTest, GivesEachChangeOnceInTheLayoutsOrder) {
  const Layout before = Loaded(GetParam().before);
  const Layout after = Loaded(GetParam().after);
  EXPECT_EQ(Diff(before.manager, after.manager), GetParam().changes);
}

const std::vector<Declared> kTwo{{"p1", "n[1-4]", {}}, {"p2", "n[5-8]", {}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, DiffTest,
    ::testing::Values(
        DiffCase{"BothEmpty", {}, {}, {}}, DiffCase{"Same", kTwo, kTwo, {}},
        DiffCase{"OrderIsNoChange", kTwo, {{"p2", "n[8,5-7]", {}}, {"p1", "n[4,1-3]", {}}}, {}},
        DiffCase{"AddedPartition",
                 kTwo,
                 {{"p1", "n[1-4]", {}}, {"p3", "n[9-10]", {}}, {"p2", "n[5-8]", {}}},
                 {{Kind::kAddedPartition, "p3", "", "n[9-10]"}}},
        DiffCase{"AddedPartitionWithoutMembers",
                 {},
                 {{"p", {}, {}}},
                 {{Kind::kAddedPartition, "p", "", ""}}},
        DiffCase{"RemovedPartition",
                 kTwo,
                 {{"p1", "n[1-4]", {}}},
                 {{Kind::kRemovedPartition, "p2", "", "n[5-8]"}}},
        DiffCase{"Grown",
                 kTwo,
                 {{"p1", "n[1-6]", {}}, {"p2", "n[7-8]", {}}},
                 {{Kind::kMoved, "p2", "p1", "n[5-6]"}}},
        DiffCase{"GrownFromNone",
                 kTwo,
                 {{"p1", "n[1-4,9-10]", {}}, {"p2", "n[5-8]", {}}},
                 {{Kind::kAddedNodes, "p1", "", "n[9-10]"}}},
        DiffCase{"Shrunk",
                 kTwo,
                 {{"p1", "n[2-4]", {}}, {"p2", "n[5-8]", {}}},
                 {{Kind::kRemovedNodes, "p1", "", "n1"}}},
        DiffCase{"GrownAndShrunk",
                 kTwo,
                 {{"p1", "n[2-4,9]", {}}, {"p2", "n[5-8]", {}}},
                 {{Kind::kAddedNodes, "p1", "", "n9"}, {Kind::kRemovedNodes, "p1", "", "n1"}}},
        DiffCase{"Moved",
                 kTwo,
                 {{"p1", "n[1-2]", {}}, {"p2", "n[3-8]", {}}},
                 {{Kind::kMoved, "p1", "p2", "n[3-4]"}}},
        DiffCase{"MovedAndGrown",
                 kTwo,
                 {{"p1", "n[1-2]", {}}, {"p2", "n[3-10]", {}}},
                 {{Kind::kMoved, "p1", "p2", "n[3-4]"}, {Kind::kAddedNodes, "p2", "", "n[9-10]"}}},
        DiffCase{"Swapped",
                 {{"p1", "n1", {}}, {"p2", "n2", {}}},
                 {{"p1", "n2", {}}, {"p2", "n1", {}}},
                 {{Kind::kMoved, "p1", "p2", "n1"}, {Kind::kMoved, "p2", "p1", "n2"}}},
        DiffCase{"Emptied",
                 kTwo,
                 {{"p1", {}, {}}, {"p2", "n[5-8]", {}}},
                 {{Kind::kRemovedNodes, "p1", "", "n[1-4]"}}},
        DiffCase{"EmptiedIntoAnother",
                 kTwo,
                 {{"p1", {}, {}}, {"p2", "n[1-8]", {}}},
                 {{Kind::kMoved, "p1", "p2", "n[1-4]"}}},
        DiffCase{
            "MovedIntoAnAddedPartition",
            kTwo,
            {{"p1", "n[1-2]", {}}, {"p3", "n[3-4,9]", {}}, {"p2", "n[5-8]", {}}},
            {{Kind::kMoved, "p1", "p3", "n[3-4]"}, {Kind::kAddedPartition, "p3", "", "n[3-4,9]"}}},
        DiffCase{
            "MovedOutOfARemovedPartition",
            kTwo,
            {{"p2", "n[3-8]", {}}},
            {{Kind::kRemovedPartition, "p1", "", "n[1-4]"}, {Kind::kMoved, "p1", "p2", "n[3-4]"}}},
        DiffCase{"Renamed",
                 {{"a", "n[1-2]", {}}},
                 {{"b", "n[1-2]", {}}},
                 {{Kind::kRemovedPartition, "a", "", "n[1-2]"},
                  {Kind::kMoved, "a", "b", "n[1-2]"},
                  {Kind::kAddedPartition, "b", "", "n[1-2]"}}},
        // Moves out of a partition by the old order of their destinations, the added
        // partitions by the new order.
        DiffCase{"MovesAndAddedPartitionsInOrder",
                 {{"p1", "n[1-6]", {}}, {"p2", {}, {}}, {"p3", {}, {}}},
                 {{"q2", "n7", {}},
                  {"p3", "n[1-2]", {}},
                  {"p2", "n[3-4]", {}},
                  {"p1", "n[5-6]", {}},
                  {"q1", "n8", {}}},
                 {{Kind::kMoved, "p1", "p2", "n[3-4]"},
                  {Kind::kMoved, "p1", "p3", "n[1-2]"},
                  {Kind::kAddedPartition, "q2", "", "n7"},
                  {Kind::kAddedPartition, "q1", "", "n8"}}},
        // The same numbers with other padding are other names (sets of the same size and range).
        DiffCase{
            "PaddingIsPartOfTheName",
            {{"p", "n[1-2]", {}}},
            {{"p", "n[01-02]", {}}},
            {{Kind::kAddedNodes, "p", "", "n[01-02]"}, {Kind::kRemovedNodes, "p", "", "n[1-2]"}}},
        // Names that are not node names are compared name by name and joined in member order.
        DiffCase{"NamesThatAreNotNodeNames",
                 {{"p", {}, Strings{"a,b", "c", "x["}}, {"q", {}, Strings{"n1", "[y"}}},
                 {{"p", {}, Strings{"x[", "n2", "c", "d,e"}}, {"q", {}, Strings{"[y", "n1"}}},
                 {{Kind::kAddedNodes, "p", "", "n2,d,e"}, {Kind::kRemovedNodes, "p", "", "a,b"}}},
        DiffCase{"EveryPartitionRemoved",
                 kTwo,
                 {},
                 {{Kind::kRemovedPartition, "p1", "", "n[1-4]"},
                  {Kind::kRemovedPartition, "p2", "", "n[5-8]"}}}),
    [](const ::testing::TestParamInfo<DiffCase>& info) { return info.param.name; });

// Who holds each node.
std::map<std::string, std::string> Holders(const Layout& layout) {
  std::map<std::string, std::string> holders;
  if (const auto& list = layout.manager.GetPartitions()) {
    for (const auto& p : *list) {
      if (!p.Members) continue;
      for (const std::string& node : *p.Members) holders.emplace(node, p.ID);
    }
  }
  return holders;
}

std::set<std::string> IDs(const Layout& layout) {
  std::set<std::string> ids;
  if (const auto& list = layout.manager.GetPartitions()) {
    for (const auto& p : *list) ids.insert(p.ID);
  }
  return ids;
}

// Random layouts over a few partitions and nodes: the changes, applied to the old layout's
// holders, give the new one's, each change naming only nodes held differently, and the
// partitions added and removed are exactly those of one side only.
TEST(DiffTest, ChangesTakeTheOldLayoutToTheNewOne) {
  std::mt19937 random(20270104);
  for (int round = 0; round < 400; ++round) {
    std::vector<Declared> sides[2];
    for (std::vector<Declared>& side : sides) {
      std::vector<Strings> members(6);
      for (int n = 0; n < 30; ++n) {
        const std::size_t to = random() % 8;  // 6 and 7: held by none
        if (to < members.size()) members[to].push_back("n" + std::to_string(n));
      }
      for (std::size_t p = 0; p < members.size(); ++p) {
        if (random() % 4 == 0) continue;  // a partition of the other side only, or of neither
        side.push_back(Declared{"p" + std::to_string(p), {}, members[p]});
      }
      std::shuffle(side.begin(), side.end(), random);
    }
    const Layout before = Loaded(sides[0]);
    const Layout after = Loaded(sides[1]);
    const std::map<std::string, std::string> old = Holders(before);
    std::map<std::string, std::string> holders = old;
    std::set<std::string> ids = IDs(before);
    const std::vector<Change> changes = Diff(before.manager, after.manager);
    // The moves and the nodes gained and lost first; then the partitions added and removed,
    // whose lists hold the nodes moved into or out of them too.
    for (const bool partitionChanges : {false, true}) {
      for (const Change& c : changes) {
        const bool ofAPartition =
            c.kind == Kind::kAddedPartition || c.kind == Kind::kRemovedPartition;
        if (ofAPartition != partitionChanges) continue;
        const Strings nodes = c.nodes.empty() ? Strings{} : Expanded(c.nodes);
        EXPECT_TRUE(ofAPartition || !nodes.empty()) << c.partition;
        for (const std::string& node : nodes) {
          const auto held = holders.find(node);
          switch (c.kind) {
            case Kind::kMoved:
              ASSERT_NE(held, holders.end()) << node;
              EXPECT_EQ(held->second, c.partition) << node;
              held->second = c.to;
              break;
            case Kind::kRemovedNodes:
              ASSERT_NE(held, holders.end()) << node;
              EXPECT_EQ(held->second, c.partition) << node;
              holders.erase(held);
              break;
            case Kind::kAddedNodes:
              EXPECT_EQ(held, holders.end()) << node;
              holders.emplace(node, c.partition);
              break;
            case Kind::kRemovedPartition:
              EXPECT_EQ(old.at(node), c.partition) << node;
              if (held != holders.end() && held->second == c.partition) holders.erase(held);
              break;
            case Kind::kAddedPartition:
              // Held by none before, or moved into it.
              if (held == holders.end()) {
                holders.emplace(node, c.partition);
              } else {
                EXPECT_EQ(held->second, c.partition) << node;
              }
              break;
          }
        }
        if (c.kind == Kind::kRemovedPartition) {
          EXPECT_EQ(ids.erase(c.partition), 1U);
        }
        if (c.kind == Kind::kAddedPartition) {
          EXPECT_TRUE(ids.insert(c.partition).second);
        }
      }
    }
    EXPECT_EQ(holders, Holders(after)) << "round " << round;
    EXPECT_EQ(ids, IDs(after)) << "round " << round;
    EXPECT_EQ(changes.empty(), old == Holders(after) && IDs(before) == IDs(after));
    if (HasFailure()) return;
  }
}

struct FoldCase {
  const char* name;
  Strings names;
  std::string folded;
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

class FoldNamesTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldNamesTest, FoldsNodeNamesAndJoinsOthers) {
  EXPECT_EQ(FoldNames(GetParam().names), GetParam().folded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FoldNamesTest,
    ::testing::Values(
        FoldCase{"None", {}, ""},
        FoldCase{"NodeNamesInSetOrder", {"n3", "login1", "n1", "n2"}, "login1,n[1-3]"},
        FoldCase{"PaddingKept", {"n01", "n1", "n02"}, "n[1,01-02]"},
        FoldCase{"OthersJoinedInTheOrderGiven", {"n2", "a,b", "n1", "[x"}, "n2,a,b,n1,[x"}),
    [](const ::testing::TestParamInfo<FoldCase>& info) { return info.param.name; });

}  // namespace
}  // namespace nodepart::layouts
