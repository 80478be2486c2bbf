// SPDX-License-Identifier: MIT
#include "topology_conf.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config_reader_cases.hpp"

namespace nodepart::layouts {
namespace {

using testing::ReadCase;

// The switches as one line: "NAME@FILE:LINE<INCLUDE...{nodes=SET switches=A,B speed=S}", the
// Include lines outermost first, separated by spaces.
std::string Show(const Topology& topology) {
  std::string shown;
  for (const Switch& s : topology.switches) {
    if (!shown.empty()) shown += ' ';
    shown += s.name + "@" + text::PlaceText(s.where);
    for (const text::Place& from : s.includedFrom) shown += "<" + text::PlaceText(from);
    shown += '{';
    if (s.nodes) shown += "nodes=" + s.nodeSet.Fold();
    if (s.switches) {
      shown += s.nodes ? " switches=" : "switches=";
      for (std::size_t i = 0; i < s.children.size(); ++i) {
        shown += (i > 0 ? "," : "") + s.children[i];
      }
    }
    if (s.linkSpeed) shown += " speed=" + *s.linkSpeed;
    shown += '}';
  }
  return shown;
}

// topology.conf's reader: it replaces the topology there was, naming the file read.
struct TopologyConfReader {
  using Output = Topology;
  static constexpr const char* kFile = "topology.conf";

  static Output Earlier() {
    Topology earlier{"earlier", {Switch{}}};
    earlier.switches.front().name = "s0";
    return earlier;
  }
  static constexpr auto kRead = &ReadTopologyConf;
  static constexpr auto kReadText = &ReadTopologyConfText;

  static void KeepWhatWasRead(Output& out, const std::string& path) { EXPECT_EQ(out.file, path); }
};

class ReadTopologyConfTest : public testing::ReadCaseTest<TopologyConfReader, Show> {};

TEST_P(ReadTopologyConfTest, ReadsAsSlurmDoes) { ReadTheCase(); }

// topology.conf(5): SwitchName= with Nodes= (a hostlist), Switches= (a hostlist of switch names)
// and LinkSpeed=; keys in any case; the block plugin's BlockName=/BlockSizes= lines.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadTopologyConfTest,
    ::testing::Values(
        ReadCase{"LeavesAndASpineInFileOrder",
                 {{"topology.conf",
                   "# a two-level tree\nSwitchName=s1 Nodes=tux[0-3] LinkSpeed=100\n"
                   "SwitchName=s2 Nodes=tux[4-7]\nSwitchName=spine Switches=s[1-2]\n"}},
                 "s1@topology.conf:2{nodes=tux[0-3] speed=100} s2@topology.conf:3{nodes=tux[4-7]} "
                 "spine@topology.conf:4{switches=s1,s2}"},
        ReadCase{"KeysInAnyCaseQuotesAndContinuations",
                 {{"topology.conf", "switchname=s1 NODES=\"n[1-2]\" \\\n  linkspeed = 10\n"}},
                 "s1@topology.conf:1{nodes=n[1-2] speed=10}"},
        ReadCase{"SwitchesInWrittenOrderRepeatsKept",
                 {{"topology.conf", "SwitchName=top Switches=b,a[1-2],b\n"}},
                 "top@topology.conf:1{switches=b,a1,a2,b}"},
        ReadCase{"TheLastOfAKeyGivenTwice",
                 {{"topology.conf", "SwitchName=s1 Nodes=n1 Nodes=n2\n"}},
                 "s1@topology.conf:1{nodes=n2}"},
        ReadCase{"ANameIsNoHostlist",
                 {{"topology.conf", "SwitchName=s[1-2] Nodes=n1\n"}},
                 "s[1-2]@topology.conf:1{nodes=n1}"},
        ReadCase{"BothNodesAndSwitchesAreRead",
                 {{"topology.conf", "SwitchName=s1 Nodes=n1 Switches=s2\n"}},
                 "s1@topology.conf:1{nodes=n1 switches=s2}"},
        ReadCase{"AnEmptyValueIsAnEmptyList",
                 {{"topology.conf", "SwitchName=s1 Nodes=\"\"\n"}},
                 "s1@topology.conf:1{nodes=}"},
        ReadCase{"BlockLinesArePassedOver",
                 {{"topology.conf", "BlockName=b1 Nodes=n[1-4]\nBlockSizes=4,8\nSwitchName=s1\n"}},
                 "s1@topology.conf:3{}"},
        ReadCase{"NoSwitch", {{"topology.conf", "# nothing\n\n"}}, ""},
        ReadCase{"IncludesInPlaceWithTheirChain",
                 {{"topology.conf",
                   "SwitchName=s1 Nodes=n1\nInclude leaves.conf\nSwitchName=top Switches=s[1-3]\n"},
                  {"leaves.conf", "SwitchName=s2 Nodes=n2\nInclude sub/more.conf\n"},
                  {"sub/more.conf", "SwitchName=s3 Nodes=n3\n"}},
                 "s1@topology.conf:1{nodes=n1} s2@leaves.conf:1<topology.conf:2{nodes=n2} "
                 "s3@sub/more.conf:1<topology.conf:2<leaves.conf:2{nodes=n3} "
                 "top@topology.conf:3{switches=s1,s2,s3}"}),
    testing::ReadCaseName);

// slurmctld refuses each of these (a parse error or a fatal hostlist), at the line at fault.
INSTANTIATE_TEST_SUITE_P(
    Errors, ReadTopologyConfTest,
    ::testing::Values(
        ReadCase{"UnknownKeyword",
                 {{"topology.conf", "SwitchName=s1\nPartitionName=p Nodes=n1\n"}},
                 "topology.conf:2: unknown keyword: PartitionName"},
        ReadCase{"UnknownKeyOnASwitchLine",
                 {{"topology.conf", "SwitchName=s1 Nodes=n1 Speed=10\n"}},
                 "topology.conf:1: unknown key on a SwitchName line: Speed"},
        ReadCase{"WordThatIsNoPair",
                 {{"topology.conf", "SwitchName=s1 Nodes=n1 garbage\n"}},
                 "topology.conf:1: malformed word (expected KEY=VALUE): garbage"},
        ReadCase{"UnterminatedQuote",
                 {{"topology.conf", "\nSwitchName=s1 Nodes=\"n1 n2\n"}},
                 "topology.conf:2: unterminated quote in Nodes="},
        ReadCase{
            "MalformedNodes",
            {{"topology.conf", "SwitchName=s1 Nodes=n[1-2\n"}},
            "topology.conf:1: Nodes=n[1-2: unbalanced bracket: '[' is never closed at offset 1"},
        ReadCase{
            "MalformedSwitches",
            {{"topology.conf", "SwitchName=s1 Nodes=n1\nSwitchName=t Switches=s[3-1]\n"}},
            "topology.conf:2: Switches=s[3-1]: reversed range: start is after end at offset 2"},
        ReadCase{"SetOperatorsAreNoHostlist",
                 {{"topology.conf", "SwitchName=s1 Nodes=n[1-3]!n2\n"}},
                 "topology.conf:1: Nodes=n[1-3]!n2: set operator in an expression expanded in "
                 "order at offset 6"},
        ReadCase{"NamesPastTheLimitInAll",
                 {{"topology.conf", "SwitchName=s1 Nodes=n[1-3]\nSwitchName=s2 Nodes=m[1-3]\n"}},
                 "topology.conf:2: more names than the limit of 5 in the switches' Nodes= and "
                 "Switches=",
                 5},
        ReadCase{"ErrorInAnIncludedFile",
                 {{"topology.conf", "SwitchName=s1\nInclude leaves.conf\n"},
                  {"leaves.conf", "SwitchName=s2\nBogus=1\n"}},
                 "leaves.conf:2: unknown keyword: Bogus"},
        ReadCase{"MissingInclude",
                 {{"topology.conf", "Include nowhere.conf\n"}, {"other", ""}},
                 "topology.conf:1: Include nowhere.conf: No such file or directory"},
        ReadCase{"IncludeCycle",
                 {{"topology.conf", "Include a.conf\n"}, {"a.conf", "Include topology.conf\n"}},
                 "a.conf:1: Include topology.conf: Include cycle: the file is already being read"}),
    testing::ReadCaseName);

TEST(ReadTopologyConfFileTest, ErrorsCarryTheirCause) {
  Topology topology;
  const std::optional<errors::Error> own =
      ReadTopologyConfText("Bogus=1\n", "topology.conf", topology);
  ASSERT_TRUE(own.has_value());
  EXPECT_TRUE(own->HasCause(ErrBadTopologyConf));
  const std::optional<errors::Error> hostlist =
      ReadTopologyConfText("SwitchName=s Nodes=n[1-\n", "topology.conf", topology);
  ASSERT_TRUE(hostlist.has_value());
  EXPECT_FALSE(hostlist->HasCause(ErrBadTopologyConf));
  const std::optional<errors::Error> missing =
      ReadTopologyConf("/nonexistent/topology.conf", topology);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->text(), "/nonexistent/topology.conf: No such file or directory");
}

}  // namespace
}  // namespace nodepart::layouts
