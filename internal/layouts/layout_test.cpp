// SPDX-License-Identifier: MIT
#include "layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../json/encoder.hpp"
#include "../partitions/manager.hpp"
#include "../partitions/partitions.hpp"

namespace nodepart::layouts {
namespace {

using Strings = std::vector<std::string>;

// A refusal as the tests expect it: the error's text, whether it is partitions::ErrExists itself,
// and the rest of the record.
struct ExpectedRefusal {
  std::string error;
  std::string partition;
  std::optional<std::string> node;
  std::optional<std::string> holder;
  // Only the line of a Where is expected here; the test body checks the file name separately.
  std::size_t line;
  friend bool operator==(const ExpectedRefusal&, const ExpectedRefusal&) = default;
};

void PrintTo(const ExpectedRefusal& r, std::ostream* os) {
  *os << "{" << r.error << ", " << r.partition << ", " << r.node.value_or("<none>") << ", "
      << r.holder.value_or("<none>") << ", line " << r.line << "}";
}

struct LoadCase {
  // Becomes the suffix of the generated test name, so it must be unique among the cases and hold
  // only letters, digits or underscores.
  const char* name;
  std::vector<PartitionEntry> entries;
  // Compared as text, so the order of partitions and members counts, and a null member list
  // differs from an empty one.
  std::string partitions;  // the JSON encoding of the manager's list
  std::vector<ExpectedRefusal> refusals;
};

// Without this overload a failing case would be described by a dump of the whole struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// An entry declared at line `line` of "f.conf".
PartitionEntry Entry(std::string id, std::optional<Strings> nodes, std::size_t line) {
  // The file name is fixed because the parameterized test expects "f.conf" in every refusal.
  return PartitionEntry{std::move(id), std::move(nodes), Where{"f.conf", line}};
}

class LoadTest : public ::testing::TestWithParam<LoadCase> {
 protected:
  void ExpectLoaded(const Layout& layout) const;
};

TEST_P(LoadTest, AppliesEntriesInOrderUnderTheManagersRules) {
  Layout layout;
  Load(GetParam().entries, layout);
  ExpectLoaded(layout);
}

// The Load that takes the entries gives the very same layout and leaves no entry a name.
TEST_P(LoadTest, TakingTheEntriesGivesTheSameAndFreesTheirNames) {
  Layout layout;
  std::vector<PartitionEntry> entries = GetParam().entries;
  Load(std::move(entries), layout);
  ExpectLoaded(layout);
  // NOLINTNEXTLINE(bugprone-use-after-move): Load takes the names and leaves the entries.
  ASSERT_EQ(entries.size(), GetParam().entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].id, GetParam().entries[i].id);
    EXPECT_FALSE(entries[i].nodes.has_value()) << entries[i].id;
  }
}

void LoadTest::ExpectLoaded(const Layout& layout) const {
  std::string encoded;
  ASSERT_FALSE(json::Append(encoded, layout.manager.GetPartitions()).has_value());
  EXPECT_EQ(encoded, GetParam().partitions);

  std::vector<ExpectedRefusal> refusals;
  for (const Refusal& r : layout.refusals) {
    EXPECT_EQ(r.where.file, "f.conf");
    // A whole entry is refused with the very sentinel, a node with a fresh error.
    EXPECT_EQ(r.error == partitions::ErrExists, !r.node.has_value()) << r.error.text();
    refusals.push_back(
        ExpectedRefusal{std::string(r.error.text()), r.partition, r.node, r.holder, r.where.line});
  }
  EXPECT_EQ(refusals, GetParam().refusals);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTest,
    ::testing::Values(
        LoadCase{"NoEntries", {}, "null", {}},
        LoadCase{"EntryWithoutNodesKeepsAnAbsentList",
                 {Entry("a", std::nullopt, 1), Entry("b", Strings{}, 2)},
                 R"([{"ID":"a","Members":null},{"ID":"b","Members":null}])",
                 {}},
        LoadCase{"NodesInTheOrderGiven",
                 {Entry("a", Strings{"n3", "n1", "n2"}, 1), Entry("b", Strings{"n10"}, 2)},
                 R"([{"ID":"a","Members":["n3","n1","n2"]},{"ID":"b","Members":["n10"]}])",
                 {}},
        LoadCase{"DuplicateIDAddsNothing",
                 {Entry("a", Strings{"n1"}, 1), Entry("a", Strings{"n2"}, 5),
                  Entry("b", Strings{"n2"}, 6)},
                 R"([{"ID":"a","Members":["n1"]},{"ID":"b","Members":["n2"]}])",
                 {{"partition exists", "a", std::nullopt, std::nullopt, 5}}},
        LoadCase{"NodeTwiceInOneEntry",
                 {Entry("a", Strings{"n1", "n2", "n1", "n3"}, 3)},
                 R"([{"ID":"a","Members":["n1","n2","n3"]}])",
                 {{"node exists: n1", "a", "n1", "a", 3}}},
        LoadCase{"NodeInAnEarlierPartition",
                 {Entry("a", Strings{"n1", "n2"}, 1), Entry("b", Strings{"n3", "n2", "n4"}, 2)},
                 R"([{"ID":"a","Members":["n1","n2"]},{"ID":"b","Members":["n3","n4"]}])",
                 {{"node exists: n2", "b", "n2", "a", 2}}},
        LoadCase{"AllNamesRefusedKeepsAnAbsentList",
                 {Entry("a", Strings{"n1", "n2"}, 1), Entry("b", Strings{"n2", "n1"}, 2)},
                 R"([{"ID":"a","Members":["n1","n2"]},{"ID":"b","Members":null}])",
                 {{"node exists: n2", "b", "n2", "a", 2}, {"node exists: n1", "b", "n1", "a", 2}}},
        LoadCase{"EmptyIDAndEmptyNameAreValues",
                 {Entry("", Strings{""}, 1), Entry("", std::nullopt, 2)},
                 R"([{"ID":"","Members":[""]}])",
                 {{"partition exists", "", std::nullopt, std::nullopt, 2}}},
        // Names in ascending order, as hostlists write them, under the same rules.
        LoadCase{"AscendingNamesOneAlreadyHeld",
                 {Entry("a", Strings{"n2"}, 1), Entry("b", Strings{"n1", "n2", "n3"}, 2)},
                 R"([{"ID":"a","Members":["n2"]},{"ID":"b","Members":["n1","n3"]}])",
                 {{"node exists: n2", "b", "n2", "a", 2}}},
        LoadCase{"AscendingNamesUnderATakenID",
                 {Entry("a", Strings{"n9", "n10"}, 1), Entry("a", Strings{"n1", "n2"}, 2),
                  Entry("b", Strings{"n1", "n2"}, 3)},
                 R"([{"ID":"a","Members":["n9","n10"]},{"ID":"b","Members":["n1","n2"]}])",
                 {{"partition exists", "a", std::nullopt, std::nullopt, 2}}},
        LoadCase{
            "AscendingButForOneRepeat",
            {Entry("a", Strings{"n1", "n2", "n2", "n3"}, 1),
             Entry("b", Strings{"m1", "n10", "n9"}, 2)},
            R"([{"ID":"a","Members":["n1","n2","n3"]},{"ID":"b","Members":["m1","n10","n9"]}])",
            {{"node exists: n2", "a", "n2", "a", 1}}},
        LoadCase{"RefusalsInTheOrderTheyHappen",
                 {Entry("a", Strings{"n1"}, 1), Entry("b", Strings{"n1", "n2", "n2"}, 2),
                  Entry("a", Strings{"n9"}, 3), Entry("c", Strings{"n2", "n1", "n5"}, 4)},
                 R"([{"ID":"a","Members":["n1"]},{"ID":"b","Members":["n2"]},)"
                 R"({"ID":"c","Members":["n5"]}])",
                 {{"node exists: n1", "b", "n1", "a", 2},
                  {"node exists: n2", "b", "n2", "b", 2},
                  {"partition exists", "a", std::nullopt, std::nullopt, 3},
                  {"node exists: n2", "c", "n2", "b", 4},
                  {"node exists: n1", "c", "n1", "a", 4}}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// Load adds to the layout it is given: a second load goes on from the first, with its refusals
// after the first's.
TEST(LoadTest, GoesOnFromWhatTheLayoutHolds) {
  Layout layout;
  const std::vector<PartitionEntry> first{Entry("a", Strings{"n1"}, 1)};
  // A different file name and other lines show that each refusal carries the place of its own
  // entry. Here a is already taken, and n1 is still held from the first load, so b gains only n2.
  const std::vector<PartitionEntry> second{
      PartitionEntry{"a", std::nullopt, Where{"g.json", 7}},
      PartitionEntry{"b", Strings{"n1", "n2"}, Where{"g.json", 8}}};
  Load(first, layout);
  Load(second, layout);
  std::string encoded;
  ASSERT_FALSE(json::Append(encoded, layout.manager.GetPartitions()).has_value());
  EXPECT_EQ(encoded, R"([{"ID":"a","Members":["n1"]},{"ID":"b","Members":["n2"]}])");
  // Must be an ASSERT: the checks below index two elements, which would be out of range if fewer
  // were recorded.
  ASSERT_EQ(layout.refusals.size(), 2U);
  EXPECT_TRUE(layout.refusals[0].error == partitions::ErrExists);
  EXPECT_EQ(layout.refusals[0].where, (Where{"g.json", 7}));
  EXPECT_EQ(layout.refusals[1].error.text(), "node exists: n1");
  // The holder comes from the first load, so the lookup by node spans both calls.
  EXPECT_EQ(layout.refusals[1].holder, "a");
  EXPECT_EQ(layout.refusals[1].where, (Where{"g.json", 8}));
  // Checks the lookup from node to partition as well, which the encoded list alone would not show.
  const partitions::partition<std::string>* const b =
      layout.manager.LookupPartitionByMemberID("n2");
  // Ends the test before the dereference below if no partition holds n2.
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->ID, "b");
}

// Load against its rule itself on many small random layouts: CreatePartition(ID, absent list) and
// one AddNodeToPartition per name, on a manager with no index, each refusal with its holder. The
// names are drawn from a few, so that repeats, names held and IDs taken are common, and a third
// of the lists are sorted, as a hostlist's are.
TEST(LoadTest, AgreesWithTheManagersOperationsOneByOne) {
  std::uint64_t state = 12345;
  const auto next = [&state](std::uint64_t below) {
    state = state * 6364136223846793005U + 1442695040888963407U;
    return (state >> 33) % below;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<PartitionEntry> entries;
    const std::uint64_t count = next(6);
    for (std::uint64_t e = 0; e < count; ++e) {
      std::optional<Strings> nodes;
      if (next(5) != 0) {
        nodes.emplace();
        const std::uint64_t size = next(6);
        for (std::uint64_t n = 0; n < size; ++n) nodes->push_back("n" + std::to_string(next(12)));
        if (next(3) == 0) {
          std::sort(nodes->begin(), nodes->end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
          });
        }
      }
      entries.push_back(Entry("p" + std::to_string(next(4)), std::move(nodes), e + 1));
    }

    partitions::Manager<std::string> expected;
    std::vector<ExpectedRefusal> expectedRefusals;
    for (const PartitionEntry& entry : entries) {
      if (auto err = expected.CreatePartition(entry.id, std::nullopt)) {
        expectedRefusals.push_back(
            {std::string(err->text()), entry.id, std::nullopt, std::nullopt, entry.where.line});
        continue;
      }
      for (const std::string& node : entry.nodes.value_or(Strings{})) {
        if (auto err = expected.AddNodeToPartition(entry.id, node)) {
          expectedRefusals.push_back({std::string(err->text()), entry.id, node,
                                      expected.LookupPartitionByMemberID(node)->ID,
                                      entry.where.line});
        }
      }
    }
    std::string want;
    ASSERT_FALSE(json::Append(want, expected.GetPartitions()).has_value());

    for (const bool taken : {false, true}) {
      SCOPED_TRACE("round " + std::to_string(round) + (taken ? ", entries taken" : ""));
      Layout layout;
      std::vector<PartitionEntry> copy = entries;
      if (taken) {
        Load(std::move(copy), layout);
      } else {
        Load(copy, layout);
      }
      std::string got;
      ASSERT_FALSE(json::Append(got, layout.manager.GetPartitions()).has_value());
      EXPECT_EQ(got, want);
      std::vector<ExpectedRefusal> refusals;
      for (const Refusal& r : layout.refusals) {
        refusals.push_back(
            {std::string(r.error.text()), r.partition, r.node, r.holder, r.where.line});
      }
      EXPECT_EQ(refusals, expectedRefusals);
      // The index agrees with the list: each member is found where it is stored.
      if (const auto& list = layout.manager.GetPartitions()) {
        for (std::size_t p = 0; p < list->size(); ++p) {
          const auto& members = (*list)[p].Members;
          for (std::size_t m = 0; members && m < members->size(); ++m) {
            EXPECT_EQ(layout.manager.lookupMember((*members)[m]),
                      (partitions::MemberPosition{static_cast<std::ptrdiff_t>(p),
                                                  static_cast<std::ptrdiff_t>(m)}));
          }
        }
      }
    }
  }
}

// Names of one length that differ in one byte, for every length around the eight-byte words the
// order test reads and every place of the byte: a list that repeats a name is never taken for an
// ascending one (which CreatePartition would take whole, the name twice), in either order.
TEST(LoadTest, ANameRepeatedIsRefusedWhateverItsLengthAndTheByteThatDiffers) {
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string low(length, 'n');
      std::string high = low;
      low[at] = '1';
      high[at] = '2';
      const std::string trace = "length " + std::to_string(length) + ", byte " + std::to_string(at);
      struct Case {
        Strings nodes;
        Strings members;                         // as the partition holds them
        std::optional<std::string> refusedNode;  // the one name refused, if any
      };
      const Case cases[] = {
          {{low, high}, {low, high}, std::nullopt},
          {{high, low}, {high, low}, std::nullopt},
          {{low, low}, {low}, low},
          {{low, high, low}, {low, high}, low},
          {{high, low, high}, {high, low}, high},
      };
      for (const Case& c : cases) {
        for (const bool taken : {false, true}) {
          SCOPED_TRACE(trace + (taken ? ", entries taken" : ""));
          std::vector<PartitionEntry> entries{Entry("p", c.nodes, 1)};
          Layout layout;
          if (taken) {
            Load(std::move(entries), layout);
          } else {
            Load(entries, layout);
          }
          ASSERT_TRUE(layout.manager.GetPartitions().has_value());
          EXPECT_EQ((*layout.manager.GetPartitions())[0].Members, std::optional(c.members));
          ASSERT_EQ(layout.refusals.size(), c.refusedNode ? 1U : 0U);
          if (c.refusedNode) {
            EXPECT_EQ(layout.refusals[0].node, c.refusedNode);
            EXPECT_EQ(layout.refusals[0].error.text(), "node exists: " + *c.refusedNode);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace nodepart::layouts
