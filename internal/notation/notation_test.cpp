// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <nodepart/notation/notation.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nodepart::notation {
namespace {

// Runs expressions through real managers, groups and a resolver, and compares the outcome with
// literal lists or folded text. Each test fills its own manager first, since the later steps
// resolve against those partitions or clash with them. Failures are checked together with what
// they must leave alone: the manager's partitions, or the group passed as output.
TEST(Notation, CreatePartitionFromAnExpression) {
  partitions::Manager<std::string> pm;
  ASSERT_FALSE(CreatePartition(pm, "compute", "nid[0003,0001-0002]"));
  const auto* compute = pm.LookupPartitionByID("compute");
  ASSERT_NE(compute, nullptr);
  EXPECT_EQ(compute->Members, (std::vector<std::string>{"nid0001", "nid0002", "nid0003"}));

  // The manager's rules hold: a taken node fails and changes nothing.
  const auto err = CreatePartition(pm, "debug", "nid[0003-0004]");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "node exists: nid0003");
  EXPECT_FALSE(pm.ContainsPartition("debug"));
  // The node x1 is free, so only the repeated partition ID can cause this failure.
  const auto taken = CreatePartition(pm, "compute", "x1");
  ASSERT_TRUE(taken);
  EXPECT_TRUE(*taken == partitions::ErrExists);
  // A bad expression is refused before the manager is touched.
  const auto parseErr = CreatePartition(pm, "bad", "nid[3-1]");
  ASSERT_TRUE(parseErr);
  // Offsets count from 0: "nid[" fills 0 to 3, so 4 is where the reversed range starts.
  EXPECT_EQ(parseErr->text(), std::string(nodesets::ErrReversedRange.text()) + " at offset 4");
  EXPECT_FALSE(pm.ContainsPartition("bad"));
}

TEST(Notation, GroupsFromExpressionsAndFoldedResolution) {
  partitions::Manager<std::string> pm;
  ASSERT_FALSE(CreatePartition(pm, "p1", "nid[0001-0004]"));
  ASSERT_FALSE(CreatePartition(pm, "p2", "nid[0010-0012]"));

  groups::Group group;
  ASSERT_FALSE(MakeGroup("g", "nid[0004,0002],hello,nid0002", group));
  EXPECT_EQ(group.Labels, (std::vector<std::string>{"nid0004", "nid0002", "hello", "nid0002"}));

  nodesets::NodeSet nodes;
  // Of the 20 numbered names and hello, only the seven nodes held by p1 and p2 remain.
  ASSERT_FALSE(ResolveNodes(pm, "nid[0001-0020],hello", nodes));
  EXPECT_EQ(nodes.Fold(), "nid[0001-0004,0010-0012]");

  const groups::Group labels{"g2", {"nid0011", "nid0010", "world", "nid0003"}};
  nodesets::NodeSet folded;
  ASSERT_FALSE(Fold(labels.GetNodeIDs(pm), folded));
  EXPECT_EQ(folded.Fold(), "nid[0003,0010-0011]");
  // The IDs p1 and p2 read as numbered names, so they fold too. `folded` still holds the nodes
  // from above, and the result must replace them.
  ASSERT_FALSE(Fold(labels.GetPartitions(pm), folded));
  EXPECT_EQ(folded.Fold(), "p[1-2]");
}

// A group of a source, resolved against the partitions as any group is: its labels are the
// names of its nodes in set order, so the nodes no partition holds drop out.
TEST(Notation, GroupFromASourceResolvesAgainstTheManager) {
  partitions::Manager<std::string> pm;
  ASSERT_FALSE(CreatePartition(pm, "p1", "nid[0001-0004]"));
  ASSERT_FALSE(CreatePartition(pm, "p2", "nid[0010-0012]"));
  auto source = std::make_unique<nodesets::GroupSource>("rack");
  // The newline and spaces separate sets here as commas do, and nid0003, given twice, must yield
  // one label.
  source->SetGroup("r1", "nid[0012,0003]\nnid0003 spare1 nid[0001-0002]");
  source->SetGroup("gone", "spare[1-2]");
  nodesets::GroupResolver resolver;
  // The resolver takes the source over, so its groups have to be set before this call.
  ASSERT_FALSE(resolver.AddSource(std::move(source)));

  groups::Group group;
  ASSERT_FALSE(GroupFromSource(resolver, "rack", "r1", group));
  EXPECT_EQ(group.Name, "r1");
  EXPECT_EQ(group.Labels,
            (std::vector<std::string>{"nid0001", "nid0002", "nid0003", "nid0012", "spare1"}));
  EXPECT_EQ(group.GetNodeIDs(pm),
            (std::vector<std::string>{"nid0001", "nid0002", "nid0003", "nid0012"}));
  EXPECT_EQ(group.GetPartitions(pm), (std::vector<std::string>{"p1", "p2"}));

  // The empty source name selects rack, the only source added.
  ASSERT_FALSE(GroupFromSource(resolver, "", "gone", group));
  EXPECT_EQ(group, (groups::Group{"gone", {"spare1", "spare2"}}));
  EXPECT_TRUE(group.GetNodeIDs(pm).empty());
  // A group the source lacks is not an error: it overwrites `group` with an empty one.
  ASSERT_FALSE(GroupFromSource(resolver, "", "missing", group));
  EXPECT_EQ(group, (groups::Group{"missing", {}}));

  const auto unknown = GroupFromSource(resolver, "nope", "r1", group);
  ASSERT_TRUE(unknown);
  // Compares addresses, so the cause must be that very error object, not one with equal text.
  EXPECT_EQ(unknown->cause(), &nodesets::ErrUnknownSource);
  // Still the group from the previous successful call, as the failure wrote nothing.
  EXPECT_EQ(group, (groups::Group{"missing", {}}));
}

// A group named as commands name one: with or without '@', with its source or of the default
// one; a name of no group of a known source is an unknown group, not an empty one.
TEST(Notation, GroupNamedFindsTheGroupOfItsSource) {
  auto rack = std::make_unique<nodesets::GroupSource>("rack");
  rack->SetGroup("r1", "n[1-2]");
  auto row = std::make_unique<nodesets::GroupSource>("row");
  row->SetGroup("r1", "n9");
  nodesets::GroupResolver resolver;
  ASSERT_FALSE(resolver.AddSource(std::move(rack)));
  ASSERT_FALSE(resolver.AddSource(std::move(row)));

  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> labels;
  };
  for (const Case& c : {Case{"@r1", "rack", {"n1", "n2"}}, Case{"r1", "rack", {"n1", "n2"}},
                        Case{"@row:r1", "row", {"n9"}}, Case{"rack:r1", "rack", {"n1", "n2"}}}) {
    std::string source;
    groups::Group group;
    ASSERT_FALSE(GroupNamed(resolver, c.name, source, group)) << c.name;
    EXPECT_EQ(source, c.source) << c.name;
    EXPECT_EQ(group, (groups::Group{"r1", c.labels})) << c.name;
  }
  for (const char* name : {"@r2", "@nosuch:r1", "row:", "@"}) {
    std::string source = "kept";
    groups::Group group;
    const auto err = GroupNamed(resolver, name, source, group);
    ASSERT_TRUE(err) << name;
    EXPECT_TRUE(err->HasCause(ErrUnknownGroup)) << name;
    EXPECT_EQ(err->text(), "unknown group " + std::string(name));
    EXPECT_EQ(source, "kept");
  }
}

}  // namespace
}  // namespace nodepart::notation
