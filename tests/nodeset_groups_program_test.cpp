// SPDX-License-Identifier: MIT
// End-to-end: node groups in the built nodepart-nodeset, read from group configurations written
// to a temporary directory: --groupsources, -l/-ll/-lll (with and without sets), -L, -r, -a, -G,
// -s, group references in the sets, the search places of groups.conf, and the failures.
//
// Every expected output of a successful case is what ClusterShell's nodeset 1.9.1 printed for
// the same files and command line (`nodeset --groupsconf DIR/groups.conf ...`). A failing case
// expects nodeset's exit status, nothing on standard output (nodeset may have printed part of
// its output before it failed) and one line of ours on standard error.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nodepart/text/files.hpp>

#include "hostile_files.hpp"
#include "program_outcome.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace {

using nodepart::testing::ExpectOutcome;
using nodepart::testing::Outcome;
using nodepart::testing::RunProgram;
using nodepart::testing::StandardInput;
using nodepart::testing::Status;
using nodepart::testing::TempDir;

const std::string kProgram = NODEPART_NODESET;
constexpr std::string_view kCommand = "nodepart-nodeset";

// Sources of every kind: external commands (upcalls) with and without list, all and reverse, a
// section naming two sources, a source of confdir, YAML sources of autodir with groups naming
// groups, and groups naming each other.
constexpr const char* kGroupsConf = R"([Main]
default: local
confdir: $CFGDIR/conf.d
autodir: $CFGDIR/groups.d

[local]
map: sed -n 's/^$GROUP:\(.*\)/\1/p' $CFGDIR/local.cfg
list: sed -n 's/^\([0-9A-Za-z_-]*\):.*/\1/p' $CFGDIR/local.cfg
all: sed -n 's/^all:\(.*\)/\1/p' $CFGDIR/local.cfg

[num,num2]
map: echo n[1-$GROUP]
list: echo 10 2 3

[nolist]
map: echo m[1-2]
)";

constexpr const char* kLocalCfg = R"(compute: n[1-8]
gpu: n[7-10]
login: l[1-2]
all: n[1-10],l[1-2]
)";

constexpr const char* kRevConf = R"([rev]
map: case $GROUP in a) echo x[1-4];; b) echo x[3-6];; esac
list: echo b a
reverse: case $NODE in x[12]) echo a;; x[34]) echo a b;; x[56]) echo b;; esac
)";

constexpr const char* kRacksYaml = R"(yml:
  rack1: 'r1n[1-4]'
  rack2: 'r2n[1-4]'
  rack10: 'r10n[1-2]'
  racks: '@rack1,@rack2'
  odd: 'r1n[1,3],r2n[1,3]'
  empty: ''
)";

constexpr const char* kCycleYaml = R"(cyc:
  loop: '@loop'
  a: '@b'
  b: 'c1,@a'
)";

// A source whose upcalls fail, the default of its configuration.
constexpr const char* kFailingConf = R"([Main]
default: fail

[fail]
map: exit 3
list: echo g1
all: exit 4
)";

// The configurations of the cases, written to a fresh directory for each test.
// The files go to `under` in the directory.
class Configurations {
 public:
  explicit Configurations(std::string under = "") : under_(std::move(under)) {
    dir_.Write(under_ + "groups.conf", kGroupsConf);
    dir_.Write(under_ + "local.cfg", kLocalCfg);
    dir_.Write(under_ + "conf.d/rev.conf", kRevConf);
    dir_.Write(under_ + "groups.d/racks.yaml", kRacksYaml);
    dir_.Write(under_ + "groups.d/cycle.yaml", kCycleYaml);
    dir_.Write(under_ + "failing/groups.conf", kFailingConf);
  }

  // The path of a file of the configurations, or of the directory holding them for "".
  [[nodiscard]] std::string Path(const std::string& name) const {
    return (dir_.path() / (under_ + name)).lexically_normal().string();
  }
  [[nodiscard]] std::string Root() const { return dir_.path().string(); }

 private:
  TempDir dir_;
  std::string under_;
};

// The environment of every run: no home, so that no configuration of the user is read.
std::vector<std::string> Environment(std::vector<std::string> more = {}) {
  std::vector<std::string> env{"LC_ALL=C", "PATH=/usr/bin:/bin", "HOME=/nonexistent"};
  for (std::string& e : more) env.push_back(std::move(e));
  return env;
}

Outcome RunCommand(std::vector<std::string> args, const std::string& input = "",
                   std::vector<std::string> env = Environment()) {
  return RunProgram(kProgram, {.env = std::move(env), .args = std::move(args), .prepare = [input] {
                                 StandardInput(input);
                               }});
}

struct Case {
  const char* name;
  const char* conf;  // the configuration given with --groupsconf, relative to the directory
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string out;
  std::string err;  // exactly, or for a failure: what its one line must contain
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class GroupCommandTest : public ::testing::TestWithParam<Case> {};

TEST_P(GroupCommandTest, PrintsWhatNodesetPrints) {
  const Case& c = GetParam();
  const Configurations conf;
  std::vector<std::string> args{"--groupsconf", conf.Path(c.conf)};
  args.insert(args.end(), c.args.begin(), c.args.end());
  ExpectOutcome(kCommand, RunCommand(std::move(args), c.input), c.status, c.out, c.err);
}

// The same command line through ClusterShell's nodeset, where it is installed: the same status,
// and for a success the same standard output (its warnings are its own).
TEST_P(GroupCommandTest, IsWhatNodesetPrints) {
  static const std::string kNodeset = "/usr/bin/nodeset";
  if (!std::filesystem::exists(kNodeset)) GTEST_SKIP() << "no " << kNodeset;
  const Case& c = GetParam();
  const Configurations conf;
  std::vector<std::string> args{"--groupsconf", conf.Path(c.conf)};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome run = RunProgram(
      kNodeset,
      {.env = Environment(), .args = std::move(args), .prepare = [&c] { StandardInput(c.input); }});
  EXPECT_EQ(Status(run), c.status) << run.err;
  if (c.status == 0) {
    EXPECT_EQ(run.out, c.out);
  }
}

constexpr const char* kGood = "groups.conf";
constexpr const char* kFailing = "failing/groups.conf";
constexpr const char* kMissing = "missing/groups.conf";

const std::string kNoListWarning =
    "nodepart-nodeset: warning: group source \"nolist\" cannot list its groups\n";

const std::string kAllSources = R"(@all
@compute
@gpu
@login
@rev:a
@rev:b
@cyc:a
@cyc:b
@cyc:loop
@yml:empty
@yml:odd
@yml:rack1
@yml:rack2
@yml:rack10
@yml:racks
@num:2
@num:3
@num:10
@num2:2
@num2:3
@num2:10
)";

INSTANTIATE_TEST_SUITE_P(
    Sources, GroupCommandTest,
    ::testing::Values(
        // The default first, then the sources in the order read: confdir, autodir, groups.conf.
        Case{"ListSources",
             kGood,
             {"--groupsources"},
             "",
             0,
             "local (default)\nrev\ncyc\nyml\nnum\nnum2\nnolist\n",
             ""},
        Case{"ListSourcesQuietly",
             kGood,
             {"-q", "--list-sources"},
             "",
             0,
             "local\nrev\ncyc\nyml\nnum\nnum2\nnolist\n",
             ""},
        Case{"ListSourcesWithAnotherDefault",
             kGood,
             {"-s", "yml", "--groupsources"},
             "",
             0,
             "yml (default)\nrev\ncyc\nlocal\nnum\nnum2\nnolist\n",
             ""},
        Case{"ListSourcesOfNoConfiguration", kMissing, {"--groupsources"}, "", 0, "", ""},
        Case{"UnknownSource", kGood, {"-s", "nope", "-f", "n1"}, "", 1, "", "nope"},
        Case{"UnknownSourceListingSources",
             kGood,
             {"-s", "nope", "--groupsources"},
             "",
             1,
             "",
             "nope"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Lists, GroupCommandTest,
    ::testing::Values(
        Case{"List", kGood, {"-l"}, "", 0, "@all\n@compute\n@gpu\n@login\n", ""},
        Case{"ListWithNodes",
             kGood,
             {"-ll"},
             "",
             0,
             "@all l[1-2],n[1-10]\n@compute n[1-8]\n@gpu n[7-10]\n@login l[1-2]\n",
             ""},
        Case{"ListWithCounts",
             kGood,
             {"--list", "--list", "--list"},
             "",
             0,
             "@all l[1-2],n[1-10] 12\n@compute n[1-8] 8\n@gpu n[7-10] 4\n@login l[1-2] 2\n",
             ""},
        // Group names in the order of their set (rack10 after rack2), an empty group's line
        // keeping its space.
        Case{"ListOfAnotherSource",
             kGood,
             {"-s", "yml", "-lll"},
             "",
             0,
             "@yml:empty  0\n@yml:odd r[1-2]n[1,3] 4\n@yml:rack1 r1n[1-4] 4\n"
             "@yml:rack2 r2n[1-4] 4\n@yml:rack10 r10n[1-2] 2\n@yml:racks r[1-2]n[1-4] 8\n",
             ""},
        Case{"ListWithoutPrefix",
             kGood,
             {"-G", "-s", "yml", "-l"},
             "",
             0,
             "@empty\n@odd\n@rack1\n@rack2\n@rack10\n@racks\n",
             ""},
        Case{"ListOfUpcalls",
             kGood,
             {"-s", "num", "-ll"},
             "",
             0,
             "@num:2 n[1-2]\n@num:3 n[1-3]\n@num:10 n[1-10]\n",
             ""},
        Case{"ListWithoutListUpcall", kGood, {"-s", "nolist", "-l"}, "", 1, "", "nolist"},
        Case{"ListOfNoConfiguration", kMissing, {"-l"}, "", 1, "", "default"},
        Case{"ListOfAFailingSource", kFailing, {"-l"}, "", 0, "@g1\n", ""},
        Case{"ListOfAFailingSourceWithNodes", kFailing, {"-ll"}, "", 1, "", "fail"},
        // With sets: the groups that intersect them, by name as text (@num:10 before @num:2),
        // the nodes they share and the counts.
        Case{"GroupsOfASet",
             kGood,
             {"-lll", "n[7-8]", "-x", "n8"},
             "",
             0,
             "@all n7 1/12\n@compute n7 1/8\n@gpu n7 1/4\n",
             ""},
        Case{"GroupsOfASetByNameAsText",
             kGood,
             {"-s", "num", "-lll", "n[1-3]"},
             "",
             0,
             "@num:10 n[1-3] 3/10\n@num:2 n[1-2] 2/2\n@num:3 n[1-3] 3/3\n",
             ""},
        Case{"GroupsOfASetInGroupsNamingGroups",
             kGood,
             {"-s", "yml", "-ll", "r1n1", "r10n1"},
             "",
             0,
             "@yml:odd r1n1\n@yml:rack1 r1n1\n@yml:rack10 r10n1\n@yml:racks r1n1\n",
             ""},
        Case{"GroupsOfASetWithoutPrefix",
             kGood,
             {"-G", "-s", "yml", "-l", "r10n1"},
             "",
             0,
             "@rack10\n",
             ""},
        Case{"GroupsOfASetByReverseUpcall",
             kGood,
             {"-s", "rev", "-lll", "x[3-4]"},
             "",
             0,
             "@rev:a x[3-4] 2/4\n@rev:b x[3-4] 2/4\n",
             ""},
        Case{"GroupsOfASetInNoGroup", kGood, {"-s", "rev", "-l", "x9"}, "", 0, "", ""},
        Case{"GroupsOfAllNodes", kGood, {"-a", "-l"}, "", 0, "@all\n@compute\n@gpu\n@login\n", ""},
        // An empty set given lists the groups, as no set does; standard input is read for "-"
        // only.
        Case{"GroupsOfAnEmptySet", kGood, {"-l", ""}, "", 0, "@all\n@compute\n@gpu\n@login\n", ""},
        Case{"ListDoesNotReadStandardInput",
             kGood,
             {"-l"},
             "n7\n",
             0,
             "@all\n@compute\n@gpu\n@login\n",
             ""},
        Case{"GroupsOfStandardInput",
             kGood,
             {"-ll", "-"},
             "n[7-8]\n",
             0,
             "@all n[7-8]\n@compute n[7-8]\n@gpu n[7-8]\n",
             ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    ListAll, GroupCommandTest,
    ::testing::Values(
        // The default source without its prefix; a source that cannot list is a warning.
        Case{"ListAll", kGood, {"-L"}, "", 0, kAllSources, kNoListWarning},
        Case{"ListAllFromAnotherSource",
             kGood,
             {"-s", "yml", "-L"},
             "",
             0,
             "@yml:empty\n@yml:odd\n@yml:rack1\n@yml:rack2\n@yml:rack10\n@yml:racks\n@rev:a\n"
             "@rev:b\n@cyc:a\n@cyc:b\n@cyc:loop\n@local:all\n@local:compute\n@local:gpu\n"
             "@local:login\n@num:2\n@num:3\n@num:10\n@num2:2\n@num2:3\n@num2:10\n",
             kNoListWarning},
        Case{"ListAllWithoutPrefix",
             kGood,
             {"-G", "-L"},
             "",
             0,
             "@all\n@compute\n@gpu\n@login\n@a\n@b\n@a\n@b\n@loop\n@empty\n@odd\n@rack1\n"
             "@rack2\n@rack10\n@racks\n@2\n@3\n@10\n@2\n@3\n@10\n",
             kNoListWarning},
        // Without prefixes the nodes are those of the names as printed, read in the default
        // source: another source's group shows the default's group of that name.
        Case{"ListAllWithoutPrefixWithNodes",
             kGood,
             {"-G", "-LLL"},
             "",
             0,
             "@all l[1-2],n[1-10] 12\n@compute n[1-8] 8\n@gpu n[7-10] 4\n@login l[1-2] 2\n@a  0\n"
             "@b  0\n@a  0\n@b  0\n@loop  0\n@empty  0\n@odd  0\n@rack1  0\n@rack2  0\n"
             "@rack10  0\n@racks  0\n@2  0\n@3  0\n@10  0\n@2  0\n@3  0\n@10  0\n",
             kNoListWarning},
        Case{"ListAllGroupsOfASet",
             kGood,
             {"-LL", "n1", "x3", "r10n1"},
             "",
             0,
             "@all n1\n@compute n1\n@rev:a x3\n@rev:b x3\n@yml:rack10 r10n1\n@num:10 n1\n"
             "@num:2 n1\n@num:3 n1\n@num2:10 n1\n@num2:2 n1\n@num2:3 n1\n",
             ""},
        Case{"ListAllOfNoConfiguration", kMissing, {"-L"}, "", 0, "", ""},
        // A group in a cycle, met when its nodes are shown.
        Case{"ListAllMeetsACycle", kGood, {"-LL"}, "", 1, "", "cyc"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Regroup, GroupCommandTest,
    ::testing::Values(
        Case{"Regroup", kGood, {"-r", "n[1-10]"}, "", 0, "@compute,n[9-10]\n", ""},
        Case{"RegroupKeepsTheRestFolded",
             kGood,
             {"-r", "n[1-10],l1"},
             "",
             0,
             "@compute,l1,n[9-10]\n",
             ""},
        Case{"RegroupWithTwoGroups",
             kGood,
             {"-r", "l[1-2],n[1-9]"},
             "",
             0,
             "@compute,@login,n9\n",
             ""},
        // The largest full group first, then by name; the group names folded as names are.
        Case{"RegroupLargestFirst",
             kGood,
             {"-s", "yml", "-r", "r1n[1-4],r2n[1-4],r10n[1-2]"},
             "",
             0,
             "@yml:rack10,@yml:racks\n",
             ""},
        Case{"RegroupFoldsGroupNames",
             kGood,
             {"-s", "yml", "-r", "r1n[1-4],r10n[1-2]"},
             "",
             0,
             "@yml:rack[1,10]\n",
             ""},
        Case{"RegroupWithoutPrefix",
             kGood,
             {"-G", "-s", "yml", "-r", "r1n[1-4],r10n[1-2]"},
             "",
             0,
             "@rack[1,10]\n",
             ""},
        Case{"RegroupByNameAmongEqualSizes",
             kGood,
             {"-s", "yml", "-r", "r1n[1-4],r2n[1,3]"},
             "",
             0,
             "@yml:odd,r1n[2,4]\n",
             ""},
        Case{"RegroupWithNoFullGroup",
             kGood,
             {"-s", "yml", "-r", "r1n[1-3]"},
             "",
             0,
             "r1n[1-3]\n",
             ""},
        Case{"RegroupOfTheEmptySet", kGood, {"-s", "yml", "-r", ""}, "", 0, "\n", ""},
        Case{"RegroupByReverseUpcall",
             kGood,
             {"-s", "rev", "-r", "x[1-6]"},
             "",
             0,
             "@rev:a,x[5-6]\n",
             ""},
        Case{"RegroupOfUpcalls", kGood, {"-s", "num", "-r", "n[1-10]"}, "", 0, "@num:10\n", ""},
        Case{"RegroupOfUpcallsWithoutPrefix",
             kGood,
             {"-G", "-s", "num", "-r", "n[1-3],x1"},
             "",
             0,
             "@3,x1\n",
             ""},
        Case{"RegroupAllNodes", kGood, {"-r", "-a"}, "", 0, "@all\n", ""},
        Case{"RegroupStandardInput", kGood, {"-r"}, "n[7-8]\n", 0, "n[7-8]\n", ""},
        Case{"RegroupWithoutListOrReverse", kGood, {"-s", "nolist", "-r", "m1"}, "", 0, "m1\n", ""},
        Case{"RegroupOfNoConfiguration", kMissing, {"-r", "n1"}, "", 1, "", "default"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// -r is shaped as -f is: --autostep in the nodes outside the groups, -I, --split, -O.
INSTANTIATE_TEST_SUITE_P(
    ShapedRegroup, GroupCommandTest,
    ::testing::Values(
        Case{"RegroupWithAutostep",
             kGood,
             {"-r", "--autostep", "3", "n[1,3,5,7,9,20-30]", "l[1-2]"},
             "",
             0,
             "@login,n[1-9/2,20-30]\n",
             ""},
        Case{"RegroupWithoutGroupWithAutostep",
             kGood,
             {"-r", "--autostep", "auto", "n[1,3,5,7,9]"},
             "",
             0,
             "n[1-9/2]\n",
             ""},
        Case{"RegroupSplit",
             kGood,
             {"-r", "--split", "2", "n[1-10],l[1-2]"},
             "",
             0,
             "@login,n[1-4]\n@gpu,n[5-6]\n",
             ""},
        Case{"RegroupContiguous",
             kGood,
             {"-r", "--contiguous", "n[1-10],n[12-13]"},
             "",
             0,
             "@compute,n[9-10]\nn[12-13]\n",
             ""},
        Case{"RegroupSliced", kGood, {"-r", "-I", "0-7", "n[1-10]"}, "", 0, "@compute\n", ""},
        Case{"RegroupFormatted", kGood, {"-r", "-O", "x%sy", "n[1-8]"}, "", 0, "x@computey\n", ""},
        // Range sets have no groups; their source must still exist, and the groups can be
        // listed.
        Case{"ListWithRangeSets",
             kGood,
             {"-q", "-R", "-s", "yml", "-l"},
             "",
             0,
             "@yml:empty\n@yml:odd\n@yml:rack1\n@yml:rack2\n@yml:rack10\n@yml:racks\n",
             ""},
        Case{"UnknownSourceWithRangeSets",
             kGood,
             {"-R", "-s", "nope", "-f", "1-3"},
             "",
             1,
             "",
             "nope"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    AllNodes, GroupCommandTest,
    ::testing::Values(
        Case{"AllNodes", kGood, {"-a", "-f"}, "", 0, "l[1-2],n[1-10]\n", ""},
        Case{"AllNodesThenOperations",
             kGood,
             {"-a", "-e", "-x", "@compute"},
             "",
             0,
             "l1 l2 n9 n10\n",
             ""},
        // Without an all upcall: the union of the groups listed.
        Case{"AllNodesOfGroupFiles",
             kGood,
             {"-s", "yml", "-a", "-f"},
             "",
             0,
             "r[1-2]n[1-4],r10n[1-2]\n",
             ""},
        Case{"AllNodesOfUpcalls", kGood, {"-s", "num", "-a", "-f"}, "", 0, "n[1-10]\n", ""},
        Case{"AllNodesCounted", kGood, {"-s", "rev", "-a", "-c"}, "", 0, "6\n", ""},
        Case{"AllNodesWithoutListOrAll", kGood, {"-s", "nolist", "-a", "-f"}, "", 1, "", "nolist"},
        Case{"AllNodesOfAFailingUpcall", kFailing, {"-a", "-f"}, "", 1, "", "fail"},
        Case{"AllNodesOfNoConfiguration", kMissing, {"-a", "-f"}, "", 1, "", "default"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    References, GroupCommandTest,
    ::testing::Values(
        Case{"Expand", kGood, {"-e", "@gpu"}, "", 0, "n7 n8 n9 n10\n", ""},
        Case{"OperationsOnGroups",
             kGood,
             {"-f", "@yml:racks", "-x", "@yml:odd"},
             "",
             0,
             "r[1-2]n[2,4]\n",
             ""},
        Case{"OperatorsBetweenGroups", kGood, {"-f", "@compute^@gpu"}, "", 0, "n[1-6,9-10]\n", ""},
        Case{"AllOfTheDefault", kGood, {"-c", "@*"}, "", 0, "12\n", ""},
        Case{"AllOfASource", kGood, {"-f", "@yml:*"}, "", 0, "r[1-2]n[1-4],r10n[1-2]\n", ""},
        Case{"RangeOfGroups", kGood, {"-f", "@num:[2-3]"}, "", 0, "n[1-3]\n", ""},
        Case{"GroupNamesOfASource",
             kGood,
             {"-f", "@@yml"},
             "",
             0,
             "empty,odd,rack[1-2,10],racks\n",
             ""},
        Case{"Wildcard", kGood, {"-f", "n?"}, "", 0, "n[1-9]\n", ""},
        Case{"WildcardInAnotherSource",
             kGood,
             {"-s", "yml", "-f", "r1*"},
             "",
             0,
             "r1n[1-4],r10n[1-2]\n",
             ""},
        Case{"NoSuchGroup", kGood, {"-f", "@missing"}, "", 0, "\n", ""},
        Case{"NoSuchSource", kGood, {"-f", "@nope:x"}, "", 1, "", "nope"},
        Case{"GroupsInACycle", kGood, {"-s", "cyc", "-f", "@a"}, "", 1, "", "@a"},
        Case{"AFailingMap", kFailing, {"-f", "@g1"}, "", 1, "", "exit 3"},
        Case{"NamesWithoutConfiguration", kMissing, {"-f", "n1"}, "", 0, "n1\n", ""},
        Case{"GroupWithoutConfiguration", kMissing, {"-f", "@g"}, "", 1, "", "default"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Without --groupsconf, groups.conf is found where ClusterShell looks for it ($XDG_CONFIG_HOME/
// clustershell, then $CLUSTERSHELL_CFGDIR, which comes first), and its $CFGDIR is the directory
// it is in.
TEST(GroupConfigurationTest, FoundThroughTheEnvironment) {
  const Configurations conf("clustershell/");
  const std::string yml = "@yml:empty\n@yml:odd\n@yml:rack1\n@yml:rack2\n@yml:rack10\n@yml:racks\n";
  ExpectOutcome(
      kCommand,
      RunCommand({"-s", "yml", "-l"}, "", Environment({"XDG_CONFIG_HOME=" + conf.Root()})), 0, yml,
      "");
  ExpectOutcome(
      kCommand,
      RunCommand({"-s", "yml", "-l"}, "", Environment({"CLUSTERSHELL_CFGDIR=" + conf.Path("")})), 0,
      yml, "");
  // Both read, the later one's keys over the earlier one's, and $CFGDIR the later one's.
  ExpectOutcome(kCommand,
                RunCommand({"--groupsources"}, "",
                           Environment({"XDG_CONFIG_HOME=" + conf.Root(),
                                        "CLUSTERSHELL_CFGDIR=" + conf.Path("failing")})),
                0, "fail (default)\nlocal\nnum\nnum2\nnolist\n", "");
}

// -d traces each upcall as it runs, on standard error, in nodeset's words.
TEST(GroupConfigurationTest, DebugTracesTheUpcalls) {
  const Configurations conf;
  const Outcome run = RunCommand({"--groupsconf", conf.Path(kGood), "-d", "-f", "@gpu"});
  EXPECT_EQ(Status(run), 0);
  EXPECT_EQ(run.out, "n[7-10]\n");
  EXPECT_EQ(run.err, "DEBUG:ClusterShell.NodeUtils:EXEC 'sed -n 's/^gpu:\\(.*\\)/\\1/p' " +
                         conf.Path("local.cfg") +
                         "'\nDEBUG:ClusterShell.NodeUtils:READ 'n[7-10]'\n");
}

// A group name that would run a command of its own in the shell of an upcall is refused before
// any upcall runs (nodeset hands it to the shell).
TEST(GroupConfigurationTest, AHostileGroupNameNeverReachesTheShell) {
  const Configurations conf;
  const std::string dir = conf.Path("");
  for (const std::string name : {"x;touch pwned", "$(touch pwned)", "`touch pwned`"}) {
    const Outcome run = RunCommand({"--groupsconf", conf.Path(kGood), "-f", "@num:" + name});
    EXPECT_EQ(Status(run), 1) << name;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/pwned")) << name;
    EXPECT_FALSE(std::filesystem::exists(dir + "/pwned]")) << name;
  }
}

// An upcall whose command holds a NUL byte is refused when it is about to run, as nodeset
// refuses it ("embedded null byte"), naming the file, line and key: it is never cut at the NUL
// and run, and what follows the NUL never runs either. A run that needs no such upcall goes on.
TEST(GroupConfigurationTest, ACommandWithANulByteNeverRuns) {
  struct NulCase {
    const char* key;
    int line;
    std::vector<std::string> args;
    std::string tail;  // after the refusal, for a query made for a set of the command line
  };
  const std::vector<NulCase> cases{
      {"map", 4, {"-f", "@g"}, R"( (in "@g") at offset 0 of argument 4: "@g")"},
      {"all", 5, {"-a", "-f"}, ""},
      {"list", 6, {"-l"}, ""},
      {"reverse", 7, {"-r", "n1"}, ""},
  };
  for (const NulCase& c : cases) {
    const TempDir dir;
    std::string conf =
        "[Main]\ndefault: s\n[s]\nmap: echo n1\nall: echo n1\nlist: echo g\nreverse: echo g\n";
    const std::string line = std::string(c.key) + ": echo ";
    conf.replace(conf.find(line), line.size(), line + "n1" + '\0' + "; touch ran; echo ");
    const std::string path = dir.Write("groups.conf", conf);
    std::vector<std::string> args{"--groupsconf", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = RunCommand(args);
    EXPECT_EQ(Status(run), 1) << c.key;
    EXPECT_EQ(run.out, "") << c.key;
    EXPECT_EQ(run.err, "nodepart-nodeset: " + path + ":" + std::to_string(c.line) +
                           ": group source \"s\": " + c.key +
                           " upcall refused: its command line holds a NUL byte" + c.tail + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran")) << c.key;
    // The other upcalls of the source still run.
    const Outcome other =
        RunCommand({"--groupsconf", path, "-f", c.key == std::string("map") ? "n1" : "@g"});
    EXPECT_EQ(Status(other), 0) << c.key << ": " << other.err;
    EXPECT_EQ(other.out, "n1\n") << c.key;
    // nodeset refuses it too, with the same status, and runs nothing of it.
    if (std::filesystem::exists("/usr/bin/nodeset")) {
      const Outcome peer = RunProgram("/usr/bin/nodeset", {.env = Environment(), .args = args});
      EXPECT_EQ(Status(peer), 1) << c.key << ": " << peer.err;
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran")) << c.key;
    }
  }
}

// groups.conf (--groupsconf), the *.conf files of a confdir and the *.yaml files of an autodir
// are read as regular files of at most 256 MiB: a device, a FIFO with no writer, a file past
// the bound, a link to a device are refused at once, one line naming the file, status 1 (a run
// past 10 s is killed, failing the case). A directory in place of an INI file is passed over,
// as nodeset's configparser passes over a file it cannot open; one in place of a YAML file is
// an error, as in nodeset.
TEST(GroupConfigurationTest, HostileFilesAreRefusedAtOnce) {
  using nodepart::testing::Hostile;
  struct Place {
    const char* name;
    const char* main;            // [Main]'s line naming the directory, "" for --groupsconf itself
    const char* extension;       // of the file in that directory
    const char* directoryCause;  // "" when a directory is passed over
  };
  const std::vector<Place> places{
      {"--groupsconf", "", "", ""},
      {"confdir", "confdir: $CFGDIR/dir", ".conf", ""},
      {"autodir", "autodir: $CFGDIR/dir", ".yaml", "is a directory"},
  };
  for (const Place& place : places) {
    for (const Hostile kind : nodepart::testing::kEveryHostile) {
      const TempDir dir;
      std::filesystem::create_directory(dir.path() / "dir");
      const bool inMain = *place.main != '\0';
      // A device sits in a directory only behind a link.
      if (inMain && kind == Hostile::kDevZero) continue;
      const nodepart::testing::HostilePath hostile =
          nodepart::testing::MakeHostile(kind, (inMain ? dir.path() / "dir" : dir.path()).string(),
                                         std::string("x") + place.extension, place.directoryCause);
      const std::string conf =
          inMain ? dir.Write("groups.conf", std::string("[Main]\n") + place.main + "\n")
                 : hostile.path;
      const Outcome run = RunProgram(
          kProgram,
          {.env = Environment(), .args = {"--groupsconf", conf, "--groupsources"}, .prepare = [] {
             StandardInput("");
             nodepart::testing::KillAfter(10);
           }});
      const std::string what = std::string(place.name) + " " + hostile.name;
      EXPECT_EQ(run.out, "") << what;
      if (hostile.cause.empty()) {
        EXPECT_EQ(Status(run), 0) << what;
        EXPECT_EQ(run.err, "") << what;
      } else {
        EXPECT_EQ(Status(run), 1) << what;
        EXPECT_EQ(run.err, "nodepart-nodeset: " + hostile.path + ": " + hostile.cause + "\n")
            << what;
      }
    }
  }
}

// persistent_cache (a key of the source's section that nodeset does not read, so that one file
// serves both): later runs answer from the cache under $XDG_CACHE_HOME, the upcalls run once, -d
// tells the cached answers; nodeset prints the same for the same file.
TEST(GroupConfigurationTest, PersistentCacheAnswersLaterRuns) {
  const TempDir dir;
  const std::string log = (dir.path() / "log").string();
  const std::string conf =
      dir.Write("groups.conf", "[Main]\ndefault: inv\n\n[inv]\nmap: echo $GROUP >> " + log +
                                   "; echo n[1-4]\nlist: echo list >> " + log +
                                   "; echo g\npersistent_cache: yes\n");
  const std::vector<std::string> env =
      Environment({"XDG_CACHE_HOME=" + (dir.path() / "cache").string()});
  struct Run {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Run> runs{
      {{"-f", "@g"}, "n[1-4]\n"}, {{"-r", "n[1-4]"}, "@g\n"}, {{"-l", "n1"}, "@g\n"}};
  const auto withConf = [&](const Run& run) {
    std::vector<std::string> args{"--groupsconf", conf};
    args.insert(args.end(), run.args.begin(), run.args.end());
    return args;
  };
  for (int round = 0; round < 3; ++round) {
    for (const Run& run : runs)
      ExpectOutcome(kCommand, RunCommand(withConf(run), "", env), 0, run.out, "");
  }
  std::string ran;
  ASSERT_EQ(nodepart::text::ReadFile(log, ran), std::nullopt);
  EXPECT_EQ(ran, "g\nlist\n");  // map and list once, in the first runs
  if (std::filesystem::exists("/usr/bin/nodeset")) {
    for (const Run& run : runs) {
      const Outcome peer =
          RunProgram("/usr/bin/nodeset", {.env = Environment(), .args = withConf(run)});
      EXPECT_EQ(peer.out, run.out) << peer.err;
    }
  }
  const Outcome traced = RunCommand({"--groupsconf", conf, "-d", "-f", "@g"}, "", env);
  EXPECT_EQ(traced.out, "n[1-4]\n");
  EXPECT_TRUE(traced.err.starts_with("DEBUG:ClusterShell.NodeUtils:CACHED 'echo g >> "))
      << traced.err;
  EXPECT_NE(traced.err.find("\nDEBUG:ClusterShell.NodeUtils:READ 'n[1-4]'\n"), std::string::npos);
  EXPECT_EQ(traced.err.find(":EXEC "), std::string::npos) << traced.err;
}

// Without persistent_cache nothing is written, even where a cache would be; a value that is no
// boolean (as configparser's getboolean reads one) is refused with its place.
TEST(GroupConfigurationTest, PersistentCacheIsOffUnlessAskedFor) {
  const Configurations conf;
  const TempDir cache;
  const std::vector<std::string> env = Environment({"XDG_CACHE_HOME=" + cache.path().string()});
  ExpectOutcome(kCommand, RunCommand({"--groupsconf", conf.Path(kGood), "-f", "@gpu"}, "", env), 0,
                "n[7-10]\n", "");
  ExpectOutcome(
      kCommand,
      RunCommand({"--groupsconf", conf.Path(kGood), "-s", "num", "-r", "n[1-10]"}, "", env), 0,
      "@num:10\n", "");
  EXPECT_TRUE(std::filesystem::is_empty(cache.path()));
  const TempDir dir;
  const std::string file = dir.Write("groups.conf", "[s]\nmap: echo n1\npersistent_cache: maybe\n");
  ExpectOutcome(kCommand, RunCommand({"--groupsconf", file, "-f", "@g"}, "", env), 1, "",
                file + ":3: persistent_cache \"maybe\" is not a boolean");
  const std::string off = dir.Write("off.conf", "[s]\nmap: echo n1\npersistent_cache: Off\n");
  ExpectOutcome(kCommand, RunCommand({"--groupsconf", off, "-f", "@g"}, "", env), 0, "n1\n", "");
  EXPECT_TRUE(std::filesystem::is_empty(cache.path()));
}

// mapall, as ClusterShell 1.10 reads it (groups.conf(5) of 1.10: "one group: nodes line per
// group", serving map and list from one call); the nodeset installed here (1.9.1) has no mapall.
TEST(GroupConfigurationTest, MapallAnswersEveryGroupInOneCall) {
  const TempDir dir;
  const std::string log = (dir.path() / "log").string();
  const std::string conf =
      dir.Write("groups.conf",
                "[m]\nmapall: echo run >> " + log + "; printf 'a: n[1-2]\\nb: n3\\na: n9\\n'\n");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-f", "@a"}, "n[1-2,9]\n"},
      {{"-f", "@none"}, "\n"},
      {{"-ll"}, "@a n[1-2,9]\n@b n3\n"},
      {{"-r", "n[1-3,9]"}, "@a,@b\n"},
  };
  for (const auto& [args, out] : cases) {
    std::vector<std::string> all{"--groupsconf", conf};
    all.insert(all.end(), args.begin(), args.end());
    ExpectOutcome(kCommand, RunCommand(all), 0, out, "");
  }
  std::string ran;
  ASSERT_EQ(nodepart::text::ReadFile(log, ran), std::nullopt);
  EXPECT_EQ(ran, "run\nrun\nrun\nrun\n");  // once a run
}

}  // namespace
