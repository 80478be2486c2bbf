// SPDX-License-Identifier: MIT
#include "groups.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../json/encoder.hpp"

namespace nodepart::groups {
namespace {

using Strings = std::vector<std::string>;

// The manager as the program's scenario leaves it.
partitions::Manager<std::string> ScenarioManager() {
  partitions::Manager<std::string> pm;
  EXPECT_FALSE(pm.CreatePartition("test1", Strings{"nid0003"}).has_value());
  EXPECT_FALSE(pm.CreatePartition("test2", std::nullopt).has_value());
  EXPECT_FALSE(pm.AddNodeToPartition("test1", "nid0001").has_value());
  EXPECT_FALSE(pm.AddNodeToPartition("test2", "nid0002").has_value());
  return pm;
}

struct ResolveCase {
  const char* name;
  Strings labels;
  Strings nodeIDs;
  Strings partitionIDs;
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, FindsEachValueOnceInOrderOfDiscovery) {
  const partitions::Manager<std::string> pm = ScenarioManager();
  const Group group{"g", GetParam().labels};
  EXPECT_EQ(group.GetNodeIDs(pm), GetParam().nodeIDs);
  EXPECT_EQ(group.GetPartitions(pm), GetParam().partitionIDs);
}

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
  ASSERT_FALSE(json::Append(out, group.GetNodeIDs(pm)).has_value());
  ASSERT_FALSE(json::Append(out, group.GetPartitions(pm)).has_value());
  EXPECT_EQ(out, "[][]");
}

}  // namespace
}  // namespace nodepart::groups
