// SPDX-License-Identifier: MIT
// A resolution of a small group as views allocates nothing: every heap allocation of this test
// program is counted by the replaced global operator new of counting_new.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../json/encoder.hpp"
#include "../logging/buffer.hpp"
#include "counting_new.hpp"
#include "groups.hpp"

namespace nodepart::groups {
namespace {

// The program's manager and groups, and a group with one label more than a Found holds inline.
struct Scenario {
  partitions::Manager<std::string> pm;
  Group g1{"group1", {"nid0001", "nid0002", "hello"}};
  Group g2{"group2", {"nid0001", "nid0003", "world"}};
  Group large{"large", std::vector<std::string>(Found::kInlineCapacity + 1, "nid0001")};
  Scenario() {
    EXPECT_FALSE(pm.CreatePartition("test1", std::vector<std::string>{"nid0003"}).has_value());
    EXPECT_FALSE(pm.CreatePartition("test2", std::nullopt).has_value());
    EXPECT_FALSE(pm.AddNodeToPartition("test1", "nid0001").has_value());
    EXPECT_FALSE(pm.AddNodeToPartition("test2", "nid0002").has_value());
  }
};

TEST(FoundAllocationTest, SmallGroupsResolveAndEncodeWithoutTheHeap) {
  const Scenario s;
  logging::Buffer text;
  const std::size_t before = testing::Allocations();
  for (const Group* group : {&s.g1, &s.g2}) {
    ASSERT_FALSE(json::Append(text, group->FindNodeIDs(s.pm)).has_value());
    ASSERT_FALSE(json::Append(text, group->FindPartitions(s.pm)).has_value());
    const Resolution both = group->Find(s.pm);
    ASSERT_FALSE(json::Append(text, both.nodeIDs).has_value());
    ASSERT_FALSE(json::Append(text, both.partitionIDs).has_value());
  }
  EXPECT_EQ(testing::Allocations() - before, 0U);
  EXPECT_EQ(std::string(text.data(), text.size()),
            R"(["nid0001","nid0002"]["test1","test2"]["nid0001","nid0002"]["test1","test2"])"
            R"(["nid0001","nid0003"]["test1"]["nid0001","nid0003"]["test1"])");
}

// The counter does count: a group of more labels than the inline values takes one allocation
// for its result, reserved once, and so does a list of copies.
TEST(FoundAllocationTest, LargerGroupsAllocateOnce) {
  const Scenario s;
  std::size_t before = testing::Allocations();
  const Found found = s.large.FindNodeIDs(s.pm);
  EXPECT_EQ(testing::Allocations() - before, 1U);
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0], "nid0001");
  before = testing::Allocations();
  const std::vector<std::string> copied = s.g1.GetNodeIDs(s.pm);
  EXPECT_EQ(testing::Allocations() - before, 1U);
  EXPECT_EQ(copied, (std::vector<std::string>{"nid0001", "nid0002"}));
}

}  // namespace
}  // namespace nodepart::groups
