// SPDX-License-Identifier: MIT
#include "topology_checks.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "../nodesets/expression.hpp"
#include "check_fixtures.hpp"

namespace nodepart::checks {
namespace {

struct TopologyCase {
  const char* name;
  std::string topology;                // topology.conf's text
  std::vector<std::string> nodeLines;  // the NodeName= values of slurm.conf, a line each
  std::vector<std::string> expected;   // the findings shown, in order
};

void PrintTo(const TopologyCase& c, std::ostream* os) { *os << c.name; }

class CheckTopologyTest : public ::testing::TestWithParam<TopologyCase> {};

TEST_P(CheckTopologyTest, FindsWhatTheTreePluginRefusesOrWarnsAbout) {
  layouts::Topology topology;
  ASSERT_FALSE(layouts::ReadTopologyConfText(GetParam().topology, "topology.conf", topology));
  const std::vector<NodeLine> lines = testing::NodeLines(GetParam().nodeLines);
  std::vector<Finding> findings{testing::kEarlierFinding};
  CheckTopology(topology, lines, findings);
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings.front(), testing::kEarlierFinding);
  findings.erase(findings.begin());
  EXPECT_EQ(testing::Show(findings), GetParam().expected);
}

const std::string kLongName(kMaxSwitchName + 1, 's');
const std::string kLongestName(kMaxSwitchName, 's');

// The rules are topology.conf(5)'s and those of Slurm's topology/tree plugin
// (src/plugins/topology/tree/switch_record.c): every node on a leaf switch, a switch with nodes
// or child switches (not both), each child switch defined, no loop, each switch defined once.
INSTANTIATE_TEST_SUITE_P(
    Rules, CheckTopologyTest,
    ::testing::Values(
        TopologyCase{"ATreeOverEveryNode",
                     "SwitchName=s1 Nodes=n[1-2]\nSwitchName=s2 Nodes=n[3-4]\n"
                     "SwitchName=top Switches=s[1-2]\nSwitchName=empty\n",
                     {"n[1-3]", "n4"},
                     {}},
        TopologyCase{"UnknownSwitchNode",
                     "SwitchName=s1 Nodes=n[1-3],m1\nSwitchName=s2 Nodes=n[1-2]\n",
                     {"n[1-2]"},
                     {"warning unknown-switch-node topology.conf:1 switch=s1 nodes=m1,n3: switch "
                      "s1 names nodes that no NodeName defines: m1,n3",
                      "warning multihomed-node topology.conf:2 switch=s2 nodes=n[1-2]: nodes "
                      "n[1-2] of switch s2 are on an earlier leaf switch too"}},
        TopologyCase{"UntopologizedNodesOneFindingPerNodeLine",
                     "SwitchName=s1 Nodes=n[1-3]\nSwitchName=top Switches=s1\n",
                     {"n[1-2]", "n[3-5]", "m1"},
                     {"warning untopologized-node slurm.conf:2 nodes=n[4-5]: nodes n[4-5] are "
                      "under no leaf switch",
                      "warning untopologized-node slurm.conf:3 nodes=m1: node m1 is under no "
                      "leaf switch"}},
        TopologyCase{"NodesOfASpineAreNoLeaf",
                     "SwitchName=top Switches=s1\nSwitchName=s1\n",
                     {"n1"},
                     {"warning untopologized-node slurm.conf:1 nodes=n1: node n1 is under no "
                      "leaf switch"}},
        TopologyCase{"UnknownSwitch",
                     "SwitchName=s1 Nodes=n1\nSwitchName=top Switches=s[1-3],x,s3\n",
                     {"n1"},
                     {"error unknown-switch topology.conf:2 switch=top switches=s[2-3],x: switch "
                      "top names switches that no SwitchName defines: s[2-3],x"}},
        TopologyCase{"SwitchLoop",
                     "SwitchName=a Switches=b\nSwitchName=b Switches=c\nSwitchName=c Switches=a\n"
                     "SwitchName=leaf Nodes=n1\nSwitchName=top Switches=leaf,a\n",
                     {"n1"},
                     {"error switch-loop topology.conf:1 switch=a switches=a,b,c: switches in a "
                      "loop through Switches=: a -> b -> c -> a"}},
        TopologyCase{"ASwitchItsOwnChild",
                     "SwitchName=a Switches=a,a\nSwitchName=l Nodes=n1\n",
                     {"n1"},
                     {"error switch-loop topology.conf:1 switch=a switches=a: switches in a loop "
                      "through Switches=: a -> a"}},
        TopologyCase{"TwoLoops",
                     "SwitchName=a Switches=b,c\nSwitchName=b Switches=a\nSwitchName=c "
                     "Switches=a\nSwitchName=l Nodes=n1\n",
                     {"n1"},
                     {"error switch-loop topology.conf:1 switch=a switches=a,b: switches in a "
                      "loop through Switches=: a -> b -> a",
                      "error switch-loop topology.conf:1 switch=a switches=a,c: switches in a "
                      "loop through Switches=: a -> c -> a"}},
        TopologyCase{"ADiamondIsNoLoop",
                     "SwitchName=l1 Nodes=n1\nSwitchName=a Switches=l1\nSwitchName=b "
                     "Switches=l1\nSwitchName=top Switches=a,b\n",
                     {"n1"},
                     {}},
        TopologyCase{"DuplicateSwitch",
                     "SwitchName=s1 Nodes=n1\nSwitchName=s2 Nodes=n2\nSwitchName=s1 Nodes=n3\n",
                     {"n[1-3]"},
                     {"error duplicate-switch topology.conf:3 switch=s1 other=topology.conf:1: "
                      "switch s1 defined twice",
                      "warning untopologized-node slurm.conf:1 nodes=n3: node n3 is under no "
                      "leaf switch"}},
        // Switch by switch in file order: a switch's unknown children before the findings of
        // the lines below it.
        TopologyCase{"FindingsSwitchBySwitch",
                     "SwitchName=top Switches=s1,x\nSwitchName=s1 Nodes=n1,m1\n"
                     "SwitchName=s1 Nodes=n2\n",
                     {"n[1-2]"},
                     {"error unknown-switch topology.conf:1 switch=top switches=x: switch top "
                      "names switches that no SwitchName defines: x",
                      "warning unknown-switch-node topology.conf:2 switch=s1 nodes=m1: switch s1 "
                      "names nodes that no NodeName defines: m1",
                      "error duplicate-switch topology.conf:3 switch=s1 other=topology.conf:2: "
                      "switch s1 defined twice",
                      "warning untopologized-node slurm.conf:1 nodes=n2: node n2 is under no "
                      "leaf switch"}},
        // _parse_switches drops the line; its nodes are on no switch and a parent naming it
        // names no switch.
        TopologyCase{"BothNodesAndSwitches",
                     "SwitchName=s1 Nodes=n1 Switches=s2\nSwitchName=s2 Nodes=n2\n"
                     "SwitchName=top Switches=s[1-2]\n",
                     {"n[1-2]"},
                     {"error bad-switch topology.conf:1 switch=s1: switch s1 has both Nodes= and "
                      "Switches=",
                      "error unknown-switch topology.conf:3 switch=top switches=s1: switch top "
                      "names switches that no SwitchName defines: s1",
                      "warning untopologized-node slurm.conf:1 nodes=n1: node n1 is under no "
                      "leaf switch"}},
        TopologyCase{
            "NameLongerThanHostNameMax",
            "SwitchName=" + kLongName + " Nodes=n1\nSwitchName=" + kLongestName + " Nodes=n1\n",
            {"n1"},
            {"error bad-switch topology.conf:1 switch=" + kLongName +
             ": switch name longer than 64 bytes: " + kLongName}},
        TopologyCase{"NoSwitch",
                     "BlockName=b1 Nodes=n1\n",
                     {"n1"},
                     {"error no-switch topology.conf: no switch defined"}},
        TopologyCase{"NoSwitchKept",
                     "SwitchName=s1 Nodes=n1 Switches=s1\n",
                     {"n1"},
                     {"error no-switch topology.conf: no switch defined",
                      "error bad-switch topology.conf:1 switch=s1: switch s1 has both Nodes= and "
                      "Switches="}}),
    [](const ::testing::TestParamInfo<TopologyCase>& info) { return info.param.name; });

// A finding names the Include lines that lead to the switch or the NodeName line at fault.
TEST(CheckTopologyPlacesTest, FindingsCarryTheIncludeChain) {
  layouts::Topology topology{"topology.conf", {}};
  layouts::Switch leaf;
  leaf.name = "s1";
  leaf.nodes = "n[1-2]";
  ASSERT_FALSE(nodesets::Parse("n[1-2]", leaf.nodeSet));
  leaf.where = text::Place{"leaves.conf", 4};
  leaf.includedFrom = {text::Place{"topology.conf", 2}};
  topology.switches.push_back(leaf);
  std::vector<NodeLine> lines = testing::NodeLines({"n1", "n3"});
  lines[1].includedFrom = {text::Place{"slurm.conf", 7}};

  std::vector<Finding> findings;
  CheckTopology(topology, lines, findings);
  ASSERT_EQ(findings.size(), 2U);
  EXPECT_EQ(findings[0].code, kUnknownSwitchNode);
  EXPECT_EQ(findings[0].where, leaf.where);
  EXPECT_EQ(findings[0].includedFrom, leaf.includedFrom);
  EXPECT_EQ(findings[1].code, kUntopologizedNode);
  EXPECT_EQ(findings[1].where, lines[1].where);
  EXPECT_EQ(findings[1].includedFrom, lines[1].includedFrom);
}

}  // namespace
}  // namespace nodepart::checks
