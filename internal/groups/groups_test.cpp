// SPDX-License-Identifier: MIT
#include "groups.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../json/encoder.hpp"
#include "../partitions/indexed_manager.hpp"

namespace nodepart::groups {
namespace {

using Strings = std::vector<std::string>;

// The values a Found views, copied.
Strings Copied(const Found& found) { return {found.begin(), found.end()}; }

// The manager as the program's scenario leaves it.
partitions::Manager<std::string> ScenarioManager() {
  // Left behind are test1 holding nid0003 then nid0001, and test2 holding nid0002; the expected
  // lists of the tests below are worked out from these contents.
  partitions::Manager<std::string> pm;
  EXPECT_FALSE(pm.CreatePartition("test1", Strings{"nid0003"}).has_value());
  EXPECT_FALSE(pm.CreatePartition("test2", std::nullopt).has_value());
  EXPECT_FALSE(pm.AddNodeToPartition("test1", "nid0001").has_value());
  EXPECT_FALSE(pm.AddNodeToPartition("test2", "nid0002").has_value());
  return pm;
}

// One row of the table: the labels of a group and the lists they must give. The order of the
// expected lists matters, since they are compared element by element. The name becomes part of the
// test's name, so it must be unique among the rows and hold only letters, digits and underscores.
struct ResolveCase {
  const char* name;
  Strings labels;
  Strings nodeIDs;
  Strings partitionIDs;
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter; without it the
// row would be printed as raw bytes.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

// Each row is held against every form of result (copies, views, both lists at once) and both
// managers, so a rule changed for one path alone shows up here. In the row RepeatedLabel the third
// label resolves to the node ID found first, so nothing is appended for it.
TEST_P(ResolveTest, FindsEachValueOnceInOrderOfDiscovery) {
  const partitions::Manager<std::string> pm = ScenarioManager();
  const Group group{"g", GetParam().labels};
  EXPECT_EQ(group.GetNodeIDs(pm), GetParam().nodeIDs);
  EXPECT_EQ(group.GetPartitions(pm), GetParam().partitionIDs);
  EXPECT_EQ(Copied(group.FindNodeIDs(pm)), GetParam().nodeIDs);
  EXPECT_EQ(Copied(group.FindPartitions(pm)), GetParam().partitionIDs);
  // The Resolution is a temporary that lives to the end of the full expression, long enough for
  // Copied to read its views.
  EXPECT_EQ(Copied(group.Find(pm).nodeIDs), GetParam().nodeIDs);
  EXPECT_EQ(Copied(group.Find(pm).partitionIDs), GetParam().partitionIDs);
  // Built from the same contents, so the expectations stay as they are, but repeats are now
  // detected by FoundByAddress and node IDs are taken from the labels.
  const partitions::IndexedManager<std::string> indexed(pm);
  EXPECT_EQ(group.GetNodeIDs(indexed), GetParam().nodeIDs);
  EXPECT_EQ(group.GetPartitions(indexed), GetParam().partitionIDs);
  EXPECT_EQ(Copied(group.FindNodeIDs(indexed)), GetParam().nodeIDs);
  EXPECT_EQ(Copied(group.FindPartitions(indexed)), GetParam().partitionIDs);
  EXPECT_EQ(Copied(group.Find(indexed).nodeIDs), GetParam().nodeIDs);
  EXPECT_EQ(Copied(group.Find(indexed).partitionIDs), GetParam().partitionIDs);
}

// A Found views the strings themselves: node IDs and partition IDs where the manager keeps
// them, and for an IndexedManager's node IDs the group's labels.
TEST(FoundTest, ViewsTheStoredStrings) {
  const partitions::Manager<std::string> pm = ScenarioManager();
  const partitions::IndexedManager<std::string> indexed(pm);
  // An unheld label and a repeated one make positions in the result differ from positions in the
  // group: result 0 comes from label 0, result 1 from label 2.
  const Group group{"g", {"nid0002", "hello", "nid0001", "nid0002"}};
  const Found nodes = group.FindNodeIDs(pm);
  ASSERT_EQ(nodes.size(), 2U);
  // Comparing the data pointers checks where the characters are, not what they say; an equal copy
  // elsewhere would fail.
  EXPECT_EQ(nodes[0].data(), pm.LookupMember("nid0002")->data());
  EXPECT_EQ(nodes[1].data(), pm.LookupMember("nid0001")->data());
  const Found partitions = group.FindPartitions(pm);
  ASSERT_EQ(partitions.size(), 2U);
  EXPECT_EQ(partitions[0].data(), pm.LookupPartitionByID("test2")->ID.data());
  EXPECT_EQ(partitions[1].data(), pm.LookupPartitionByID("test1")->ID.data());
  const Found labels = group.FindNodeIDs(indexed);
  ASSERT_EQ(labels.size(), 2U);
  // The view is of the first nid0002, label 0; the one at label 3 was already seen and left no
  // trace.
  EXPECT_EQ(labels[0].data(), group.Labels[0].data());
  EXPECT_EQ(labels[1].data(), group.Labels[2].data());
  const Found indexedPartitions = group.FindPartitions(indexed);
  ASSERT_EQ(indexedPartitions.size(), 2U);
  // Partition IDs are appended as stored values with either manager, for a label is not equal to
  // the ID of its partition.
  EXPECT_EQ(indexedPartitions[0].data(), indexed.LookupPartitionByID("test2")->ID.data());
  // Both at once view the same strings as each alone.
  for (const Resolution& both : {group.Find(pm), group.Find(indexed)}) {
    // The sizes are asserted before the loop below reads elements 0 and 1, because operator[]
    // checks no bounds.
    ASSERT_EQ(both.nodeIDs.size(), 2U);
    ASSERT_EQ(both.partitionIDs.size(), 2U);
  }
  const Resolution both = group.Find(pm);
  const Resolution bothIndexed = group.Find(indexed);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(both.nodeIDs[i].data(), nodes[i].data());
    EXPECT_EQ(both.partitionIDs[i].data(), partitions[i].data());
    EXPECT_EQ(bothIndexed.nodeIDs[i].data(), labels[i].data());
    EXPECT_EQ(bothIndexed.partitionIDs[i].data(), indexedPartitions[i].data());
  }
}

// A manager may hold a value twice (CreatePartition keeps repeated members): every resolution
// still gives it once, and labels repeated, unheld or past the inline capacity change nothing.
TEST(FoundTest, RepeatedStoredValuesAreFoundOnce) {
  partitions::Manager<std::string> pm;
  ASSERT_FALSE(pm.CreatePartition("p1", Strings{"a", "a", "b"}).has_value());
  ASSERT_FALSE(pm.CreatePartition("p2", Strings{"c"}).has_value());
  struct Case {
    Strings labels;
    Strings nodeIDs;
    Strings partitionIDs;
  };
  // In the second row b and a both lie in p1, x is held nowhere and c adds p2, which gives b, a, c
  // and p1, p2. The third row has 11 labels, more than the 8 inline places, so reserve moves the
  // result to the heap although it ends with three values.
  const Case cases[] = {
      {{"a", "a"}, {"a"}, {"p1"}},
      {{"b", "a", "x", "b", "c", "a"}, {"b", "a", "c"}, {"p1", "p2"}},
      {{"c", "a", "a", "a", "a", "a", "a", "a", "a", "a", "b"}, {"c", "a", "b"}, {"p2", "p1"}},
  };
  const partitions::IndexedManager<std::string> indexed(pm);
  for (const Case& c : cases) {
    const Group group{"g", c.labels};
    EXPECT_EQ(group.GetNodeIDs(pm), c.nodeIDs);
    EXPECT_EQ(group.GetPartitions(pm), c.partitionIDs);
    EXPECT_EQ(Copied(group.FindNodeIDs(pm)), c.nodeIDs);
    EXPECT_EQ(Copied(group.FindPartitions(pm)), c.partitionIDs);
    for (const Resolution& both : {group.Find(pm), group.Find(indexed)}) {
      EXPECT_EQ(Copied(both.nodeIDs), c.nodeIDs);
      EXPECT_EQ(Copied(both.partitionIDs), c.partitionIDs);
    }
  }
}

// Values past the inline ones move to the heap, in order, whether room was reserved for them or
// not; copies and moves keep every value, and a moved-from Found is empty.
TEST(FoundTest, KeepsOrderAcrossTheMoveToTheHeap) {
  Strings values;
  for (std::size_t i = 0; i < 3 * Found::kInlineCapacity; ++i) values.push_back(std::to_string(i));
  // The counts sit on both sides of the inline limit: 0 and 8 stay in the object, 9 is the first
  // to spill, and 24 goes past the room for 16 that an unreserved spill asks for.
  for (const std::size_t count :
       {std::size_t{0}, Found::kInlineCapacity, Found::kInlineCapacity + 1, values.size()}) {
    for (const bool reserved : {false, true}) {
      SCOPED_TRACE(testing::Message() << count << " values, reserved " << reserved);
      const Strings expected(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count));
      Found found;
      if (reserved) found.reserve(count);
      // The loop variable is a reference on purpose: Found keeps views, so they must point into
      // expected, which outlives found and its copies, and not into a string that ends with each
      // turn.
      for (const std::string& value : expected) found.push_back(value);
      EXPECT_EQ(found.size(), count);
      EXPECT_EQ(found.empty(), count == 0);
      EXPECT_EQ(Copied(found), expected);
      const Found copy = found;  // NOLINT(performance-unnecessary-copy-initialization): the copy
      EXPECT_EQ(Copied(copy), expected);
      Found moved = std::move(found);
      EXPECT_EQ(Copied(moved), expected);
      // One whose values were on the heap is left empty.
      if (count > Found::kInlineCapacity) {
        // Spill set size_ to 0 and the move took the vector's storage, so neither place holds
        // values. Moving inline values merely copies them and leaves size_ unchanged, which is why
        // smaller counts are not checked.
        EXPECT_TRUE(found.empty());  // NOLINT(bugprone-use-after-move): the moved-from state
      }
      // With 8 values this push is the one that spills. The literal has static storage, so its
      // view stays valid.
      moved.push_back("last");
      EXPECT_EQ(moved[count], "last");
    }
  }
}

// Group2 gives one partition for two nodes, as both are in test1. LabelsCompareExactly differs
// from a held ID only by case or by a trailing space, and the empty label in NothingHeld is looked
// up like any other.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveTest,
    ::testing::Values(
        ResolveCase{
            "Group1", {"nid0001", "nid0002", "hello"}, {"nid0001", "nid0002"}, {"test1", "test2"}},
        ResolveCase{"Group2", {"nid0001", "nid0003", "world"}, {"nid0001", "nid0003"}, {"test1"}},
        ResolveCase{"RepeatedLabel",
                    {"nid0002", "nid0001", "nid0002"},
                    {"nid0002", "nid0001"},
                    {"test2", "test1"}},
        ResolveCase{"LabelsCompareExactly", {"NID0001", "nid0001 "}, {}, {}},
        ResolveCase{"NoLabels", {}, {}, {}},
        ResolveCase{"NothingHeld", {"hello", "world", ""}, {}, {}}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) { return info.param.name; });

TEST(GroupTest, EncodesAsObjectAndEmptyResultsAsEmptyLists) {
  const partitions::Manager<std::string> pm = ScenarioManager();
  const Group group{"group<1>", {"hello", "<"}};
  std::string out;
  ASSERT_FALSE(json::Append(out, group).has_value());
  EXPECT_EQ(out, R"({"Name":"group<1>","Labels":["hello","<"]})");
  out.clear();
  // Append adds to the end of the text, so the four results stand side by side, and out is cleared
  // before each new check.
  ASSERT_FALSE(json::Append(out, group.GetNodeIDs(pm)).has_value());
  ASSERT_FALSE(json::Append(out, group.GetPartitions(pm)).has_value());
  ASSERT_FALSE(json::Append(out, group.FindNodeIDs(pm)).has_value());
  ASSERT_FALSE(json::Append(out, group.FindPartitions(pm)).has_value());
  EXPECT_EQ(out, "[][][][]");
  out.clear();
  const Group held{"g", {"nid0003", "nid0001"}};
  ASSERT_FALSE(json::Append(out, held.FindNodeIDs(pm)).has_value());
  ASSERT_FALSE(json::Append(out, held.FindPartitions(pm)).has_value());
  EXPECT_EQ(out, R"(["nid0003","nid0001"]["test1"])");
}

// Random managers, built by the same random operations on a Manager and an IndexedManager, and
// random groups over the same small alphabet (held and unheld labels, repeats, the empty label):
// both resolutions give the same lists in the same order.
TEST(GroupTest, ResolvesAlikeAgainstBothManagers) {
  const Strings ids{"", "p", "q", "r"};
  const Strings labels{"", "a", "b", "c", "A", "nid0001", "nid0002", "nid0003", "hello"};
  // A fixed seed repeats the same sequence on each run, so the round named in a failure can be
  // reproduced.
  std::mt19937_64 random(11);
  // Gives an index from 0 to n - 1; n must be at least 1, or n - 1 would wrap round.
  const auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  // Draws from 0 to most labels, with replacement, so repeats are common.
  const auto someLabels = [&](std::size_t most) {
    Strings chosen;
    for (std::size_t n = pick(most + 1); n > 0; --n) chosen.push_back(labels[pick(labels.size())]);
    return chosen;
  };
  for (int round = 0; round < 2000; ++round) {
    partitions::Manager<std::string> linear;
    partitions::IndexedManager<std::string> indexed;
    for (std::size_t op = pick(30); op > 0; --op) {
      const std::string& id = ids[pick(ids.size())];
      if (pick(3) == 0) {
        const std::optional<Strings> members =
            pick(4) == 0 ? std::nullopt : std::optional<Strings>(someLabels(3));
        // An operation may fail; what counts is that both managers agree on it, since otherwise
        // their contents could drift apart and the comparisons below would mean nothing. The
        // arguments are drawn once, before either call, so both get the same.
        ASSERT_EQ(linear.CreatePartition(id, members).has_value(),
                  indexed.CreatePartition(id, members).has_value());
      } else {
        const std::string& member = labels[pick(labels.size())];
        ASSERT_EQ(linear.AddNodeToPartition(id, member).has_value(),
                  indexed.AddNodeToPartition(id, member).has_value());
      }
    }
    for (int g = 0; g < 10; ++g) {
      // Up to 12 labels, so that results are built both inline and on the heap.
      const Group group{"g", someLabels(12)};
      ASSERT_EQ(group.GetNodeIDs(linear), group.GetNodeIDs(indexed)) << "round " << round;
      ASSERT_EQ(group.GetPartitions(linear), group.GetPartitions(indexed)) << "round " << round;
      // From here on the copied lists of the linear manager serve as the reference for every kind
      // of view.
      ASSERT_EQ(Copied(group.FindNodeIDs(linear)), group.GetNodeIDs(linear)) << "round " << round;
      ASSERT_EQ(Copied(group.FindNodeIDs(indexed)), group.GetNodeIDs(linear)) << "round " << round;
      ASSERT_EQ(Copied(group.FindPartitions(linear)), group.GetPartitions(linear))
          << "round " << round;
      ASSERT_EQ(Copied(group.FindPartitions(indexed)), group.GetPartitions(linear))
          << "round " << round;
      for (const Resolution& both : {group.Find(linear), group.Find(indexed)}) {
        ASSERT_EQ(Copied(both.nodeIDs), group.GetNodeIDs(linear)) << "round " << round;
        ASSERT_EQ(Copied(both.partitionIDs), group.GetPartitions(linear)) << "round " << round;
      }
    }
  }
}

TEST(GroupTest, ResolvesALargeGroupInOrderOfDiscovery) {
  partitions::IndexedManager<std::string> pm;
  Strings expectedNodes;
  for (int p = 0; p < 50; ++p) {
    ASSERT_FALSE(pm.CreatePartition("p" + std::to_string(p), std::nullopt).has_value());
  }
  for (int n = 0; n < 5000; ++n) {
    const std::string node = "nid" + std::to_string(n);
    ASSERT_FALSE(pm.AddNodeToPartition("p" + std::to_string(n % 50), node).has_value());
  }
  // Labels from the last node down, each twice, with an unheld label between them.
  Strings labels;
  // This makes 15,000 labels, for which FoundByAddress takes 32,768 slots, the next power of two
  // above 30,000; at most 5,000 of them are filled.
  for (int n = 4999; n >= 0; --n) {
    labels.push_back("nid" + std::to_string(n));
    labels.push_back("other" + std::to_string(n));
    labels.push_back("nid" + std::to_string(n));
    expectedNodes.push_back("nid" + std::to_string(n));
  }
  Strings expectedPartitions;
  // Node n is in partition n % 50, so node 4999 gives p49 and node 4950 gives p0: the first 50
  // distinct nodes already find every partition, in falling order.
  for (int p = 49; p >= 0; --p) expectedPartitions.push_back("p" + std::to_string(p));
  const Group group{"big", labels};
  EXPECT_EQ(group.GetNodeIDs(pm), expectedNodes);
  EXPECT_EQ(group.GetPartitions(pm), expectedPartitions);
  EXPECT_EQ(Copied(group.FindNodeIDs(pm)), expectedNodes);
  EXPECT_EQ(Copied(group.FindPartitions(pm)), expectedPartitions);
  // Find keeps one set of seen addresses for nodes and another for partitions, and each must drop
  // its own repeats.
  const Resolution both = group.Find(pm);
  EXPECT_EQ(Copied(both.nodeIDs), expectedNodes);
  EXPECT_EQ(Copied(both.partitionIDs), expectedPartitions);
}

}  // namespace
}  // namespace nodepart::groups
