// SPDX-License-Identifier: MIT
#include "options.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nodepart::nodeset_command {

void PrintTo(const Step& s, std::ostream* os) {
  static constexpr const char* kNames[] = {"union", "intersection", "difference", "xor"};
  *os << kNames[static_cast<int>(s.operation)] << "("
      << (s.fromStdin ? "stdin" : "\"" + s.operand + "\"") << " @" << s.argument << ":" << s.offset
      << ")";
}

namespace {

using Action = Parsed::Action;

Parsed ParseWords(std::vector<std::string_view> words) { return ParseCommandLine(words); }

Step U(std::string text, std::size_t arg) {
  return {Operation::kUnion, false, std::move(text), arg};
}
Step I(std::string text, std::size_t arg) {
  return {Operation::kIntersection, false, std::move(text), arg};
}
Step D(std::string text, std::size_t arg, std::size_t offset = 0) {
  return {Operation::kDifference, false, std::move(text), arg, offset};
}
Step X(std::string text, std::size_t arg) {
  return {Operation::kSymmetricDifference, false, std::move(text), arg};
}
Step In(Operation op, std::size_t arg, std::size_t offset = 0) {
  return {op, true, {}, arg, offset};
}

struct StepsCase {
  const char* name;
  std::vector<std::string_view> args;
  std::vector<Step> steps;
  std::size_t leading;
  bool fromStdin;
};

void PrintTo(const StepsCase& c, std::ostream* os) { *os << c.name; }

class StepsTest : public ::testing::TestWithParam<StepsCase> {};

// The order of operations is nodepart-nodeset's contract with scripts written for nodeset.
TEST_P(StepsTest, ApplyInTheOrderNodesetApplies) {
  const Parsed parsed = ParseWords(GetParam().args);
  ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
  EXPECT_EQ(parsed.options.steps, GetParam().steps);
  EXPECT_EQ(parsed.options.leadingOperations, GetParam().leading);
  EXPECT_EQ(parsed.options.startsFromStdin, GetParam().fromStdin);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, StepsTest,
    ::testing::Values(
        StepsCase{"NoSetReadsStdin", {"-f"}, {In(Operation::kUnion, 0)}, 0, true},
        StepsCase{"ArgumentsAreJoined", {"-f", "a", "b"}, {U("a", 2), U("b", 3)}, 0, false},
        StepsCase{"TrailingOperationsInOrder",
                  {"-f", "a", "-x", "b", "-i", "c", "-X", "d", "e"},
                  {U("a", 2), D("b", 4), I("c", 6), X("d", 8), U("e", 9)},
                  0,
                  false},
        StepsCase{"LongTrailingOperations",
                  {"-c", "a", "--exclude", "b", "--intersection", "c", "--xor", "d"},
                  {U("a", 2), D("b", 4), I("c", 6), X("d", 8)},
                  0,
                  false},
        // nodeset applies the operations given as options by kind: -i, then -x, then -X.
        StepsCase{
            "LeadingOperationsGroupedByKind",
            {"-X", "x1", "-x", "d1", "-i", "i1", "-f", "-x", "d2", "-i", "i2"},
            {In(Operation::kUnion, 0), I("i1", 6), I("i2", 11), D("d1", 4), D("d2", 9), X("x1", 2)},
            5,
            true},
        StepsCase{"LeadingOperationsBeforeArguments",
                  {"-f", "-xa", "b", "-i", "c"},
                  {D("a", 2, 2), U("b", 3), I("c", 5)},
                  1,
                  false},
        StepsCase{"DashReadsStdin",
                  {"-e", "a", "-", "-x", "-"},
                  {U("a", 2), In(Operation::kUnion, 3), In(Operation::kDifference, 5)},
                  0,
                  false},
        StepsCase{"LeadingDashOperand",
                  {"-f", "--intersection=-"},
                  {In(Operation::kUnion, 0), In(Operation::kIntersection, 2, 15)},
                  1,
                  true},
        StepsCase{"DoubleDashEndsOptions",
                  {"-f", "--", "-weird", "-x", "a"},
                  {U("-weird", 3), D("a", 5)},
                  0,
                  false},
        StepsCase{"ValueMayLookLikeAnOption",
                  {"-f", "-x", "-e", "a"},
                  {D("-e", 3), U("a", 4)},
                  1,
                  false}),
    [](const ::testing::TestParamInfo<StepsCase>& info) { return info.param.name; });

TEST(OptionsTest, CommandsAndTheirSpellings) {
  struct Case {
    std::vector<std::string_view> args;
    Command command;
  };
  for (const Case& c : std::vector<Case>{{{"-e", "a"}, Command::kExpand},
                                         {{"--expand", "a"}, Command::kExpand},
                                         {{"--exp", "a"}, Command::kExpand},
                                         {{"-f", "a"}, Command::kFold},
                                         {{"--fold", "a"}, Command::kFold},
                                         {{"-c", "a"}, Command::kCount},
                                         {{"--co", "a"}, Command::kCount},
                                         {{"-f", "-f", "a"}, Command::kFold},
                                         {{"-qc", "a"}, Command::kCount}}) {
    const Parsed parsed = ParseWords(c.args);
    ASSERT_EQ(parsed.action, Action::kRun) << c.args[0] << ": " << parsed.error;
    EXPECT_EQ(parsed.options.command, c.command) << c.args[0];
  }
}

TEST(OptionsTest, SeparatorSpellingsAndQuiet) {
  struct Case {
    std::vector<std::string_view> args;
    std::string separator;
    bool quiet;
  };
  for (const Case& c : std::vector<Case>{{{"-e", "a"}, " ", false},
                                         {{"-eS,", "a"}, ",", false},
                                         {{"-e", "-S", "\\n", "a"}, "\n", false},
                                         {{"-e", "--separator=", "a"}, "", false},
                                         {{"-e", "--sep", ";", "a"}, ";", false},
                                         {{"-qe", "-S", "-", "a"}, "-", true},
                                         {{"-e", "--quiet", "a"}, " ", true}}) {
    const Parsed parsed = ParseWords(c.args);
    ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
    EXPECT_EQ(parsed.options.separator, c.separator);
    EXPECT_EQ(parsed.options.quiet, c.quiet);
  }
}

TEST(OptionsTest, HelpAndVersionWinOverWhatFollows) {
  EXPECT_EQ(ParseWords({"-h"}).action, Action::kHelp);
  EXPECT_EQ(ParseWords({"--help", "-Z"}).action, Action::kHelp);
  EXPECT_EQ(ParseWords({"-fh"}).action, Action::kHelp);
  EXPECT_EQ(ParseWords({"--version"}).action, Action::kVersion);
  EXPECT_EQ(ParseWords({"--vers", "-e", "-f"}).action, Action::kVersion);
  // Before them, a bad option is still an error, as the arguments are read in order.
  EXPECT_EQ(ParseWords({"-Z", "-h"}).action, Action::kUsageError);
}

TEST(OptionsTest, BadCommandLinesAreUsageErrors) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view error;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "no command given"},
           {{"a"}, "no command given"},
           {{"-e", "-f", "a"}, "multiple commands"},
           {{"-ce", "a"}, "multiple commands"},
           {{"-Z"}, "no such option: -Z"},
           {{"-fr", "a"}, "no such option: -r"},
           {{"--regroup"}, "no such option: --regroup"},
           {{"--ex", "a"}, "ambiguous option: --ex (--exclude, --expand)"},
           {{"-f", "-x"}, "-x/--exclude option requires a value"},
           {{"-f", "--xor"}, "--xor option requires a value"},
           {{"--fold=yes", "a"}, "--fold option does not take a value"},
           {{"-f", "a", "-S", ","}, "option -S after the node sets"},
       }) {
    const Parsed parsed = ParseWords(c.args);
    EXPECT_EQ(parsed.action, Action::kUsageError);
    EXPECT_TRUE(parsed.error.starts_with(c.error)) << parsed.error;
  }
}

// What nodeset's option parser takes but nodeset cannot run exits 1, as nodeset's errors do;
// what its option parser refuses stays a usage error, found first.
TEST(OptionsTest, RunnableOnlyInNameAreFailuresAfterTheUsageErrors) {
  struct Case {
    std::vector<std::string_view> args;
    Action action;
    std::string_view error;
  };
  for (const Case& c : std::vector<Case>{
           {{"-f", "a", "-x"}, Action::kFailure, "-x needs a node set after it"},
           {{"-c", "a", "-X", "b", "--intersection"},
            Action::kFailure,
            "--intersection needs a node set after it"},
           {{"-f", "--", "a", "-i"}, Action::kFailure, "-i needs a node set after it"},
           {{"-e", "-S", "\\x4", "a"},
            Action::kFailure,
            "invalid separator: \\x4 at offset 0 needs 2 hex digits (\\xhh)"},
           {{"-f", "-S", "ab\\u12", "a"},
            Action::kFailure,
            "invalid separator: \\u12 at offset 2 needs 4 hex digits (\\uhhhh)"},
           {{"-e", "--separator=\\N{EM DASH}", "a"},
            Action::kFailure,
            "invalid separator: \\N at offset 0 names a character: names are not supported, "
            "write the character itself or its \\u escape"},
           // nodeset reads the sets before it decodes the separator.
           {{"-e", "-S", "\\x", "a", "-x"}, Action::kFailure, "-x needs a node set after it"},
           {{"a", "-x"}, Action::kUsageError, "no command given: choose one of -e, -f, -c"},
           {{"-S", "\\x", "a"}, Action::kUsageError, "no command given: choose one of -e, -f, -c"},
           {{"-e", "-c", "-S", "\\", "a"},
            Action::kUsageError,
            "multiple commands given: choose one of -e, -f, -c"},
           {{"-f", "a", "-S", "\\", "-x"},
            Action::kUsageError,
            "option -S after the node sets: options go before them"},
       }) {
    const Parsed parsed = ParseWords(c.args);
    EXPECT_EQ(parsed.action, c.action) << parsed.error;
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(SeparatorTest, DecodesPythonEscapes) {
  struct Case {
    std::string_view text;
    std::optional<std::string> decoded;
  };
  for (const Case& c : std::vector<Case>{
           {"", ""},
           {",", ","},
           {"\\n", "\n"},
           {"\\t|\\r", "\t|\r"},
           {"\\\\", "\\"},
           {R"(\'\")", "'\""},
           {R"(\a\b\f\v)", "\a\b\f\v"},
           {"\\0", std::string(1, '\0')},
           {"\\101\\1012", "AA2"},
           {"\\x41\\x7e", "A~"},
           {"\\u00e9", "\xc3\xa9"},
           {"\\u20ac", "\xe2\x82\xac"},
           {"\\U0001F600", "\xf0\x9f\x98\x80"},
           {"\\q", "\\q"},
           {"a\\\nb", "ab"},
           {"\\", std::nullopt},
           {"\\x4", std::nullopt},
           {"\\xg0", std::nullopt},
           {"\\u12", std::nullopt},
           {"\\ud800", std::nullopt},
           {"\\U00110000", std::nullopt},
           {"\\N{SPACE}", std::nullopt},
           // Quotes are characters: nodeset evaluates the text, and fails or runs it.
           {"'", "'"},
           {"a'''+'''b", "a'''+'''b"},
       }) {
    EXPECT_EQ(DecodeSeparator(c.text), c.decoded) << c.text;
  }
}

// The error names the escape as written (up to its last hex digit: nothing unprintable), where
// it starts, and what is wrong with it.
TEST(SeparatorTest, MalformedEscapeIsNamedWithItsOffset) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  for (const Case& c : std::vector<Case>{
           {"\\", "\\ at offset 0 escapes nothing: a backslash ends the text"},
           {R"(,\\\)", "\\ at offset 3 escapes nothing: a backslash ends the text"},
           {"\\x", "\\x at offset 0 needs 2 hex digits (\\xhh)"},
           {"\\x4\n", "\\x4 at offset 0 needs 2 hex digits (\\xhh)"},
           {"\\n\\xg0", "\\x at offset 2 needs 2 hex digits (\\xhh)"},
           {"\\U0010FFF", "\\U0010FFF at offset 0 needs 8 hex digits (\\Uhhhhhhhh)"},
           {"\\U00110000", "\\U00110000 at offset 0 is past U+10FFFF"},
           {"\\ud800", "\\ud800 at offset 0 is a surrogate, which UTF-8 cannot write"},
           {"\\uDFFF", "\\uDFFF at offset 0 is a surrogate, which UTF-8 cannot write"},
           {"-\\N{EM DASH}",
            "\\N at offset 1 names a character: names are not supported, write the character "
            "itself or its \\u escape"},
       }) {
    std::string error;
    EXPECT_EQ(DecodeSeparator(c.text, &error), std::nullopt) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// The options the help lists are the options the parser takes: every short option it knows is
// listed, and every option listed (short or long) is one it knows.
TEST(HelpTest, ListsExactlyTheOptionsTheParserTakes) {
  const auto known = [](const std::string& option) {
    const Parsed parsed = ParseWords({option});
    return parsed.action != Action::kUsageError ||
           !parsed.error.starts_with("no such option: " + option);
  };
  // The help's option lines: "  -x, --exclude=SET  ..." and "  --version  ...".
  std::set<std::string> listed;
  std::string_view help = HelpText();
  while (!help.empty()) {
    const std::size_t end = std::min(help.find('\n'), help.size());
    std::string_view line = help.substr(0, end);
    help.remove_prefix(std::min(end + 1, help.size()));
    if (!line.starts_with("  -")) continue;
    line.remove_prefix(2);
    line = line.substr(0, line.find("  "));
    while (!line.empty()) {
      const std::size_t comma = std::min(line.find(", "), line.size());
      const std::string_view option = line.substr(0, comma);
      listed.emplace(option.substr(0, option.find('=')));
      line.remove_prefix(std::min(comma + 2, line.size()));
    }
  }
  for (const std::string& option : listed) EXPECT_TRUE(known(option)) << option;
  std::set<std::string> shortOptions;
  for (char c = '!'; c <= '~'; ++c) {
    if (c == '-') continue;
    const std::string option{'-', c};
    if (known(option)) shortOptions.insert(option);
  }
  for (const std::string& option : shortOptions) EXPECT_TRUE(listed.contains(option)) << option;
}

}  // namespace
}  // namespace nodepart::nodeset_command
