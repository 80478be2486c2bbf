// SPDX-License-Identifier: MIT
#include "config_file.hpp"

#include <gtest/gtest.h>
#include <regex.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace nodepart::layouts::detail {
namespace {

constexpr errors::Sentinel kTestCause{"test configuration"};

// Slurm's own pattern for one KEY=VALUE pair (src/common/parse_config.c, keyvalue_pattern), as
// slurmctld compiles it: POSIX extended, through glibc.
constexpr const char* kSlurmPairPattern =
    "^[[:space:]]*([[:alnum:]_.]+)[[:space:]]*([-*+/]?)=[[:space:]]*"
    "((\"([^\"]*)\")|([^[:space:]]+))([[:space:]]|$)";

// The pairs shown as "KEY=<VALUE> ...", or "refused".
std::string Show(const std::vector<Pair>& pairs) {
  std::string shown;
  for (const Pair& pair : pairs) {
    if (!shown.empty()) shown += ' ';
    shown.append(pair.key).append("=<").append(pair.value).append(">");
  }
  return shown;
}

// What Slurm reads of `line` (comments and escapes already taken out): the regular expression
// matched from where each value ends (its third group's end), a value from group 5 when it took
// part, else group 6, until it fails; then only white space may be left (s_p_parse_file).
std::string SlurmReads(const std::string& line) {
  regex_t re;
  if (regcomp(&re, kSlurmPairPattern, REG_EXTENDED) != 0) return "pattern refused by regcomp";
  std::vector<Pair> pairs;
  const char* rest = line.c_str();
  constexpr std::size_t kGroups = 8;
  regmatch_t match[kGroups];
  while (regexec(&re, rest, kGroups, match, 0) == 0) {
    const auto group = [&](std::size_t i) {
      return std::string_view(rest + match[i].rm_so,
                              static_cast<std::size_t>(match[i].rm_eo - match[i].rm_so));
    };
    // The views point into `line`, which outlives them.
    pairs.push_back(Pair{group(1), match[5].rm_so != -1 ? group(5) : group(6)});
    rest += match[3].rm_eo;
  }
  regfree(&re);
  for (; *rest != '\0'; ++rest) {
    if (!IsSpace(*rest)) return "refused";
  }
  return Show(pairs);
}

std::string WeRead(std::string_view line) {
  std::vector<Pair> pairs;
  if (SplitPairs(line, pairs)) return "refused";
  return Show(pairs);
}

struct QuotingCase {
  const char* name;
  std::string line;      // after comments and escapes are taken out
  std::string expected;  // what Slurm reads, written out so that the table reads on its own
};

void PrintTo(const QuotingCase& c, std::ostream* os) { *os << c.name; }

class SplitPairsTest : public ::testing::TestWithParam<QuotingCase> {};

// Each line is read by SplitPairs and by Slurm's regular expression itself; the two must agree
// with each other and with the case's expectation.
TEST_P(SplitPairsTest, ReadsAsSlurmsPatternDoes) {
  const QuotingCase& c = GetParam();
  EXPECT_EQ(SlurmReads(c.line), c.expected) << "the table's expectation is not Slurm's reading";
  EXPECT_EQ(WeRead(c.line), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Quoting, SplitPairsTest,
    ::testing::Values(
        QuotingCase{"Plain", "NodeName=n1 CPUs=4", "NodeName=<n1> CPUs=<4>"},
        QuotingCase{"QuotedWithSpace", "A=\"x y\" B=z", "A=<x y> B=<z>"},
        QuotingCase{"QuotedAtTheEnd", "A=\"x\"", "A=<x>"},
        QuotingCase{"QuotedThenTab", "A=\"x\"\tB=\"y z\"", "A=<x> B=<y z>"},
        QuotingCase{"EmptyQuotes", "A=\"\" B=c", "A=<> B=<c>"},
        QuotingCase{"EmptyQuotesAtTheEnd", "A=\"\"", "A=<>"},
        QuotingCase{"QuotesThenTextKeepTheQuotes", "AuthInfo=\"cred_expire=1200\",\"ttl=1500\"",
                    "AuthInfo=<\"cred_expire=1200\",\"ttl=1500\">"},
        QuotingCase{"FeaturesQuotedEach", "NodeName=n1 Features=\"a\",\"b\"",
                    "NodeName=<n1> Features=<\"a\",\"b\">"},
        QuotingCase{"QuoteThenText", "A=\"x\"y", "A=<\"x\"y>"},
        QuotingCase{"QuotesInsideAValue", "A=a\"b\"c", "A=<a\"b\"c>"},
        QuotingCase{"ManyQuotes", "A=\"a\"b\"c", "A=<\"a\"b\"c>"},
        QuotingCase{"UnterminatedQuoteWithoutSpace", "A=\"xy B=c", "A=<\"xy> B=<c>"},
        QuotingCase{"UnterminatedQuoteThenAWord", "A=\"x y", "refused"},
        QuotingCase{"QuoteWithSpaceThenText", "A=\"x y\"z w", "refused"},
        QuotingCase{"QuotedEquals", "A=\"=\"", "A=<=>"},
        QuotingCase{"DoubleEquals", "A==\"x\"", "A=<=\"x\">"},
        QuotingCase{"SpaceAroundEquals", "A = v  B =\"w x\"", "A=<v> B=<w x>"},
        QuotingCase{"SpaceBeforeAndAfter", "  A=b   ", "A=<b>"},
        QuotingCase{"OperatorBeforeEquals", "A+=v B -= w C*=x D/=y", "A=<v> B=<w> C=<x> D=<y>"},
        QuotingCase{"SpaceBetweenOperatorAndEquals", "A+ =v", "refused"},
        QuotingCase{"TwoOperators", "A+-=v", "refused"}, QuotingCase{"NoValue", "A=", "refused"},
        QuotingCase{"NoValueBeforeSpace", "A= ", "refused"}, QuotingCase{"NoKey", "=v", "refused"},
        QuotingCase{"WordThatIsNoPair", "A=b garbage", "refused"},
        QuotingCase{"KeyBytes", "a.b_C9=1", "a.b_C9=<1>"},
        QuotingCase{"KeyWithADash", "a-b=1", "refused"},
        QuotingCase{"ValueOfAnyBytes", "A=[1-3],x;y{z}", "A=<[1-3],x;y{z}>"},
        QuotingCase{"QuoteOpensInsideAValue", "A=x\"y z\"", "refused"}),
    [](const ::testing::TestParamInfo<QuotingCase>& info) { return info.param.name; });

struct LineCase {
  const char* name;
  std::string text;      // a file of one line
  std::string expected;  // the pairs shown, or the error's text
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ConfigLineTest : public ::testing::TestWithParam<LineCase> {};

// The whole line layer before the pairs: Slurm takes out the comment (a '#' after an even number
// of backslashes), then the escapes, and only then matches pairs, so an escaped quote is a quote.
TEST_P(ConfigLineTest, ReadsTheLineAsSlurmDoes) {
  std::string read;
  const std::optional<errors::Error> err =
      ReadConfigText(GetParam().text, "t.conf", kTestCause, [&](const ConfigLine& line) {
        read = Show(std::vector<Pair>(line.pairs.begin(), line.pairs.end()));
        return std::optional<errors::Error>();
      });
  if (err) {
    EXPECT_TRUE(err->HasCause(kTestCause));
    read = std::string(err->text());
  }
  EXPECT_EQ(read, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigLineTest,
    ::testing::Values(
        LineCase{"QuoteThenComment", "A=\"x\"# note\n", "A=<x>"},
        LineCase{"CommentInsideQuotes", "A=\"x # y\"\n", "A=<\"x>"},
        LineCase{"EscapedQuotes", "A=\\\"x y\\\" B=c\n", "A=<x y> B=<c>"},
        LineCase{"EscapedHash", "A=x\\#1\n", "A=<x#1>"},
        LineCase{"ContinuedQuote", "A=\"x \\\ny\" B=c\n", "A=<x y> B=<c>"},
        LineCase{"UnterminatedQuote", "N=n1\nP=p A=\"x y\n", "t.conf:2: unterminated quote in A="},
        LineCase{"TextAfterAQuote", "P=p A=\"x y\"z\n",
                 "t.conf:1: malformed word (text after a closing quote): A=\"x y\"z"},
        LineCase{"UnterminatedQuoteThenPairs", "P=\"p Nodes=n1\n", "P=<\"p> Nodes=<n1>"},
        LineCase{"WordThatIsNoPair", "P=p garbage x=1\n",
                 "t.conf:1: malformed word (expected KEY=VALUE): garbage"},
        LineCase{"OperatorWithoutEquals", "P=p Q+ =1\n",
                 "t.conf:1: malformed word (expected KEY=VALUE): Q+"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace nodepart::layouts::detail
