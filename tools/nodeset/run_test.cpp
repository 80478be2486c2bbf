// SPDX-License-Identifier: MIT
#include "run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/node_set.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "options.hpp"

namespace nodepart::nodeset_command {
namespace {

// Runs a command line with `input` on standard input; counts how often it was read.
struct Runner {
  std::optional<std::string> input{};
  std::optional<std::string> readError{};
  Limits limits{};
  int reads = 0;

  Outcome operator()(std::vector<std::string_view> args) {
    const Parsed parsed = ParseCommandLine(args);
    EXPECT_EQ(parsed.action, Parsed::Action::kRun) << parsed.error;
    return Execute(
        parsed.options,
        [this] {
          ++reads;
          std::optional<errors::Error> error;
          if (readError) error.emplace(*readError);
          return Input{input.value_or(""), std::move(error)};
        },
        limits);
  }
};

TEST(RunTest, StandardInputIsWordsAndCommentsAcrossLines) {
  Runner run{.input = "# the racks\nn1 n3\tn2  # and a comment n9\r\nn[5-6]\n\n  n4"};
  const Outcome outcome = run({"-f"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "n[1-6]\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(run.reads, 1);
}

TEST(RunTest, StandardInputIsReadOnceAndFoundEmptyAfter) {
  Runner run{.input = "n[1-3]\n"};
  // "-" twice: the second finds nothing, so n2 stays excluded.
  const Outcome outcome = run({"-f", "n9", "-", "-x", "n2", "-"});
  EXPECT_EQ(outcome.out, "n[1,3,9]\n");
  EXPECT_EQ(run.reads, 1);
}

TEST(RunTest, WithSetsGivenStandardInputIsNotRead) {
  Runner run{.input = "x1\n"};
  EXPECT_EQ(run({"-c", "n[1-4]"}).out, "4\n");
  EXPECT_EQ(run.reads, 0);
}

TEST(RunTest, ArgumentLinesAreSetsOfTheirOwn) {
  Runner run;
  EXPECT_EQ(run({"-e", "n1\nn3\r\nn2\n\n"}).out, "n1 n2 n3\n");
  // A line break inside an operand of -x as well.
  EXPECT_EQ(run({"-f", "n[1-5]", "-x", "n2\nn4"}).out, "n[1,3,5]\n");
}

// As nodeset reads them: standard input splits at every white space Python knows
// (notation_rules.hpp), and a comment runs to the next '\n' only; an argument splits into lines at
// the line breaks of Python's splitlines(), and white space around an item is left out.
TEST(RunTest, UnicodeWhiteSpaceSeparatesAsInNodeset) {
  struct Case {
    std::vector<std::string_view> args;
    std::string input;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {{"-f"},
            "n1\xc2\xa0n2\xe3\x80\x80n3\xc2\x85n4\xe2\x80\xa8n5\x1fn6\xe2\x80\x8an7\n",
            "n[1-7]\n"},
           {{"-f"}, "n1\xe1\x9a\x80#\xe2\x80\xaf n9\nn2\xe2\x81\x9f\n", "n[1-2]\n"},
           // Only '\n' ends a comment: after '\r', U+2028 or U+0085 it goes on.
           {{"-f"}, "n1 #\rn8\nn2 #\xe2\x80\xa8n9\xc2\x85n7\nn3\n", "n[1-3]\n"},
           // Not white space: U+200B, U+180E, U+FEFF are part of the name.
           {{"-c"}, "n1\xe2\x80\x8bn2 n1\xe1\xa0\x8en2 n1\xef\xbb\xbfn2\n", "3\n"},
           {{"-f", "n1\xc2\x85n2\xe2\x80\xa8n3\xe2\x80\xa9n4"}, "", "n[1-4]\n"},
           {{"-f", "\xc2\xa0n1,\xe3\x80\x80n2\x1f", "\x1cn3\x1d\x1en4\x1f"}, "", "n[1-4]\n"},
           // Inside a name, white space other than a line break stays, as in nodeset.
           {{"-e",
             "a\xc2\xa0"
             "b"},
            "",
            "a\xc2\xa0"
            "b\n"},
           {{"-c", "\xe2\x80\x80\n\xc2\xa0"}, "", "0\n"},
       }) {
    Runner run{.input = c.input};
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << testing::PrintToString(c.input) << " "
                                  << testing::PrintToString(c.args.back());
  }
}

// nodeset reads any digit Python's int() takes and writes it back in ASCII: "n[٣]" and "n٣"
// become n3, another name. Here a number is ASCII digits only: elsewhere in a name such a
// digit is text, and in a range it is refused.
TEST(RunTest, NumbersAreAsciiDigitsOnly) {
  Runner run;
  EXPECT_EQ(run({"-f", "n\xd9\xa3", "n3", "n1"}).out, "n[1,3],n\xd9\xa3\n");
  for (std::string_view range :
       {"n[\xd9\xa3]", "n[\xef\xbc\x93-\xef\xbc\x95]", "n[1_0]", "n[+3]"}) {
    const Outcome outcome = run({"-c", range});
    EXPECT_EQ(outcome.status, 1) << range;
    EXPECT_TRUE(outcome.err.starts_with(
        "nodepart-nodeset: bad range: expected N, N-M or N-M/STEP at offset 2 of argument 2"))
        << outcome.err;
  }
}

TEST(RunTest, EmptySetsPrintAnEmptyLineOrZero) {
  Runner run{.input = "  \n# nothing\n"};
  EXPECT_EQ(run({"-f"}).out, "\n");
  EXPECT_EQ(run({"-e", ""}).out, "\n");
  EXPECT_EQ(run({"-c", " "}).out, "0\n");
  // An intersection with an empty standard input is empty.
  EXPECT_EQ(run({"-f", "n[1-3]", "-i", "-"}).out, "\n");
}

TEST(RunTest, LeadingOperationOnAnEmptySetWarnsUnlessQuiet) {
  Runner run;
  Outcome outcome = run({"-f", "-x", "n1", "n[1-3]"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "n[1-3]\n");
  EXPECT_EQ(outcome.err, "nodepart-nodeset: warning: empty left operand for set operation\n");
  EXPECT_EQ(run({"-q", "-f", "-x", "n1", "n[1-3]"}).err, "");
  // On the set read from standard input, a leading operation is what the user meant.
  run.input = "n[1-3]";
  outcome = run({"-f", "-x", "n1"});
  EXPECT_EQ(outcome.out, "n[2-3]\n");
  EXPECT_EQ(outcome.err, "");
}

TEST(RunTest, SeparatorGoesBetweenNamesOnly) {
  Runner run;
  EXPECT_EQ(run({"-e", "-S", "\\n", "n[1-3]"}).out, "n1\nn2\nn3\n");
  EXPECT_EQ(run({"-e", "-S", "", "n[1-3]"}).out, "n1n2n3\n");
  EXPECT_EQ(run({"-e", "-S", ", ", "n1"}).out, "n1\n");
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> input;
  std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

// A failure prints nothing on standard output and one line that says what and where.
TEST_P(FailureTest, NamesTheCauseAndWhere) {
  Runner run{.input = GetParam().input};
  const Outcome outcome =
      run(std::vector<std::string_view>(GetParam().args.begin(), GetParam().args.end()));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    ::testing::Values(
        FailureCase{"Argument",
                    {"-f", "n1", "n[3-1]"},
                    std::nullopt,
                    "nodepart-nodeset: reversed range: start is after end at offset 2 of "
                    "argument 3: \"n[3-1]\"\n"},
        // The offset counts from the start of the argument, across its lines.
        FailureCase{"SecondLineOfAnArgument",
                    {"-c", "n1\nrack[1-2"},
                    std::nullopt,
                    "nodepart-nodeset: unbalanced bracket: '[' is never closed at offset 7 of "
                    "argument 2: \"rack[1-2\"\n"},
        FailureCase{"OperandOfAnOption",
                    {"-f", "-xn[1-3/0]", "n1"},
                    std::nullopt,
                    "nodepart-nodeset: step of 0 at offset 8 of argument 2: \"n[1-3/0]\"\n"},
        // In standard input: the offset from its first byte, and the line.
        FailureCase{"StandardInput",
                    {"-e"},
                    "n1 n2\n# x\n  a[01-100] b\n",
                    "nodepart-nodeset: padding mismatch: a zero-padded range needs bounds of "
                    "equal width at offset 14 of standard input, line 3: \"a[01-100]\"\n"},
        // Reported in the word or line that holds it, when the words are read together.
        // Lines end at '\n' only, as nodeset reads standard input.
        FailureCase{"LineAfterCarriageReturns",
                    {"-f"},
                    "n1\rn2\r\nn3\xe2\x80\xa8n[3-1]\n",
                    "nodepart-nodeset: reversed range: start is after end at offset 14 of "
                    "standard input, line 2: \"n[3-1]\"\n"},
        // An argument's lines end at U+2028 too; the offset counts its bytes.
        FailureCase{"LineOfAnArgumentAfterU2028",
                    {"-c", "n1\xe2\x80\xa8n[3-1]"},
                    std::nullopt,
                    "nodepart-nodeset: reversed range: start is after end at offset 7 of "
                    "argument 2: \"n[3-1]\"\n"},
        FailureCase{"AmongManyWords",
                    {"-f"},
                    "n1 n2 n3\nx[1-2] n4, y9\n",
                    "nodepart-nodeset: empty item at offset 19 of standard input, line 2: "
                    "\"n4,\"\n"},
        FailureCase{"InAWordWithOperators",
                    {"-f", "n1\nn[1-9]!n[5-]"},
                    std::nullopt,
                    "nodepart-nodeset: bad range: expected N, N-M or N-M/STEP at offset 12 of "
                    "argument 2: \"n[1-9]!n[5-]\"\n"},
        FailureCase{"NodeGroup",
                    {"-f", "n1,@rack1"},
                    std::nullopt,
                    "nodepart-nodeset: no default group source (in \"@rack1\") at offset 3 of "
                    "argument 2: \"n1,@rack1\"\n"},
        FailureCase{"Wildcard",
                    {"-c"},
                    "n1 n?\n",
                    "nodepart-nodeset: no default group source (in \"n?\") at offset 3 of "
                    "standard input, line 1: \"n?\"\n"},
        FailureCase{"AdjacentGroups",
                    {"-e", "n[1-2][3-4]"},
                    std::nullopt,
                    "nodepart-nodeset: adjacent bracket groups at offset 6 of argument 2: "
                    "\"n[1-2][3-4]\"\n"},
        FailureCase{"ControlBytesAreEscapedAndLongTextCut",
                    {"-f", "\x01" + std::string(70, 'a') + "]"},
                    std::nullopt,
                    "nodepart-nodeset: unbalanced bracket: ']' without '[' at offset 71 of "
                    "argument 2: \"\\x01" +
                        std::string(59, 'a') + "...\"\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(RunTest, ReadErrorIsAFailure) {
  Runner run{.readError = "Is a directory"};
  const Outcome outcome = run({"-f", "n1", "-"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "nodepart-nodeset: cannot read standard input: Is a directory\n");
}

TEST(RunTest, LimitAppliesToEachSetAndToTheExpansion) {
  Runner run{.limits = {.names = 100}};
  EXPECT_EQ(run({"-c", "n[1-100]"}).out, "100\n");
  Outcome outcome = run({"-c", "n[1-101]"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.starts_with("nodepart-nodeset: expression expands past the limit"))
      << outcome.err;
  // Two sets under the limit fold and count, but expand past it.
  EXPECT_EQ(run({"-c", "a[1-100]", "b[1-100]"}).out, "200\n");
  EXPECT_EQ(run({"-f", "a[1-100]", "b[1-100]"}).out, "a[1-100],b[1-100]\n");
  outcome = run({"-e", "a[1-100]", "b[1-100]"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "nodepart-nodeset: the set has 200 names, more than the 100 that -e "
            "writes\n");
  // Standard input counts as one set however many words it holds; the error names the word.
  run.input = "a[1-60]\nb[1-30] c[1-11]\n";
  outcome = run({"-c"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "nodepart-nodeset: expression expands past the limit of names at offset 16 of "
            "standard input, line 2: \"c[1-11]\"\n");
}

TEST(RunTest, TheSetsTogetherHaveALimitToo) {
  Runner run{.limits = {.names = 10, .total = 25}};
  EXPECT_EQ(run({"-c", "n[1-10]", "m[1-10]", "p[1-5]"}).out, "25\n");
  Outcome outcome = run({"-c", "n[1-10]", "m[1-10]", "p1", "p[2-6]"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "nodepart-nodeset: the sets together expand past the limit of 25 names at offset 0 "
            "of argument 5: \"p[2-6]\"\n");
  // The operands of the operations count, and so do duplicates; one argument past its own
  // limit is named as before.
  outcome = run({"-c", "n[1-10]", "-x", "n[1-10]", "-i", "n[1-6]"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.starts_with("nodepart-nodeset: the sets together expand past the limit"))
      << outcome.err;
  outcome = run({"-c", "n1", "m[1-11]"});
  EXPECT_TRUE(
      outcome.err.starts_with("nodepart-nodeset: expression expands past the limit of "
                              "names at offset 0 of argument 3"))
      << outcome.err;
  // On standard input, the word that passes it.
  run.input = "a[1-3] b[1-3]";
  outcome = run({"-c", "n[1-10]", "m[1-10]", "-"});
  EXPECT_EQ(outcome.err,
            "nodepart-nodeset: the sets together expand past the limit of 25 names at offset 7 "
            "of standard input, line 1: \"b[1-3]\"\n");
}

// -e refuses a set whose text, separators and line break would pass Limits::outputBytes, as
// computed from the ranges, to the byte.
TEST(RunTest, ExpansionBytesAreCheckedBeforeAnythingIsWritten) {
  const std::vector<std::string_view> args{"-e", "-S", ", ", "x[8-10],rack[1-2]-n[099-100]",
                                           "login"};
  Runner run;
  const std::string out = run(args).out;
  ASSERT_EQ(out, "login, rack1-n099, rack1-n100, rack2-n099, rack2-n100, x8, x9, x10\n");
  run.limits.outputBytes = out.size();
  EXPECT_EQ(run(args).out, out);
  run.limits.outputBytes = out.size() - 1;
  const Outcome outcome = run(args);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "nodepart-nodeset: the names of the set take " +
                             std::to_string(out.size()) + " bytes, more than the " +
                             std::to_string(out.size() - 1) + " that -e writes\n");
}

// Runs of one operation are gathered and applied at once; any order of unions, -x, -i and -X
// (and standard input among them) gives the set of applying each in turn.
TEST(RunTest, RunsOfOperationsGiveTheSetOfEachInTurn) {
  std::mt19937_64 random(20261227);
  const auto pick = [&](std::uint64_t n) { return random() % n; };
  const auto operand = [&] {
    std::string text;
    for (std::uint64_t i = 0; i <= pick(3); ++i) {
      if (i > 0) text += pick(2) == 0 ? "," : "\n";
      const std::uint64_t lo = pick(20);
      text += pick(3) == 0 ? "n" + std::to_string(lo)
                           : "n[" + std::to_string(lo) + "-" + std::to_string(lo + pick(6)) + "]";
    }
    return text;
  };
  const auto names = [](std::string_view text) {
    std::set<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      nodesets::NodeSet set;
      EXPECT_FALSE(nodesets::Parse(text.substr(start, end - start), set));
      for (const std::string& name : set.Names()) out.insert(name);
      start = end + 1;
    }
    return out;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> args{"-f"};
    std::set<std::string> model;
    const std::string input = "n3!n4 n[1-9]!n[2-5]^n30\n";
    const std::set<std::string> inputNames{"n1", "n3", "n6", "n7", "n8", "n9", "n30"};
    bool stdinUsed = false;
    std::string kind = ",";
    for (std::uint64_t i = 0; i < 1 + pick(25); ++i) {
      if (pick(3) == 0) kind = std::string(1, ",x,iX"[pick(5)]);
      const bool fromStdin = !stdinUsed && pick(20) == 0;
      stdinUsed = stdinUsed || fromStdin;
      const std::string text = fromStdin ? "-" : operand();
      const std::set<std::string> b = fromStdin ? inputNames : names(text);
      if (kind != ",") args.push_back("-" + kind);
      args.push_back(text);
      std::set<std::string> out;
      const auto into = std::inserter(out, out.end());
      if (kind == ",") std::set_union(model.begin(), model.end(), b.begin(), b.end(), into);
      if (kind == "x") std::set_difference(model.begin(), model.end(), b.begin(), b.end(), into);
      if (kind == "i") std::set_intersection(model.begin(), model.end(), b.begin(), b.end(), into);
      if (kind == "X") {
        std::set_symmetric_difference(model.begin(), model.end(), b.begin(), b.end(), into);
      }
      model = std::move(out);
    }
    if (args[1].starts_with("-") && args[1] != "-") args.insert(args.begin() + 1, "--");
    Runner run{.input = input};
    const Outcome outcome = run(std::vector<std::string_view>(args.begin(), args.end()));
    nodesets::NodeSet want;
    ASSERT_FALSE(
        nodesets::NodeSet::FromNames(std::vector<std::string>(model.begin(), model.end()), want));
    std::string line;
    for (const std::string& arg : args) line += " '" + arg + "'";
    EXPECT_EQ(outcome.out, want.Fold() + "\n") << line;
  }
}

}  // namespace
}  // namespace nodepart::nodeset_command

namespace nodepart::nodeset_command {
namespace {

struct ShapeCase {
  std::vector<std::string_view> args;
  std::string out;  // what nodeset 1.9.1 writes for the same command line
  int status = 0;
};

// The options that shape the output, each as nodeset 1.9.1 applies it (every expected output is
// nodeset's own for the same command line; failures are status 1 with one line on stderr).
TEST(RunShapeTest, OutputShapedAsNodesetShapesIt) {
  for (const ShapeCase& c : std::vector<ShapeCase>{
           // --contiguous: runs of consecutive numbers, a pattern a line at least.
           {{"-f", "--contiguous", "n[1-3,5,7-9]", "m", "x"}, "m\nn[1-3]\nn5\nn[7-9]\nx\n"},
           {{"-e", "--contiguous", "n[1-3,5]"}, "n1 n2 n3\nn5\n"},
           {{"-c", "--contiguous", "n[1-3,5]"}, "3\n1\n"},
           // The last run of a pattern keeps the autostep; the parts fold without it.
           {{"-f", "--contiguous", "--autostep=2", "n1", "n3", "n6"}, "n1\nn[3,6]\n"},
           // --split: parts of equal size, the first ones a name larger.
           {{"-f", "--split=3", "n[1-5]", "x"}, "n[1-2]\nn[3-4]\nn5,x\n"},
           {{"-f", "--split=3", "r[1-2]n[1-3]"}, "r1n[1-2]\nr1n3,r2n1\nr2n[2-3]\n"},
           {{"-c", "--split=10", "n[1-3]"}, "1\n1\n1\n"},
           {{"-f", "--split=0", "n[1-3]"}, "n[1-3]\n"},
           {{"-f", "--split=2", "--", ""}, "\n"},
           // -I: the places of the slices; a slice ending at -1 ends at 0.
           {{"-f", "-I", "0-10/3", "n[1-5]", "m[1-5]"}, "m[1,4],n[2,5]\n"},
           {{"-f", "-I", "-3--2", "n[1-9]"}, "n[7-8]\n"},
           {{"-f", "-I", "-3--1", "n[1-9]"}, "\n"},
           {{"-f", "-I", "1,01", "n[1-9]"}, "n2\n"},
           {{"-f", "-I", "x", "n[1-9]"}, "", 1},
           // -O, per name for -e, per name then folded for -f, per count for -c.
           {{"-e", "-O", "<%s>", "n[1-3]"}, "<n1> <n2> <n3>\n"},
           {{"-f", "-O", "%s-ib", "n[1-3]", "m1"}, "m1-ib,n[1-3]-ib\n"},
           {{"-c", "-O", "%05d", "n[1-3]"}, "00003\n"},
           {{"-c", "-O", "%.2f", "n[1-3]"}, "3.00\n"},
           {{"-e", "-O", "%%%s", "n1"}, "%n1\n"},
           {{"-f", "-O", " %s x ", "n1", "n2"}, "n[1-2] x\n"},
           {{"-e", "-O", "%s,x", "n1", "n2"}, "n1,x n2,x\n"},
           {{"-e", "-O", "%d", "n1"}, "", 1},
           {{"-c", "-O", "x", "n1"}, "", 1},
           // --autostep: a count, 'auto' (at least the set's names), a percentage of them.
           {{"-f", "--autostep=3", "n1", "n3", "n5", "n7", "n8"}, "n[1-7/2,8]\n"},
           {{"-f", "--autostep=2", "n[1-9/2]", "n[20-30/5]", "x"}, "n[1-9/2,20-30/5],x\n"},
           {{"-f", "--autostep=auto", "n[1-9/2]"}, "n[1-9/2]\n"},
           {{"-f", "--autostep=auto", "n[1-9/2]", "x"}, "n[1,3,5,7,9],x\n"},
           {{"-f", "--autostep=50%", "n[1-9/2]", "n20", "n21"}, "n[1-9/2,20-21]\n"},
           {{"-f", "--autostep=0", "n1", "n5"}, "n[1-5/4]\n"},
           {{"-f", "--autostep=nan%", "n1"}, "", 1},
           // -R: range sets.
           {{"-R", "-f", "1", "2", "3", "7"}, "1-3,7\n"},
           {{"-R", "-f", "--", "-3-2", "9"}, "-3-2,9\n"},
           {{"-R", "-e", "1-3,05"}, "1 2 3 05\n"},
           {{"-R", "-f", "--autostep=3", "1-10/2"}, "1-9/2\n"},
           {{"-R", "-f", "-O", "x%s", "1-3"}, "x1-3\n"},
           {{"-R", "-f", "--split=2", "1-5"}, "1-3\n4-5\n"},
           {{"-R", "-f", "-I", "0-1", "5-9"}, "5-6\n"},
           {{"-R", "-f", "1,,2"}, "", 1},
           // nodeset's RangeSet fails on a contiguous part that ends at -1.
           {{"-R", "-f", "--contiguous", "--", "-3--1,5"}, "", 1},
           {{"-R", "-f", "--contiguous", "--", "-3--2,5"}, "-3--2\n5\n"},
           // --axis: the numbers that fold, from 1, or one from the end.
           {{"--axis=1", "-f", "r[1-2]n[1-2]"}, "r[1-2]n1,r[1-2]n2\n"},
           {{"--axis=-1", "-f", "r[1-2]n[1-2]", "x[1-3]"}, "r1n[1-2],r2n[1-2],x[1-3]\n"},
           {{"--axis=2", "-f", "x[1-3]"}, "x1,x2,x3\n"},
           {{"--axis=-1-2", "-f", "x[1-3]"}, "", 1},
           // --pick of at least the whole set keeps it; a negative count fails.
           {{"--pick=5", "-f", "n[1-3]"}, "n[1-3]\n"},
           {{"--pick=-1", "-f", "n[1-3]"}, "", 1},
       }) {
    Runner run;
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, c.status) << c.args[1] << " " << c.args.back();
    EXPECT_EQ(outcome.out, c.out) << c.args[1] << " " << c.args.back();
    if (c.status != 0) {
      EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
  }
}

// -O's failure names the text that is not one name, not the first text made.
TEST(RunShapeTest, FormatRefusalNamesTheTextRefused) {
  Runner run;
  const Outcome outcome = run({"-f", "-O", "%s9999999999999999999", "a", "n1"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "nodepart-nodeset: -O makes a text that is not one node name: "
            "\"n19999999999999999999\"\n");
}

// --pick keeps that many names of the set, distinct, and any of them: over 400 runs picking 2 of
// 5 names, each name is picked at least once (a name missed by all has probability 5 * 0.6^400).
TEST(RunShapeTest, PickKeepsThatManyDistinctNamesOfTheSetEachLikely) {
  const std::set<std::string> all{"n1", "n2", "n3", "n4", "x"};
  std::set<std::string> seen;
  for (int i = 0; i < 400; ++i) {
    Runner run;
    const Outcome outcome = run({"-e", "--pick=2", "-S", "\\n", "n[1-4]", "x"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::string> names;
    std::string_view out = outcome.out;
    while (!out.empty()) {
      const std::size_t end = out.find('\n');
      names.emplace_back(out.substr(0, end));
      out.remove_prefix(end + 1);
    }
    ASSERT_EQ(names.size(), 2U) << outcome.out;
    EXPECT_NE(names[0], names[1]);
    for (const std::string& name : names) {
      EXPECT_TRUE(all.contains(name)) << name;
      seen.insert(name);
    }
  }
  EXPECT_EQ(seen, all);
}

// Range sets are read from standard input as node sets are: words, comments, and an operation
// with an empty standard input applies (nodeset skips it: a listed difference).
TEST(RunShapeTest, RangeSetsFromStandardInput) {
  struct Case {
    std::vector<std::string_view> args;
    std::string input;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {{"-R", "-f"}, "1-3 5\n7 # 8\n", "1-3,5,7\n"},
           {{"-R", "-f", "9", "-", "-x", "2"}, "1-3\n", "1,3,9\n"},
           {{"-R", "-f", "1-3", "-i", "-"}, "", "\n"},
           {{"-R", "-c", "-x", "-", "1-5"}, "2\n", "5\n"},
       }) {
    Runner run{.input = c.input};
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << c.args.back();
  }
}

// Range sets are held to the limits of node sets: each argument (its lines together) and all of
// them together.
TEST(RunShapeTest, RangeSetsKeepToTheLimits) {
  struct Case {
    std::vector<std::string_view> args;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           {{"-R", "-c", "1-10"}, 0},
           {{"-R", "-c", "1-11"}, 1},
           {{"-R", "-c", "1-6\n7-12"}, 1},
           {{"-R", "-c", "1-10", "1-10", "1-5"}, 0},
           {{"-R", "-c", "1-10", "1-10", "1-6"}, 1},
       }) {
    Runner run{.limits = Limits{.names = 10, .total = 25, .outputBytes = 1000}};
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, c.status) << c.args.back() << ": " << outcome.err;
  }
}

// -s with -R is ignored with a warning, as nodeset warns, unless -q.
// The source is still made the default, as nodeset does: without group sources, an unknown one
// (the warning for a known one: group_commands_test.cpp).
TEST(RunShapeTest, GroupSourceWithRangeSetsMustStillExist) {
  Runner run;
  const Outcome outcome = run({"-R", "-s", "rack", "-f", "1-3"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "nodepart-nodeset: unknown group source \"rack\"\n");
}

}  // namespace
}  // namespace nodepart::nodeset_command
