// SPDX-License-Identifier: MIT
#include "hostname_checks.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "check_fixtures.hpp"

namespace nodepart::checks {
namespace {

const std::string kLabel63(63, 'a');
const std::string kLabel61(61, 'a');

// Names of no common pattern, each with a capital: "Caaa,Caab,...", `count` of them.
std::string LooseCapitals(std::size_t count) {
  std::string hostlist;
  for (std::size_t i = 0; i < count; ++i) {
    hostlist += i > 0 ? ",C" : "C";
    for (std::size_t rest = i, k = 0; k < 3; ++k, rest /= 26) hostlist += char('a' + rest % 26);
  }
  return hostlist;
}

struct NameCase {
  std::string name;
  bool hostname;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class IsHostnameTest : public ::testing::TestWithParam<NameCase> {};

// RFC 1123 (2.1) over RFC 952: labels of letters, digits and '-', 1 to 63 bytes, not starting
// or ending with '-' (a label may start with a digit), 253 bytes in all.
TEST_P(IsHostnameTest, JudgesOneName) {
  EXPECT_EQ(IsHostname(GetParam().name), GetParam().hostname);
}

INSTANTIATE_TEST_SUITE_P(
    Names, IsHostnameTest,
    ::testing::Values(NameCase{"nid0001", true}, NameCase{"a", true}, NameCase{"123", true},
                      NameCase{"r1-n01.cluster.example", true}, NameCase{"Node1", true},
                      NameCase{"n_1", false}, NameCase{"-n1", false}, NameCase{"n1-", false},
                      NameCase{"a.-b", false}, NameCase{"a-.b", false}, NameCase{"a..b", false},
                      NameCase{".a", false}, NameCase{"a.", false}, NameCase{"", false},
                      NameCase{"n\xc5\x93ud1", false}, NameCase{"n:1", false},
                      NameCase{"n[1]", false}, NameCase{kLabel63, true},
                      NameCase{kLabel63 + "a", false},
                      NameCase{kLabel63 + "." + kLabel63 + "." + kLabel63 + "." + kLabel61, true},
                      NameCase{kLabel63 + "." + kLabel63 + "." + kLabel63 + "." + kLabel61 + "a",
                               false}));

struct HostnamesCase {
  const char* name;
  std::vector<std::string> nodeLines;  // the NodeName= values, a line each
  std::vector<std::string> expected;   // the findings shown, in order
};

void PrintTo(const HostnamesCase& c, std::ostream* os) { *os << c.name; }

class CheckHostnamesTest : public ::testing::TestWithParam<HostnamesCase> {};

// The findings as the table says, and the names they give for each line are exactly those of
// its names IsHostname refuses, one by one: the judgement of whole patterns agrees with the
// rule for one name.
TEST_P(CheckHostnamesTest, FindsNamesThatAreNoHostNames) {
  const std::vector<NodeLine> lines = testing::NodeLines(GetParam().nodeLines);
  std::vector<Finding> findings{testing::kEarlierFinding};
  CheckHostnames(lines, findings);
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings.front(), testing::kEarlierFinding);
  findings.erase(findings.begin());
  EXPECT_EQ(testing::Show(findings), GetParam().expected);

  for (const NodeLine& line : lines) {
    nodesets::NodeSet refused;
    line.nodes.ForEachName([&](std::string_view name) {
      if (!IsHostname(name)) {
        ASSERT_FALSE(refused.Add(name));
      }
    });
    const Finding* found = nullptr;
    for (const Finding& finding : findings) {
      if (finding.where == line.where && finding.text.find("RFC 1123") != std::string::npos) {
        found = &finding;
      }
    }
    if (refused.empty()) {
      EXPECT_EQ(found, nullptr) << line.hostlist;
    } else {
      ASSERT_NE(found, nullptr) << line.hostlist;
      EXPECT_EQ(found->fields, (std::vector<Field>{{"nodes", refused.Fold()}})) << line.hostlist;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, CheckHostnamesTest,
    ::testing::Values(
        HostnamesCase{"HostNamesOnly",
                      {"nid[0001-4096]", "rack[1-2]-n[01-16].ib", "login1,login2", "a-b[1-3]c"},
                      {}},
        HostnamesCase{"AByteOfNoHostName",
                      {"n[1-2]", "gpu_[1-3],cpu[1-2]"},
                      {"warning bad-hostname slurm.conf:2 nodes=gpu_[1-3]: nodes gpu_[1-3] are not "
                       "valid host names (RFC 1123)"}},
        HostnamesCase{"DashesAndDotsAtTheEdgesOfLabels",
                      {"n[1-2]-", "a.-b[1-2]", "x..y[1-2]", "ok-[1-2]a"},
                      {"warning bad-hostname slurm.conf:1 nodes=n[1-2]-: nodes n[1-2]- are not "
                       "valid host names (RFC 1123)",
                       "warning bad-hostname slurm.conf:2 nodes=a.-b[1-2]: nodes a.-b[1-2] are not "
                       "valid host names (RFC 1123)",
                       "warning bad-hostname slurm.conf:3 nodes=x..y[1-2]: nodes x..y[1-2] are not "
                       "valid host names (RFC 1123)"}},
        // The widths of the numbers decide: 61 bytes and 1 to 3 digits pass 63 only at 100.
        HostnamesCase{"ALabelLongOnlyForItsWidestNumbers",
                      {kLabel61 + "[1-100]"},
                      {"warning bad-hostname slurm.conf:1 nodes=" + kLabel61 + "100: node " +
                       kLabel61 + "100 is not a valid host name (RFC 1123)"}},
        HostnamesCase{"ALabelLongForEveryNumber",
                      {kLabel61 + "[100-102]", kLabel61 + "[01-99]"},
                      {"warning bad-hostname slurm.conf:1 nodes=" + kLabel61 + "[100-102]: nodes " +
                       kLabel61 + "[100-102] are not valid host names (RFC 1123)"}},
        HostnamesCase{
            "TwoNumbersInOneLabel",
            {std::string(59, 'r') + "[1-10]n[1-10]"},
            {"warning bad-hostname slurm.conf:1 nodes=" + std::string(59, 'r') + "10n10: node " +
             std::string(59, 'r') + "10n10 is not a valid host name (RFC 1123)"}},
        HostnamesCase{
            "ANameLongInAll",
            {kLabel63 + "." + kLabel63 + "." + kLabel63 + "." + std::string(60, 'b') + "[1-10]"},
            {"warning bad-hostname slurm.conf:1 nodes=" + kLabel63 + "." + kLabel63 + "." +
             kLabel63 + "." + std::string(60, 'b') + "10: node " + kLabel63 + "." + kLabel63 + "." +
             kLabel63 + "." + std::string(60, 'b') + "10 is not a valid host name (RFC 1123)"}},
        // DNS compares names ignoring case (RFC 4343): names that differ only in case name one
        // host.
        HostnamesCase{"NamesThatDifferOnlyInCase",
                      {"Node[1-2],x1", "node[2-3]", "NODE3"},
                      {"warning bad-hostname slurm.conf:1 nodes=Node2: node Node2 differs only in "
                       "case from another node (host names ignore case)",
                       "warning bad-hostname slurm.conf:2 nodes=node[2-3]: nodes node[2-3] differ "
                       "only in case from other nodes (host names ignore case)",
                       "warning bad-hostname slurm.conf:3 nodes=NODE3: node NODE3 differs only in "
                       "case from another node (host names ignore case)"}},
        HostnamesCase{"CapitalsAmongCapitals",
                      {"GPU1,Gpu1,Gpu2"},
                      {"warning bad-hostname slurm.conf:1 nodes=GPU1,Gpu1: nodes GPU1,Gpu1 differ "
                       "only in case from other nodes (host names ignore case)"}},
        HostnamesCase{"CapitalsAmongCapitalsAndATwinWithout",
                      {"GPU1,Gpu1", "gpu[1-2]", "Gpu3"},
                      {"warning bad-hostname slurm.conf:1 nodes=GPU1,Gpu1: nodes GPU1,Gpu1 differ "
                       "only in case from other nodes (host names ignore case)",
                       "warning bad-hostname slurm.conf:2 nodes=gpu1: node gpu1 differs only in "
                       "case from another node (host names ignore case)"}},
        // More items with capitals than patterns pay for: compared name by name.
        HostnamesCase{"ManyLooseCapitals",
                      {LooseCapitals(1100), "cbaa,czzz"},
                      {"warning bad-hostname slurm.conf:1 nodes=Cbaa: node Cbaa differs only in "
                       "case from another node (host names ignore case)",
                       "warning bad-hostname slurm.conf:2 nodes=cbaa: node cbaa differs only in "
                       "case from another node (host names ignore case)"}},
        HostnamesCase{"CapitalsWithoutTwins", {"Node[1-2]", "node[3-4]"}, {}}),
    [](const ::testing::TestParamInfo<HostnamesCase>& info) { return info.param.name; });

}  // namespace
}  // namespace nodepart::checks
