// SPDX-License-Identifier: MIT
// End-to-end: the built nodepart-nodeset, its standard output, standard error and exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "broken_output.hpp"
#include "program_outcome.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace {

using nodepart::testing::Outcome;
using nodepart::testing::PutOn;
using nodepart::testing::PutOnPipeWithoutReader;
using nodepart::testing::RunProgram;
using nodepart::testing::StandardInput;
using nodepart::testing::Status;

const std::string kProgram = NODEPART_NODESET;
constexpr std::string_view kCommand = "nodepart-nodeset";

Outcome RunCommand(std::vector<std::string> args, const std::string& input = "",
                   const std::function<void()>& more = {}) {
  return RunProgram(kProgram,
                    {.env = {"LC_ALL=C"}, .args = std::move(args), .prepare = [input, more] {
                       StandardInput(input);
                       if (more) more();
                     }});
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string out;
  std::string err;  // exactly, or for a failure: what its one line must contain
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandTest, PrintsWhereItShouldAndExitsAsItShould) {
  const Case& c = GetParam();
  nodepart::testing::ExpectOutcome(kCommand, RunCommand(c.args, c.input), c.status, c.out, c.err);
}

std::string Repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(text);
  return out;
}

const std::string kWarning = "nodepart-nodeset: warning: empty left operand for set operation\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTest,
    ::testing::Values(
        Case{"Fold", {"-f", "nid[1-3]", "nid5", "nid4"}, "", 0, "nid[1-5]\n", ""},
        Case{"FoldKeepsPaddingApart",
             {"-f", "n1", "n01", "n001", "n10"},
             "",
             0,
             "n[1,01,10,001]\n",
             ""},
        Case{"FoldAtTheTopOfTheValues",
             {"-f", "n1", "n3", "n18446744073709551615"},
             "",
             0,
             "n[1,3,18446744073709551615]\n",
             ""},
        Case{"FoldOfBothEndsOfTheValues",
             {"-f", "n0", "n18446744073709551615", "n1"},
             "",
             0,
             "n[0-1,18446744073709551615]\n",
             ""},
        Case{"Expand",
             {"--expand", "rack[1-2]-n[01-02]"},
             "",
             0,
             "rack1-n01 rack1-n02 rack2-n01 rack2-n02\n",
             ""},
        Case{"ExpandWithSeparator", {"-e", "-S", "\\n", "n[9-11]"}, "", 0, "n9\nn10\nn11\n", ""},
        Case{"Count", {"-c", "nid[000001-999999]", "login[1-2]"}, "", 0, "1000001\n", ""},
        Case{"StandardInput", {"-f"}, "n3 n1\nn2 # n9\n", 0, "n[1-3]\n", ""},
        Case{"OperationsInOrder",
             {"-f", "n[1-10]", "-x", "n[2-9]", "-X", "n[5-6]"},
             "",
             0,
             "n[1,5-6,10]\n",
             ""},
        Case{"OperatorsInTheText", {"-f", "n[1-10]!n[2-9]&n[1-5]"}, "", 0, "n1\n", ""},
        Case{"LeadingOperationOnStandardInput", {"-c", "-i", "n[2-3]"}, "n[1-5]\n", 0, "2\n", ""},
        Case{"WarningBesideTheOutput", {"-f", "-x", "n1", "n[1-2]"}, "", 0, "n[1-2]\n", kWarning},
        Case{"Empty", {"-f"}, "", 0, "\n", ""},
        Case{"Version", {"--version"}, "", 0, "nodepart-nodeset " NODEPART_VERSION "\n", ""},
        Case{"BadSet", {"-e", "nid[1-999999]", "n[3-1]"}, "", 1, "", "reversed range"},
        Case{"BadSetOnStandardInput", {"-c"}, "n1\nn[1-\n", 1, "", "line 2"},
        Case{"TooLargeToExpand",
             {"-e", "a[1-9999999]", "b[1-9999999]"},
             "",
             1,
             "",
             "more than the 10000000 that -e writes"},
        // Eleven sets at the limit of one: past the limit of all of them together, refused
        // from the counts before the eleventh is built.
        Case{"TheSetsTogetherPastTheirLimit",
             [] {
               std::vector<std::string> args(12, "n[1-10000000]");
               args[0] = "-c";
               return args;
             }(),
             "", 1, "",
             "the sets together expand past the limit of 100000000 names at offset 0 of "
             "argument 12"},
        // Within the limit of names, 10 GB of text: refused before a name is written.
        Case{"TooManyBytesToExpand",
             {"-e", std::string(1000, 'x') + "[1-10000000]"},
             "",
             1,
             "",
             "the names of the set take 10078888897 bytes, more than the 1000000000 that -e "
             "writes"},
        // Names whose walks overflowed the stack (SIGSEGV): refused, at the item.
        Case{"TooManyNumbersInAnArgument",
             {"-c", Repeated("a1", 30'000)},
             "",
             1,
             "",
             "more than 256 numbers or bracket groups in one name at offset 0 of argument 2"},
        Case{"TooManyGroupsOnStandardInput",
             {"-e"},
             "n1\n" + Repeated("a[1]", 100'000) + "\n",
             1,
             "",
             "more than 256 numbers or bracket groups in one name at offset 3 of standard input, "
             "line 2"},
        Case{"NoCommand", {"n1"}, "", 2, "", "no command given"},
        Case{"TwoCommands", {"-e", "-c", "n1"}, "", 2, "", "multiple commands"},
        Case{"UnknownOption", {"--regroupx", "n1"}, "", 2, "", "no such option: --regroupx"},
        Case{"MissingValue", {"-f", "-x"}, "", 2, "", "-x/--exclude option requires a value"},
        // What nodeset's option parser takes but nodeset cannot run: status 1, as there.
        Case{"NothingAfterAnOperation",
             {"-f", "n1", "-x"},
             "",
             1,
             "",
             "-x needs a node set after it"},
        Case{"MalformedSeparator",
             {"-c", "-S", "\\ud800", "n1"},
             "",
             1,
             "",
             "invalid separator: \\ud800 at offset 0 is a surrogate"},
        Case{"NamedCharacterInSeparator",
             {"-e", "-S", "\\N{EM DASH}", "n[1-2]"},
             "",
             1,
             "",
             "invalid separator: \\N at offset 0 names a character"},
        Case{"UnicodeWhiteSpace",
             {"-f", "n1\xe2\x80\xa8n2", "-", "\xc2\xa0n5,\xe3\x80\x80n6"},
             "n3\xc2\xa0n4\n",
             0,
             "n[1-6]\n",
             ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Whether the program runs under a sanitizer, whose allocator does not return to the program
// when memory runs out and which reserves more address space than a test can limit.
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// Hostile bytes in what a message quotes: each comes out as \xHH, the line whole. `@dir` in an
// argument or the expected line stands for a directory of group configurations.
struct HostileCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string err;  // the whole of standard error
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {};

std::string WithDirectory(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("@dir"); at != std::string::npos; at = text.find("@dir", at)) {
    text.replace(at, 4, dir);
    at += dir.size();
  }
  return text;
}

TEST_P(HostileInputTest, MessageShowsEachByteAndStaysOneLine) {
  const HostileCase& c = GetParam();
  const nodepart::testing::TempDir dir;
  dir.Write("default.conf", "[Main]\ndefault: so\x1bu\n");
  dir.Write("yaml.conf", "[Main]\nautodir: " + dir.path().string() + "/groups.d\n");
  dir.Write("groups.d/loop.yaml", "yml:\n  \"a\\x1b\\x7f\": \"@a\\x1b\\x7f\"\n");
  dir.Write("bad.d/b\x1b\nd\xff.yaml", "x: [\n");
  dir.Write("bad.conf", "[Main]\nautodir: " + dir.path().string() + "/bad.d\n");
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(WithDirectory(arg, dir.path().string()));
  const Outcome run = RunCommand(args, c.input);
  EXPECT_EQ(Status(run), c.status);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, WithDirectory(c.err, dir.path().string()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileInputTest,
    ::testing::Values(
        HostileCase{"NulOnStandardInput",
                    {"-f"},
                    std::string("n1\0[\n", 5),
                    1,
                    "nodepart-nodeset: unbalanced bracket: '[' is never closed at offset 3 of "
                    "standard input, line 1: \"n1\\x00[\"\n"},
        HostileCase{"TabAndEscapeInAnArgument",
                    {"-f", "n[1\t2]\x1b"},
                    "",
                    1,
                    "nodepart-nodeset: bad range: expected N, N-M or N-M/STEP at offset 2 of "
                    "argument 2: \"n[1\\x092]\\x1b\"\n"},
        HostileCase{"InvalidUtf8InAnArgument",
                    {"-f", "a\xff\xc0["},
                    "",
                    1,
                    "nodepart-nodeset: unbalanced bracket: '[' is never closed at offset 3 of "
                    "argument 2: \"a\\xff\\xc0[\"\n"},
        HostileCase{"LongTextCutBetweenCharacters",
                    {"-f", std::string(59, 'a') + "\u00e9\u00e9["},
                    "",
                    1,
                    "nodepart-nodeset: unbalanced bracket: '[' is never closed at offset 63 of "
                    "argument 2: \"" +
                        std::string(59, 'a') + "...\"\n"},
        HostileCase{"EscapeAndDelInAGroupSource",
                    {"-s", "so\x1bu\x7f", "-f", "@g"},
                    "",
                    1,
                    "nodepart-nodeset: unknown group source \"so\\x1bu\\x7f\"\n"},
        HostileCase{"EscapeInTheDefaultOfAConfiguration",
                    {"--groupsconf", "@dir/default.conf", "-f", "@a"},
                    "",
                    1,
                    "nodepart-nodeset: @dir/default.conf:2: default group source not found: "
                    "\"so\\x1bu\" at offset 0 of argument 4: \"@a\"\n"},
        HostileCase{"ControlBytesInAYamlGroupName",
                    {"--groupsconf", "@dir/yaml.conf", "-f", "@yml:*"},
                    "",
                    1,
                    "nodepart-nodeset: a group names itself: @yml:a\\x1b\\x7f -> @yml:a\\x1b\\x7f "
                    "(in \"@a\\x1b\\x7f\") at offset 0 (in \"@yml:*\") at offset 0 of argument 4: "
                    "\"@yml:*\"\n"},
        HostileCase{"NewlineEscapeAndInvalidUtf8InAPath",
                    {"--groupsconf", "@dir/bad.conf", "-f", "@a"},
                    "",
                    1,
                    "nodepart-nodeset: @dir/bad.d/b\\x1b\\x0ad\\xff.yaml:2:1: end of sequence "
                    "flow not found at offset 0 of argument 4: \"@a\"\n"},
        HostileCase{"DelInAnUnknownOption",
                    {"--foo\x7f\x1b", "n1"},
                    "",
                    2,
                    "nodepart-nodeset: no such option: --foo\\x7f\\x1b (see --help)\n"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// Memory that runs out within the limits (a stepped range costs a range a number, 320 MB
// here): a message and status 1, never an abort.

// Memory that runs out within the limits (two progressions of step 3 make 10^7 runs of two
// names, a range each, 480 MB here): a message and status 1, never an abort.
TEST(CommandMemoryTest, OutOfMemoryIsAFailureNotAnAbort) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' allocator aborts instead";
  const Outcome run = RunCommand({"-c", "n[1-29999998/3]", "n[2-29999999/3]"}, "", [] {
    const rlimit limit{256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
  });
  EXPECT_EQ(Status(run), 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "nodepart-nodeset: out of memory\n");
}

// A stepped range is one range, not one a number: eight of 10^7 names each are counted within
// 512 MB of address space (before, they took 2.5 GB and ran out).
TEST(CommandMemoryTest, SteppedRangesCountWithinALimit) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  std::vector<std::string> args{"-c"};
  for (const char prefix : std::string("abcdefgh")) {
    args.push_back(std::string(1, prefix) + "aaa-[1-19999998/2]");
  }
  const Outcome run = RunCommand(args, "", [] {
    const rlimit limit{512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &limit);
  });
  EXPECT_EQ(Status(run), 0);
  EXPECT_EQ(run.out, "79999992\n");
  EXPECT_EQ(run.err, "");
}

TEST(CommandHelpTest, GoesToStandardOutputAndExitsZero) {
  const Outcome run = RunCommand({"--help"});
  EXPECT_EQ(Status(run), 0);
  EXPECT_TRUE(run.out.starts_with("Usage: nodepart-nodeset ")) << run.out;
  EXPECT_EQ(run.err, "");
}

// The words of a command line as a shell splits it: at spaces, with '...' quoting.
std::vector<std::string> ShellWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (const char c : line) {
    if (c == '\'') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// Every example of the help, "nodepart-nodeset ARGS -> RESULT", run through the built command:
// it prints RESULT, or for "one name per line" the names of the same set, one a line.
TEST(CommandHelpTest, EveryExamplePrintsWhatTheHelpSays) {
  const Outcome help = RunCommand({"--help"});
  ASSERT_EQ(Status(help), 0);
  std::size_t examples = 0;
  std::string_view text = help.out;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t command = line.find("nodepart-nodeset -");
    const std::size_t arrow = line.find(" -> ");
    if (command == std::string_view::npos || arrow == std::string_view::npos) continue;
    ++examples;
    std::vector<std::string> args = ShellWords(line.substr(command + 17, arrow - command - 17));
    std::string_view result = line.substr(arrow + 4);
    while (result.ends_with(' ')) result.remove_suffix(1);
    std::string want = std::string(result) + "\n";
    if (result == "one name per line") {
      std::vector<std::string> plain;
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-S") {
          ++i;  // its value
        } else {
          plain.push_back(args[i]);
        }
      }
      want = RunCommand(plain).out;
      std::replace(want.begin(), want.end(), ' ', '\n');
    }
    const Outcome run = RunCommand(args);
    EXPECT_EQ(Status(run), 0) << line;
    EXPECT_EQ(run.out, want) << line;
    EXPECT_EQ(run.err, "") << line;
  }
  // The command, the two other commands, the three operations, the separator, and -O,
  // --autostep, -R, -I, --axis and -d.
  EXPECT_EQ(examples, 13U);
}

TEST(CommandInputTest, UnreadableStandardInputIsAFailure) {
  const Outcome run = RunCommand({"-f"}, "", [] {
    const int fd = open("/", O_RDONLY | O_DIRECTORY);
    dup2(fd, 0);
    close(fd);
  });
  EXPECT_EQ(Status(run), 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "nodepart-nodeset: cannot read standard input: Is a directory\n");
}

// A million names, about 8 MB, through a one-page non-blocking pipe that the reader starts to
// drain only after a pause: everything arrives, once, in order.
TEST(CommandOutputTest, LargeOutputArrivesWholeThroughASlowFullPipe) {
  const Outcome run = RunProgram(kProgram, {.env = {},
                                            .args = {"-e", "-S", "\\n", "nid[000001-999999]", "x0"},
                                            .prepare =
                                                [] {
                                                  StandardInput("");
                                                  fcntl(1, F_SETPIPE_SZ, 4096);
                                                  fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
                                                },
                                            .readDelayMs = 200});
  EXPECT_EQ(Status(run), 0);
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.size(), 999999u * 10 + 3);
  EXPECT_TRUE(run.out.starts_with("nid000001\nnid000002\n"));
  EXPECT_TRUE(run.out.ends_with("nid999998\nnid999999\nx0\n"));
}

struct FaultCase {
  const char* name;
  std::function<void()> prepare;
  std::string err;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class OutputFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Output that cannot be written: status 1, never a signal; a reader that went away is quiet.
TEST_P(OutputFaultTest, ExitsOneWithItsReason) {
  const Outcome run = RunCommand({"-e", "nid[1-100000]"}, "", GetParam().prepare);
  EXPECT_EQ(Status(run), 1);
  EXPECT_EQ(run.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OutputFaultTest,
    ::testing::Values(
        FaultCase{"Closed", [] { close(1); },
                  "nodepart-nodeset: cannot write standard output: Bad file descriptor\n"},
        FaultCase{"DeviceFull", [] { PutOn(1, "/dev/full", O_WRONLY); },
                  "nodepart-nodeset: cannot write standard output: No space left on device\n"},
        FaultCase{"ReaderGone", [] { PutOnPipeWithoutReader(1); }, ""}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
