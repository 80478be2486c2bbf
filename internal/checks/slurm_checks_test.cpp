// SPDX-License-Identifier: MIT
#include "slurm_checks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace nodepart::checks {
namespace {

using Files = std::map<std::string, std::string>;

// A finding as one line: "FILE:LINE<INCLUDES severity code: text {name=value ...}", the paths
// relative to the fixture's directory.
std::string Show(const Finding& finding, const std::string& dir) {
  std::string shown = text::PlaceField(finding.where);
  for (const text::Place& from : finding.includedFrom) shown += "<" + text::PlaceField(from);
  shown += " " + std::string(SeverityName(finding.severity)) + " " + std::string(finding.code) +
           ": " + finding.text + " {";
  for (const Field& field : finding.fields) {
    shown += (shown.back() == '{' ? "" : " ") + std::string(field.name) + "=" + field.value;
  }
  shown += "}";
  return nodepart::testing::Relative(shown, dir);
}

struct CheckCase {
  const char* name;
  Files files;  // slurm.conf and what it includes
  std::vector<std::string> expected;
  OverlapRule overlap = {};
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckSlurmConfTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckSlurmConfTest, FindsWhatItMustAndNothingElse) {
  const testing::TempDir dir;
  for (const auto& [name, contents] : GetParam().files) dir.Write(name, contents);
  layouts::SlurmConf conf;
  ASSERT_EQ(layouts::ReadSlurmConfDeclared((dir.path() / "slurm.conf").string(), conf),
            std::nullopt);
  layouts::Layout layout;
  layouts::Load(conf.entries, layout);
  std::vector<std::string> shown;
  for (const Finding& finding : CheckSlurmConf(conf, layout, layout.refusals, GetParam().overlap)) {
    shown.push_back(Show(finding, dir.path().string()));
  }
  EXPECT_EQ(shown, GetParam().expected);
}

// NOLINTBEGIN(bugprone-suspicious-missing-comma): each finding is one line over several literals
INSTANTIATE_TEST_SUITE_P(
    Findings, CheckSlurmConfTest,
    ::testing::Values(
        CheckCase{"AllAndNodeSetsAfterTheNodesArePlaced",
                  {{"slurm.conf",
                    "NodeName=n[1-4] Features=gpu\nNodeSet=g Feature=gpu\n"
                    "PartitionName=a Nodes=n[1-2]\nPartitionName=b Nodes=n[3-4]\n"
                    "PartitionName=c Nodes=g,ALL Default=YES\n"}},
                  // c names nodes, all of them held already: refused, and so empty.
                  // One record per run of refusals with one holder: g, then ALL.
                  {"slurm.conf:5 error node-exists: node exists: n[1-2] {partition=c "
                   "nodes=n[1-2] holder=a}",
                   "slurm.conf:5 error node-exists: node exists: n[3-4] {partition=c "
                   "nodes=n[3-4] holder=b}",
                   "slurm.conf:5 error node-exists: node exists: n[1-2] {partition=c "
                   "nodes=n[1-2] holder=a}",
                   "slurm.conf:5 error node-exists: node exists: n[3-4] {partition=c "
                   "nodes=n[3-4] holder=b}",
                   "slurm.conf:5 warning empty-partition: partition c has no nodes: another "
                   "partition holds each of them {partition=c}"}},
        CheckCase{"NodeExistsBetweenPartitionsAndInOne",
                  {{"slurm.conf",
                    "NodeName=n[1-4]\nPartitionName=a Nodes=n[1-3],n1\n"
                    "PartitionName=b Nodes=n[2-4]\n"}},
                  {"slurm.conf:2 error node-exists: node exists: n1 {partition=a nodes=n1 "
                   "holder=a}",
                   "slurm.conf:3 error node-exists: node exists: n[2-3] {partition=b "
                   "nodes=n[2-3] holder=a}"}},
        // Slurm allows overlapping partitions (slurm.conf(5)); the rule makes them warnings, but
        // a node a partition lists twice is no overlap.
        CheckCase{"AllowedOverlapsAreWarnings",
                  {{"slurm.conf",
                    "NodeName=n[1-4]\nPartitionName=a Nodes=n[1-3],n1\n"
                    "PartitionName=b Nodes=n[2-4]\n"}},
                  {"slurm.conf:2 error node-exists: node exists: n1 {partition=a nodes=n1 "
                   "holder=a}",
                   "slurm.conf:3 warning node-exists: node exists: n[2-3] {partition=b "
                   "nodes=n[2-3] holder=a}"},
                  OverlapRule{true, {}}},
        CheckCase{"OverlapsAllowedOnlyBetweenThePartitionsNamed",
                  {{"slurm.conf",
                    "NodeName=n[1-4]\nPartitionName=a Nodes=n[1-2]\n"
                    "PartitionName=b Nodes=n[1-3]\nPartitionName=c Nodes=n3\n"}},
                  {"slurm.conf:1 warning unplaced-node: node n4 is in no partition {nodes=n4}",
                   "slurm.conf:3 warning node-exists: node exists: n[1-2] {partition=b "
                   "nodes=n[1-2] holder=a}",
                   "slurm.conf:4 error node-exists: node exists: n3 {partition=c nodes=n3 "
                   "holder=b}",
                   "slurm.conf:4 warning empty-partition: partition c has no nodes: another "
                   "partition holds each of them {partition=c}"},
                  OverlapRule{true, {"a", "b"}}},
        CheckCase{"PartitionExistsPlacesNothing",
                  {{"slurm.conf",
                    "NodeName=n[1-2]\nPartitionName=a Nodes=n1\nPartitionName=a Nodes=n2\n"}},
                  {"slurm.conf:1 warning unplaced-node: node n2 is in no partition {nodes=n2}",
                   "slurm.conf:3 error partition-exists: partition exists {partition=a}"}},
        // slurmctld refuses a partition or NodeSet naming a node no NodeName line defines; the
        // checker names them all and goes on with the defined ones.
        CheckCase{"UndefinedNodesOfPartitionsAndNodeSets",
                  {{"slurm.conf",
                    "NodeName=n[1-2]\nNodeSet=s Nodes=n2,m[1-2]\nNodeSet=unused Nodes=x1\n"
                    "PartitionName=a Nodes=n1,x[1-2],y1\nPartitionName=b Nodes=s\n"}},
                  {"slurm.conf:2 error undefined-node: NodeSet s names undefined nodes m[1-2] "
                   "{nodeset=s nodes=m[1-2]}",
                   "slurm.conf:4 error undefined-node: partition a names undefined nodes "
                   "x[1-2],y1 {partition=a nodes=x[1-2],y1}"}},
        CheckCase{
            "OnlyUndefinedNodesLeaveAnEmptyPartition",
            {{"slurm.conf", "NodeName=n1\nPartitionName=a Nodes=n1\nPartitionName=b Nodes=x1\n"}},
            {"slurm.conf:3 error undefined-node: partition b names undefined node x1 "
             "{partition=b nodes=x1}",
             "slurm.conf:3 warning empty-partition: partition b has no nodes: Nodes=x1 "
             "names no defined node {partition=b}"}},
        // One declaration's findings come in the order of the codes: the manager's refusals
        // before the undefined nodes of the same line.
        CheckCase{"RefusalsBeforeUndefinedNodesOfOneLine",
                  {{"slurm.conf",
                    "NodeName=n[1-2]\nPartitionName=a Nodes=n[1-2]\n"
                    "PartitionName=b Nodes=n2,x1\nPartitionName=a Nodes=x2\n"}},
                  {"slurm.conf:3 error node-exists: node exists: n2 {partition=b nodes=n2 "
                   "holder=a}",
                   "slurm.conf:3 error undefined-node: partition b names undefined node x1 "
                   "{partition=b nodes=x1}",
                   "slurm.conf:3 warning empty-partition: partition b has no nodes: another "
                   "partition holds each of them {partition=b}",
                   "slurm.conf:4 error partition-exists: partition exists {partition=a}",
                   "slurm.conf:4 error undefined-node: partition a names undefined node x2 "
                   "{partition=a nodes=x2}"}},
        // slurmctld refuses a node defined twice ("Duplicated NodeName"); when the two
        // definitions agree after NodeName=DEFAULT applies, it is duplicate-node.
        CheckCase{"DuplicateNodesAgreeing",
                  {{"slurm.conf",
                    "NodeName=DEFAULT CPUs=4\nNodeName=n[1-4]\nNodeName=n[3-5] CPUs=4\n"
                    "NodeName=n5,n1\nPartitionName=a Nodes=ALL\n"}},
                  // ALL is each node once, whatever lines define it.
                  {"slurm.conf:3 error duplicate-node: nodes n[3-4] defined again (first at "
                   "slurm.conf:2) {nodes=n[3-4] other=slurm.conf:2}",
                   "slurm.conf:4 error duplicate-node: node n1 defined again (first at "
                   "slurm.conf:2) {nodes=n1 other=slurm.conf:2}",
                   "slurm.conf:4 error duplicate-node: node n5 defined again (first at "
                   "slurm.conf:3) {nodes=n5 other=slurm.conf:3}"}},
        CheckCase{"ConflictingNodes",
                  {{"slurm.conf",
                    "NodeName=DEFAULT RealMemory=100\nNodeName=n[1-2] Procs=4 Feature=a\n"
                    "NodeName=DEFAULT RealMemory=200\nNodeName=n2 CPUs=4 Features=a\n"
                    "NodeName=n1 CPUs=8 Features=a RealMemory=100 Weight=3\n"
                    "PartitionName=p Nodes=n[1-2]\n"}},
                  {"slurm.conf:4 error conflicting-node: node n2 defined again with "
                   "RealMemory=200 (RealMemory=100 at slurm.conf:2) {nodes=n2 "
                   "parameters=RealMemory other=slurm.conf:2}",
                   "slurm.conf:5 error conflicting-node: node n1 defined again with CPUs=8, "
                   "Weight=3 (CPUs=4, no Weight at slurm.conf:2) {nodes=n1 "
                   "parameters=CPUs, Weight other=slurm.conf:2}"}},
        CheckCase{"UnplacedNodesPerLineAtTheFirstDefinition",
                  {{"slurm.conf",
                    "NodeName=n[1-4]\nNodeName=m[1-2]\nNodeName=n[4-5]\n"
                    "PartitionName=a Nodes=n[1-2],m1\n"}},
                  {"slurm.conf:1 warning unplaced-node: nodes n[3-4] are in no partition "
                   "{nodes=n[3-4]}",
                   "slurm.conf:2 warning unplaced-node: node m2 is in no partition {nodes=m2}",
                   "slurm.conf:3 error duplicate-node: node n4 defined again (first at "
                   "slurm.conf:1) {nodes=n4 other=slurm.conf:1}",
                   "slurm.conf:3 warning unplaced-node: node n5 is in no partition {nodes=n5}"}},
        // slurm.conf(5): a blank Nodes= makes a partition with no resources on purpose.
        CheckCase{
            "EmptyPartitions",
            {{"slurm.conf",
              "NodeName=n1 Features=x\nNodeSet=none Nodes=\"\"\nPartitionName=blank Nodes=\"\"\n"
              "PartitionName=absent\nPartitionName=viaset Nodes=none\n"
              "PartitionName=p Nodes=n1\n"}},
            {"slurm.conf:4 warning empty-partition: partition absent has no Nodes= "
             "{partition=absent}",
             "slurm.conf:5 warning empty-partition: partition viaset has no nodes: "
             "Nodes=none names no defined node {partition=viaset}"}},
        CheckCase{
            "DefaultNodesAreNodes",
            {{"slurm.conf", "NodeName=n1\nPartitionName=DEFAULT Nodes=n1\nPartitionName=p\n"}},
            {}},
        CheckCase{"UnmatchedFeatures",
                  {{"slurm.conf",
                    "NodeName=DEFAULT Features=big\nNodeName=n1\nNodeName=n2 Features=gpu,fat\n"
                    "NodeSet=a Feature=big\nNodeSet=b Feature=fat\nNodeSet=c Feature=GPU\n"
                    "NodeSet=d Nodes=n1 Feature=none\nPartitionName=p Nodes=a,b,d\n"}},
                  {"slurm.conf:6 warning unmatched-feature: NodeSet c: no node has feature GPU "
                   "{nodeset=c feature=GPU}",
                   "slurm.conf:7 warning unmatched-feature: NodeSet d: no node has feature none "
                   "{nodeset=d feature=none}",
                   "slurm.conf:8 error node-exists: node exists: n1 {partition=p nodes=n1 "
                   "holder=p}"}},
        CheckCase{"FindingsInIncludedFilesNameTheirIncludes",
                  {{"slurm.conf", "NodeName=n1\nInclude inc/a.conf\nPartitionName=p Nodes=n1\n"},
                   {"inc/a.conf", "\nInclude b.conf\n"},
                   {"inc/b.conf", "NodeName=n2\nPartitionName=q Nodes=x1\n"}},
                  {"inc/b.conf:1<slurm.conf:2<inc/a.conf:2 warning unplaced-node: node n2 is in "
                   "no partition {nodes=n2}",
                   "inc/b.conf:2<slurm.conf:2<inc/a.conf:2 error undefined-node: partition q "
                   "names undefined node x1 {partition=q nodes=x1}",
                   "inc/b.conf:2<slurm.conf:2<inc/a.conf:2 warning empty-partition: partition q "
                   "has no nodes: Nodes=x1 names no defined node {partition=q}"}}));
// NOLINTEND(bugprone-suspicious-missing-comma)

// The node lines the other checks read: each NodeName line that defines nodes, as a set.
TEST(NodeLinesTest, EachDefiningLineWithItsSetAndPlace) {
  const testing::TempDir dir;
  dir.Write("slurm.conf", "NodeName=DEFAULT CPUs=2\nNodeName=n[1-3],m1\nInclude b.conf\n");
  dir.Write("b.conf", "NodeName=x[01-02]\n");
  const std::string conf = (dir.path() / "slurm.conf").string();
  layouts::SlurmConf read;
  ASSERT_EQ(layouts::ReadSlurmConfDeclared(conf, read), std::nullopt);
  const std::vector<NodeLine> lines = NodeLines(read);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].hostlist, "n[1-3],m1");
  EXPECT_EQ(lines[0].nodes.Fold(), "m1,n[1-3]");
  EXPECT_EQ(lines[0].where, (text::Place{conf, 2}));
  EXPECT_TRUE(lines[0].includedFrom.empty());
  EXPECT_EQ(lines[1].nodes.Fold(), "x[01-02]");
  EXPECT_EQ(lines[1].where, (text::Place{(dir.path() / "b.conf").string(), 1}));
  EXPECT_EQ(lines[1].includedFrom, (std::vector<text::Place>{{conf, 3}}));
}

}  // namespace
}  // namespace nodepart::checks
