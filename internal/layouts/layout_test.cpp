// SPDX-License-Identifier: MIT
#include "layout.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../json/encoder.hpp"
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

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, AppliesEntriesInOrderUnderTheManagersRules) {
  Layout layout;
  Load(GetParam().entries, layout);

  std::string encoded;
  // Stops the test here on an encoding error, since the text compared next would mean nothing.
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
  // Comparing whole vectors checks the number of refusals, their order and every field at once.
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

}  // namespace
}  // namespace nodepart::layouts
