// SPDX-License-Identifier: MIT
#include "options.hpp"

#include <nodepart/text/python.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nodepart::nodeset_command {

// Checks how command lines turn into a run, mostly with tables of cases that pair a list of words
// with the result expected. ParseWords hands the words to ParseCommandLine; a case first checks
// the action of the Parsed it gets back, then the options or the error text that go with that
// action. Expected steps are built by small helpers, so a case compares operand, argument index
// and offset together. Further tests call DecodeSeparator and PythonInt directly, and the last one
// reads HelpText and tries what it lists on the parser. The tests share no state and can run in
// any order.
void PrintTo(const Step& s, std::ostream* os) {
  // Indexed by the numeric value of the operation, so the names must stand in the order of the
  // enumerators of nodesets::Op. An enumerator added there needs a name here, or the index runs
  // past the end.
  static constexpr const char* kNames[] = {"union", "intersection", "difference", "xor"};
  *os << kNames[static_cast<int>(s.operation)] << "("
      << (s.fromStdin ? "stdin" : "\"" + s.operand + "\"") << " @" << s.argument << ":" << s.offset
      << ")";
}

namespace {

using Action = Parsed::Action;

// Takes a vector by value so that a braced list of words can be passed straight in; the vector
// converts to the span the parser wants. The span dies with this call, which is fine because
// Parsed owns its strings.
Parsed ParseWords(std::vector<std::string_view> words) { return ParseCommandLine(words); }

// A union of node-set text. The index counts from 1 and includes the options: in {"-f", "a"} the
// set "a" is argument 2. The offset stays 0, as for an operand that is a whole argument.
Step U(std::string text, std::size_t arg) {
  return {Operation::kUnion, false, std::move(text), arg};
}
// The operand's own index is expected, not that of the option before it: in {"-f", "a", "-i", "c"}
// it is 4.
Step I(std::string text, std::size_t arg) {
  return {Operation::kIntersection, false, std::move(text), arg};
}
// Takes an offset as well, for a value attached to its option: in "-xa" the operand starts at byte
// 2 of the argument.
Step D(std::string text, std::size_t arg, std::size_t offset = 0) {
  return {Operation::kDifference, false, std::move(text), arg, offset};
}
Step X(std::string text, std::size_t arg) {
  return {Operation::kSymmetricDifference, false, std::move(text), arg};
}
// A step that reads standard input, so its operand is empty. Index 0 stands for the read made
// because no set was given, which no argument asked for; a `-` on the command line has a real
// index. In "--intersection=-" the dash is at offset 15, after 14 characters of name and the
// equals sign.
Step In(Operation op, std::size_t arg, std::size_t offset = 0) {
  return {op, true, {}, arg, offset};
}

// One command line and the plan expected from it. The name also becomes the name of the generated
// test, so GoogleTest needs it to be unique and made of letters, digits and underscores.
struct StepsCase {
  const char* name;
  std::vector<std::string_view> args;
  std::vector<Step> steps;
  std::size_t leading;
  bool fromStdin;
};

// Prints a failing case by its name; without this GoogleTest would fall back to dumping the bytes
// of the struct. It has to be in the namespace of StepsCase to be found.
void PrintTo(const StepsCase& c, std::ostream* os) { *os << c.name; }

// Needs no set-up of its own; it only carries the case as the test parameter.
class StepsTest : public ::testing::TestWithParam<StepsCase> {};

// The order of operations is nodepart-nodeset's contract with scripts written for nodeset.
TEST_P(StepsTest, ApplyInTheOrderNodesetApplies) {
  const Parsed parsed = ParseWords(GetParam().args);
  // Stops here when the parse fails: the options are meaningful only for kRun, and comparing them
  // would bury the parser's own message.
  ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
  // Compares order, operation, operand, argument index and offset at once, since the equality of
  // Step covers its fields. A step in the right place but with a wrong index therefore fails too.
  EXPECT_EQ(parsed.options.steps, GetParam().steps);
  // The initial read of standard input is not part of this count, even when it is the first step.
  EXPECT_EQ(parsed.options.leadingOperations, GetParam().leading);
  EXPECT_EQ(parsed.options.startsFromStdin, GetParam().fromStdin);
}

// In the case grouped by kind, the options give x1 at index 2, d1 at 4, i1 at 6, d2 at 9 and i2 at
// 11. The plan is the read of standard input, then i1, i2, d1, d2 and x1: five leading operations
// in six steps. In the last case -x takes the next word whatever it looks like, so "-e" is an
// operand and does not clash with -f.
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

// Covers short, long, abbreviated, repeated and clustered spellings of the commands.
TEST(OptionsTest, CommandsAndTheirSpellings) {
  struct Case {
    std::vector<std::string_view> args;
    Command command;
  };
  // An exact name wins over longer names that begin with it: "--list" is a command although
  // "--list-all" and "--list-sources" share the prefix. An abbreviation needs enough letters to
  // leave one candidate, so "--exp" is read while "--ex" would also fit --exclude. Two spellings
  // of one command, such as "--list-s" and "--groupsources", do not count as two commands.
  for (const Case& c : std::vector<Case>{{{"-e", "a"}, Command::kExpand},
                                         {{"--expand", "a"}, Command::kExpand},
                                         {{"--exp", "a"}, Command::kExpand},
                                         {{"-f", "a"}, Command::kFold},
                                         {{"--fold", "a"}, Command::kFold},
                                         {{"-c", "a"}, Command::kCount},
                                         {{"--cou", "a"}, Command::kCount},
                                         {{"-l", "a"}, Command::kList},
                                         {{"--list", "a"}, Command::kList},
                                         {{"-lll"}, Command::kList},
                                         {{"-L"}, Command::kListAll},
                                         {{"--list-a"}, Command::kListAll},
                                         {{"-r", "a"}, Command::kRegroup},
                                         {{"--reg", "a"}, Command::kRegroup},
                                         {{"--list-sources"}, Command::kListSources},
                                         {{"--groupsources"}, Command::kListSources},
                                         {{"--list-s", "--groupsources"}, Command::kListSources},
                                         {{"-f", "-f", "a"}, Command::kFold},
                                         {{"-qc", "a"}, Command::kCount}}) {
    const Parsed parsed = ParseWords(c.args);
    // The first word identifies the case in the message; a case here must therefore have at least
    // one argument.
    ASSERT_EQ(parsed.action, Action::kRun) << c.args[0] << ": " << parsed.error;
    EXPECT_EQ(parsed.options.command, c.command) << c.args[0];
  }
}

// The separator is compared after its escapes are decoded, which the parser does itself.
TEST(OptionsTest, SeparatorSpellingsAndQuiet) {
  struct Case {
    std::vector<std::string_view> args;
    std::string separator;
    bool quiet;
  };
  // In "-eS," the cluster ends at S, which takes the rest of the word as its value: a comma. The
  // C++ literal "\\n" is a backslash and an n, and comes back as one newline. An empty separator
  // is a value like another and does not bring back the default space.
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
  // No command is needed for help: the parse ends before that check is made.
  EXPECT_EQ(ParseWords({"-h"}).action, Action::kHelp);
  EXPECT_EQ(ParseWords({"--help", "-Z"}).action, Action::kHelp);
  // Help is recognised inside a cluster too, after the f has been read as a command.
  EXPECT_EQ(ParseWords({"-fh"}).action, Action::kHelp);
  EXPECT_EQ(ParseWords({"--version"}).action, Action::kVersion);
  // Without the early stop, -e followed by -f would be refused as two commands.
  EXPECT_EQ(ParseWords({"--vers", "-e", "-f"}).action, Action::kVersion);
  // Before them, a bad option is still an error, as the arguments are read in order.
  EXPECT_EQ(ParseWords({"-Z", "-h"}).action, Action::kUsageError);
}

// These errors are compared by their beginning, because some messages go on after it, for instance
// with the list of commands to choose from.
TEST(OptionsTest, BadCommandLinesAreUsageErrors) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view error;
  };
  // An empty command line is an error, not a default fold, though Options starts out with kFold. A
  // cluster is read letter by letter, so "-fr" is two commands and "-fT" fails on T alone, which
  // the message names as -T. A name longer than the option it starts with, such as "--regroupx",
  // is not an abbreviation.
  for (const Case& c : std::vector<Case>{
           {{}, "no command given"},
           {{"-q", "-R", "-s", "x", "1-3"}, "no command given"},
           {{"a"}, "no command given"},
           {{"-e", "-f", "a"}, "multiple commands"},
           {{"-ce", "a"}, "multiple commands"},
           {{"-Z"}, "no such option: -Z"},
           {{"-fr", "a"}, "multiple commands"},
           {{"-l", "-L"}, "multiple commands"},
           {{"-l", "--groupsources"}, "multiple commands"},
           {{"-fT", "a"}, "no such option: -T"},
           {{"--regroupx"}, "no such option: --regroupx"},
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
  // The action is part of the case because the table mixes both kinds of error, and the exit
  // status depends on which one it is.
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
           {{"a", "-x"},
            Action::kUsageError,
            "no command given: choose one of -e, -f, -c, -l, -L, -r, --list-sources"},
           {{"-S", "\\x", "a"},
            Action::kUsageError,
            "no command given: choose one of -e, -f, -c, -l, -L, -r, --list-sources"},
           {{"-e", "-c", "-S", "\\", "a"},
            Action::kUsageError,
            "multiple commands given: choose one of -e, -f, -c, -l, -L, -r, --list-sources"},
           {{"-f", "a", "-S", "\\", "-x"},
            Action::kUsageError,
            "option -S after the node sets: options go before them"},
       }) {
    const Parsed parsed = ParseWords(c.args);
    EXPECT_EQ(parsed.action, c.action) << parsed.error;
    // The whole message is compared here, including the advice after the colon, so a change of
    // wording in the parser has to be made here as well.
    EXPECT_EQ(parsed.error, c.error);
  }
}

// Every option of nodeset's --help, each as it is read: the options given against the options
// of the same command line without them.
TEST(OptionsTest, EveryOptionIsReadIntoItsField) {
  // The function applies to the expected options the change the arguments should make. It is a
  // plain function pointer, so the lambdas in the table cannot capture anything.
  struct Case {
    std::vector<std::string_view> args;
    void (*expect)(Options&);
  };
  using Kind = Autostep::Kind;
  // The value of a long option starts after the first equals sign, so "--groupsource==" gives "=".
  // Integers are stored by value, not as written: 0x10 becomes 16 and 017 becomes 15. An empty -O
  // is kept as an empty format, whereas an empty -I or --axis leaves its field unset.
  const std::vector<Case> cases{
      {{"-s", "rack"}, [](Options& o) { o.groupSource = "rack"; }},
      {{"--groupsource=="}, [](Options& o) { o.groupSource = "="; }},
      {{"-srack"}, [](Options& o) { o.groupSource = "rack"; }},
      {{"--groupsconf", "/x/groups.conf"}, [](Options& o) { o.groupsConf = "/x/groups.conf"; }},
      {{"--groupsc=-"}, [](Options& o) { o.groupsConf = "-"; }},
      {{"-a"}, [](Options& o) { o.allNodes = true; }},
      {{"--all"}, [](Options& o) { o.allNodes = true; }},
      {{"-G"}, [](Options& o) { o.groupBase = true; }},
      {{"--groupb"}, [](Options& o) { o.groupBase = true; }},
      {{"-d"}, [](Options& o) { o.debug = true; }},
      {{"--debug"}, [](Options& o) { o.debug = true; }},
      {{"-R"}, [](Options& o) { o.rangeset = true; }},
      {{"--rangeset"}, [](Options& o) { o.rangeset = true; }},
      {{"-O", "<%s>"}, [](Options& o) { o.outputFormat = "<%s>"; }},
      {{"--output-format=%d"}, [](Options& o) { o.outputFormat = "%d"; }},
      {{"-O", ""}, [](Options& o) { o.outputFormat = ""; }},
      {{"-I", "0-2"}, [](Options& o) { o.slice = "0-2"; }},
      {{"--slice=-1"}, [](Options& o) { o.slice = "-1"; }},
      {{"-I", ""}, [](Options&) {}},  // an empty slice is none, as in nodeset
      {{"--split", "3"}, [](Options& o) { o.split = 3; }},
      {{"--split=0x10"}, [](Options& o) { o.split = 16; }},
      {{"--split=-2"}, [](Options& o) { o.split = -2; }},
      {{"--contiguous"}, [](Options& o) { o.contiguous = true; }},
      {{"--axis", "1-2"}, [](Options& o) { o.axis = "1-2"; }},
      {{"--axis=-1"}, [](Options& o) { o.axis = "-1"; }},
      {{"--axis="}, [](Options&) {}},
      {{"--pick", "2"}, [](Options& o) { o.pick = 2; }},
      {{"--pick=017"}, [](Options& o) { o.pick = 15; }},
      {{"--autostep", "4"},
       [](Options& o) {
         // Expected values name the fields in order: kind, count, fraction. The one that does not
         // belong to the kind must stay 0, because the comparison covers it too.
         o.autostep = Autostep{Kind::kCount, 4, 0};
       }},
      {{"--autostep=50%"},
       [](Options& o) {
         // A percentage is divided by 100: 50 gives 0.5, which a double holds exactly.
         o.autostep = Autostep{Kind::kFraction, 0, 0.5};
       }},
      {{"--autostep=auto"},
       [](Options& o) {
         o.autostep = Autostep{Kind::kAuto, 0, 0};
       }},
      {{"--autostep=2", "--autostep=3"},
       [](Options& o) {
         // When the option is repeated, the last value replaces the earlier one.
         o.autostep = Autostep{Kind::kCount, 3, 0};
       }},
      {{"-q"}, [](Options& o) { o.quiet = true; }},
  };
  for (const Case& c : cases) {
    // The command goes first and the set last, so the options under test stand where options are
    // allowed and standard input is not read.
    std::vector<std::string_view> args{"-f"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.emplace_back("n1");
    const Parsed parsed = ParseWords(args);
    const Parsed plain = ParseWords({"-f", "n1"});
    ASSERT_EQ(parsed.action, Action::kRun) << c.args[0] << ": " << parsed.error;
    Options expected = plain.options;
    // The extra words move n1: with {"-s", "rack"} it is argument 4, while in the plain command
    // line it is argument 2. Without this adjustment the comparison would fail on the index alone.
    expected.steps.at(0).argument = args.size();  // n1 comes last
    c.expect(expected);
    // Comparing the whole of Options also catches an option that changes a field it should not
    // touch. A failure shows the first word of the case but not the field that differs, so look at
    // the case's lambda.
    EXPECT_TRUE(parsed.options == expected) << c.args[0];
  }
}

// -l and -L count, as nodeset's -l, -ll and -lll do; a command given twice is one command.
TEST(OptionsTest, ListLevelsCount) {
  struct Case {
    std::vector<std::string_view> args;
    Command command;
    int level;
  };
  // Letters in clusters and long spellings add to one count: "-l", "--list" and "-ql" make 3. A
  // command that is not a listing leaves the level at 0.
  for (const Case& c : std::vector<Case>{
           {{"-l"}, Command::kList, 1},
           {{"-ll"}, Command::kList, 2},
           {{"-lll", "n1"}, Command::kList, 3},
           {{"-l", "--list", "-ql"}, Command::kList, 3},
           {{"-L"}, Command::kListAll, 1},
           {{"-LL", "--list-all"}, Command::kListAll, 3},
           {{"-f"}, Command::kFold, 0},
       }) {
    const Parsed parsed = ParseWords(c.args);
    ASSERT_EQ(parsed.action, Action::kRun) << c.args[0] << ": " << parsed.error;
    EXPECT_EQ(parsed.options.command, c.command) << c.args[0];
    EXPECT_EQ(parsed.options.listLevel, c.level) << c.args[0];
  }
}

// Standard input is read when no set is given, but for -a, whose set is all the nodes, and for
// the listings.
TEST(OptionsTest, StandardInputIsReadWhenNodesetReadsIt) {
  struct Case {
    std::vector<std::string_view> args;
    bool fromStdin;
  };
  // An operand of -x or -i given as an option is not a node set for this purpose: "-e -x n1" still
  // reads standard input, and n1 is then taken out of what was read. With -a the same operation
  // causes no read.
  for (const Case& c : std::vector<Case>{{{"-f"}, true},
                                         {{"-r"}, true},
                                         {{"-e", "-x", "n1"}, true},
                                         {{"-f", "-a"}, false},
                                         {{"-c", "-a", "-x", "n1"}, false},
                                         {{"-l"}, false},
                                         {{"-L", "-i", "n1"}, false},
                                         {{"--list-sources"}, false}}) {
    const Parsed parsed = ParseWords(c.args);
    ASSERT_EQ(parsed.action, Action::kRun) << c.args[0] << ": " << parsed.error;
    // Labels the case by its last word, which tells apart more of these cases than the first
    // would.
    EXPECT_EQ(parsed.options.startsFromStdin, c.fromStdin) << c.args.back();
  }
}

// The values nodeset's option parser refuses, and the conflicts nodeset refuses after it, with
// nodeset's messages and in nodeset's order (status 2).
TEST(OptionsTest, ValuesAndConflictsRefusedAsNodesetRefusesThem) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view error;
  };
  // The ending shared by the --autostep messages, kept out of the table and appended when the
  // messages are compared.
  constexpr std::string_view kAutostep = ", should be node count, node percentage or 'auto'";
  // Bad values are quoted as Python's repr does: single quotes, double quotes when the text holds
  // a single one (it's), and a tab written as \t. A bad value is reported when it is reached, so
  // it comes before a later unknown option and before the conflicts. For --contiguous it matters
  // that --split was given, not its value: 0 conflicts as well.
  for (const Case& c : std::vector<Case>{
           {{"-f", "--autostep=x", "a"}, "option --autostep: invalid value: 'x'"},
           {{"-f", "--autos", "%5", "a"}, "option --autostep: invalid value: '%5'"},
           {{"-f", "--autostep=0x10"}, "option --autostep: invalid value: '0x10'"},
           {{"-f", "--autostep=auto%"}, "option --autostep: invalid value: 'auto%'"},
           {{"-f", "--autostep=1.5"}, "option --autostep: invalid value: '1.5'"},
           {{"-f", "-s", "-a"}, "option -s: invalid value: '-a'"},
           {{"-f", "--groupsource="}, "option --groupsource: invalid value: ''"},
           {{"-f", "--groupsource", "-x"}, "option --groupsource: invalid value: '-x'"},
           {{"-f", "--split=x", "a"}, "option --split: invalid integer value: 'x'"},
           {{"-f", "--pick", "08"}, "option --pick: invalid integer value: '08'"},
           {{"-f", "--pick", "it's"}, "option --pick: invalid integer value: \"it's\""},
           {{"-f", "--split=a\tb"}, "option --split: invalid integer value: 'a\\tb'"},
           {{"-f", "--split", "1e3"}, "option --split: invalid integer value: '1e3'"},
           // In the order they are given.
           {{"-f", "--split=x", "--pick=y"}, "option --split: invalid integer value: 'x'"},
           {{"-Z", "--split=x"}, "no such option: -Z"},
           {{"--pick=y", "-Z"}, "option --pick: invalid integer value: 'y'"},
           {{"--l"}, "ambiguous option: --l (--list, --list-all, --list-sources)"},
           {{"--groups"},
            "ambiguous option: --groups (--groupsconf, --groupsource, --groupsources)"},
           {{"-f", "--groupsource"}, "--groupsource option requires a value"},
           {{"-f", "-I"}, "-I/--slice option requires a value"},
           {{"-f", "--axis"}, "--axis option requires a value"},
           {{"--contiguous=1", "-f"}, "--contiguous option does not take a value"},
           // Then the conflicts.
           {{"-R", "-r", "a"}, "-a/-r only supported in NodeSet mode"},
           {{"-c", "-R", "-a"}, "-a/-r only supported in NodeSet mode"},
           {{"-f", "--split=2", "--contiguous"},
            "incompatible splitting options (split, contiguous)"},
           {{"-f", "--split=0", "--contiguous"},
            "incompatible splitting options (split, contiguous)"},
           {{"-e", "--axis=1"}, "--axis option is only supported when folding nodeset"},
           {{"-f", "-R", "--axis", "1"}, "--axis option is only supported when folding nodeset"},
           {{"-r", "--axis", "1"}, "--axis option is only supported when folding nodeset"},
           {{"-e", "-f", "-R", "-r"}, "multiple commands"},
           {{"-R", "-r", "--split=1", "--contiguous"}, "-a/-r only supported in NodeSet mode"},
           {{"-e", "--split=1", "--contiguous", "--axis=1"},
            "incompatible splitting options (split, contiguous)"},
       }) {
    const Parsed parsed = ParseWords(c.args);
    EXPECT_EQ(parsed.action, Action::kUsageError) << c.error;
    // Three comparisons: --autostep errors get their shared ending added, the message about
    // several commands is matched by its beginning, and the rest must be equal in full.
    if (c.error.starts_with("option --autostep")) {
      EXPECT_EQ(parsed.error, std::string(c.error) + std::string(kAutostep));
    } else if (c.error == "multiple commands") {
      EXPECT_TRUE(parsed.error.starts_with(c.error)) << parsed.error;
    } else {
      EXPECT_EQ(parsed.error, c.error);
    }
  }
}

// A failure of the sets or of the separator comes only from a command that reads them: nodeset
// lists its sources before it reads a set, and the listings write no separator.
TEST(OptionsTest, FailuresOnlyWhereNodesetMeetsThem) {
  struct Case {
    std::vector<std::string_view> args;
    Action action;
  };
  // The same trailing -x is accepted with --list-sources and fails with -l, which does read sets.
  // The same bad separator is accepted with -l and fails with -c and -r, so -c decodes it even
  // though it prints a number.
  for (const Case& c : std::vector<Case>{
           {{"--list-sources", "a", "-x"}, Action::kRun},
           {{"--list-sources", "-S", "\\x"}, Action::kRun},
           {{"-l", "-S", "\\x"}, Action::kRun},
           {{"-L", "-S", "\\x", "a"}, Action::kRun},
           {{"-l", "a", "-x"}, Action::kFailure},
           {{"-L", "a", "-i"}, Action::kFailure},
           {{"-r", "-S", "\\x", "a"}, Action::kFailure},
           {{"-c", "-S", "\\x", "a"}, Action::kFailure},
       }) {
    const Parsed parsed = ParseWords(c.args);
    EXPECT_EQ(parsed.action, c.action) << c.args[0] << " " << c.args.back() << ": " << parsed.error;
  }
}

// Python's int(text, base), and optparse's choice of the base for --split and --pick, checked
// against Python 3.11.
TEST(OptionsTest, IntegersReadAsPythonReadsThem) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> split;   // as --split reads it (optparse)
    std::optional<std::int64_t> base10;  // as int(text) reads it
  };
  constexpr std::int64_t kMax = INT64_MAX;
  constexpr std::int64_t kMin = INT64_MIN;
  for (const Case& c : std::vector<Case>{
           {"0x1f", 31, std::nullopt},
           {"0X1F", 31, std::nullopt},
           {"0x_1f", 31, std::nullopt},
           {"0x", std::nullopt, std::nullopt},
           {"-0x5", std::nullopt, std::nullopt},
           {" 0x10", std::nullopt, std::nullopt},
           {"0x10 ", 16, std::nullopt},
           {"0b101", 5, std::nullopt},
           {"0b", 0, std::nullopt},
           {"0b_1", std::nullopt, std::nullopt},
           {"0b 1", 1, std::nullopt},
           {"017", 15, 17},
           {"0o17", 15, std::nullopt},
           {"0_7", 7, 7},
           {"08", std::nullopt, 8},
           {"00", 0, 0},
           {"0", 0, 0},
           {" 5 ", 5, 5},
           {"\t5\n", 5, 5},
           {"+5", 5, 5},
           {"-5", -5, -5},
           {"5_000", 5000, 5000},
           {"5__0", std::nullopt, std::nullopt},
           {"_5", std::nullopt, std::nullopt},
           {"5_", std::nullopt, std::nullopt},
           {"", std::nullopt, std::nullopt},
           {"-", std::nullopt, std::nullopt},
           {"1e3", std::nullopt, std::nullopt},
           {"9223372036854775807", kMax, kMax},
           {"99999999999999999999", kMax, kMax},
           {"-9223372036854775808", kMin, kMin},
           {"-99999999999999999999", kMin, kMin},
       }) {
    std::string value = "--split=";
    value += c.text;
    const Parsed parsed = ParseWords({"-f", value, "n1"});
    if (c.split) {
      ASSERT_EQ(parsed.action, Action::kRun) << c.text << ": " << parsed.error;
      EXPECT_EQ(parsed.options.split, c.split) << c.text;
    } else {
      EXPECT_EQ(parsed.action, Action::kUsageError) << c.text;
    }
    EXPECT_EQ(text::PythonInt(c.text, 10), c.base10) << c.text;
  }
}

// --autostep as ClusterShell reads it, checked against ClusterShell 1.9.1's check_autostep.
TEST(OptionsTest, AutostepReadAsClusterShellReadsIt) {
  using Kind = Autostep::Kind;
  struct Case {
    std::string_view text;
    std::optional<Autostep> autostep;
  };
  // Infinity is a valid fraction here: it comes from "inf%" and also from a number too large for a
  // double.
  const double inf = std::numeric_limits<double>::infinity();
  // A count is read in base 10, so "010" is 10, unlike with --split, where a leading 0 means
  // octal. Fractions are compared exactly, so some are written as the division that gives them:
  // "5.5%" is 5.5 / 100.0. 1e400 overflows to infinity and 1e-400 underflows to 0, and neither is
  // refused. "auto" is case-sensitive, and a number with a decimal point needs the percent sign.
  for (const Case& c : std::vector<Case>{
           {"4", Autostep{Kind::kCount, 4, 0}},
           {" 7 ", Autostep{Kind::kCount, 7, 0}},
           {"1_0", Autostep{Kind::kCount, 10, 0}},
           {"010", Autostep{Kind::kCount, 10, 0}},
           {"-3", Autostep{Kind::kCount, -3, 0}},
           {"auto", Autostep{Kind::kAuto, 0, 0}},
           {"50%", Autostep{Kind::kFraction, 0, 0.5}},
           {"5.5%", Autostep{Kind::kFraction, 0, 5.5 / 100.0}},
           {".5%", Autostep{Kind::kFraction, 0, 0.5 / 100.0}},
           {"5.%", Autostep{Kind::kFraction, 0, 0.05}},
           {"5 %", Autostep{Kind::kFraction, 0, 0.05}},
           {"1_0.5%", Autostep{Kind::kFraction, 0, 10.5 / 100.0}},
           {"1e2%", Autostep{Kind::kFraction, 0, 1.0}},
           {"inf%", Autostep{Kind::kFraction, 0, inf}},
           {"-Infinity%", Autostep{Kind::kFraction, 0, -inf}},
           {"1e400%", Autostep{Kind::kFraction, 0, inf}},
           {"1e-400%", Autostep{Kind::kFraction, 0, 0.0}},
           {"0x10", std::nullopt},
           {"auto%", std::nullopt},
           {"AUTO", std::nullopt},
           {"%", std::nullopt},
           {"5%%", std::nullopt},
           {"%5", std::nullopt},
           {"1.5", std::nullopt},
           {"1_e2%", std::nullopt},
           {"1e_2%", std::nullopt},
           {"", std::nullopt},
       }) {
    std::string value = "--autostep=";
    value += c.text;
    const Parsed parsed = ParseWords({"-f", value, "n1"});
    if (c.autostep) {
      ASSERT_EQ(parsed.action, Action::kRun) << c.text << ": " << parsed.error;
      // Compares kind, count and fraction together, so a percentage must leave the count at 0.
      EXPECT_EQ(parsed.options.autostep, c.autostep) << c.text;
    } else {
      EXPECT_EQ(parsed.action, Action::kUsageError) << c.text;
    }
  }
  // NaN equals nothing: its kind is checked alone.
  const Parsed nan = ParseWords({"-f", "--autostep=nan%", "n1"});
  ASSERT_EQ(nan.action, Action::kRun) << nan.error;
  // Must hold before the two lines below look inside the optional.
  ASSERT_TRUE(nan.options.autostep);
  EXPECT_EQ(nan.options.autostep->kind, Kind::kFraction);
  EXPECT_TRUE(std::isnan(nan.options.autostep->fraction));
}

TEST(SeparatorTest, DecodesPythonEscapes) {
  struct Case {
    std::string_view text;
    // Empty when the escape is malformed; an empty string, by contrast, is a valid separator.
    std::optional<std::string> decoded;
  };
  // An octal escape takes at most three digits, so \1012 is the letter A followed by a 2. The zero
  // byte is built with a count, since a string made from the literal would end at it and be empty.
  // An unknown escape such as \q keeps its backslash, while a backslash before a newline vanishes
  // together with the newline.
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
    // Leaves out the error pointer, which also checks that a malformed escape is handled without
    // one.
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
  // Offsets count bytes of the text as written, not of the decoded result. After a comma and an
  // escaped backslash, the lone backslash is at 3; after \n, the bad \x is at 2. The quoted escape
  // stops before the first character that is not a hex digit, so neither the g nor the newline
  // appears in the message.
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
    // Declared inside the loop so that a message left by one case cannot pass for that of the
    // next.
    std::string error;
    EXPECT_EQ(DecodeSeparator(c.text, &error), std::nullopt) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// The options the help lists are the options the parser takes: every short option it knows is
// listed, and every option listed (short or long) is one it knows.
TEST(HelpTest, ListsExactlyTheOptionsTheParserTakes) {
  // Gives the parser the option alone and treats it as unknown only when the error says so for
  // that very option. Other errors still mean it is known: -S lacks its value and -q lacks a
  // command, but both were recognised.
  const auto known = [](const std::string& option) {
    const Parsed parsed = ParseWords({option});
    return parsed.action != Action::kUsageError ||
           !parsed.error.starts_with("no such option: " + option);
  };
  // The help's option lines: "  -x, --exclude=SET  ..." and "  --version  ...".
  std::set<std::string> listed;
  std::string_view help = HelpText();
  while (!help.empty()) {
    // When the last line has no newline, find returns npos and the minimum turns it into the end
    // of the text.
    const std::size_t end = std::min(help.find('\n'), help.size());
    std::string_view line = help.substr(0, end);
    // Skips the line and its newline. The bound matters at the end of the text, where removing one
    // character more than is left would be undefined.
    help.remove_prefix(std::min(end + 1, help.size()));
    // Option lines are told by exactly two spaces before the dash, so a change to the indentation
    // of the help has to be followed here.
    if (!line.starts_with("  -")) continue;
    line.remove_prefix(2);
    // Two spaces in a row separate the options from their description; a line without them is kept
    // whole.
    line = line.substr(0, line.find("  "));
    while (!line.empty()) {
      // From "-x, --exclude=SET" the first round takes -x and the second --exclude=SET. Without a
      // further comma the rest of the line is the last option.
      const std::size_t comma = std::min(line.find(", "), line.size());
      const std::string_view option = line.substr(0, comma);
      // Drops the name of the value, so --exclude=SET is listed as --exclude, a form the parser
      // can be asked about.
      listed.emplace(option.substr(0, option.find('=')));
      // Steps over the comma and the space, or to the end after the last option, which ends the
      // loop.
      line.remove_prefix(std::min(comma + 2, line.size()));
    }
  }
  for (const std::string& option : listed) EXPECT_TRUE(known(option)) << option;
  std::set<std::string> shortOptions;
  // Tries the printable ASCII characters other than the space. Stopping at the tilde, 126, keeps
  // the increment within a signed char.
  for (char c = '!'; c <= '~'; ++c) {
    // A second dash would make "--", which ends the options and is not one itself.
    if (c == '-') continue;
    // The braces make a string of these two characters. With parentheses it would be the count
    // constructor, giving as many copies of c as the code of the dash.
    const std::string option{'-', c};
    if (known(option)) shortOptions.insert(option);
  }
  // The reverse check: a short option the parser accepts but the help leaves out fails here, under
  // its own name.
  for (const std::string& option : shortOptions) EXPECT_TRUE(listed.contains(option)) << option;
}

}  // namespace
}  // namespace nodepart::nodeset_command
