// SPDX-License-Identifier: MIT
// The faults of standard output, through the one frame of both commands: output that cannot be
// written is the command's failure status with its reason on standard error, never a signal,
// and a reader that went away is quiet. Each command is run writing the output of a run (a
// large one, past a pipe's buffer) and that of --help and --version.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "broken_output.hpp"
#include "run_program.hpp"

namespace {

using nodepart::testing::Outcome;
using nodepart::testing::PutOn;
using nodepart::testing::PutOnPipeWithoutReader;
using nodepart::testing::RunProgram;
using nodepart::testing::StandardInput;

struct Command {
  const char* name;  // as the lines of standard error begin
  std::string path;
  int failure;  // its status for output that cannot be written
  std::vector<std::string> run;
  std::string input;
};

// A layout of 20,000 partitions, whose export is about 600 KB.
std::string LargeLayout() {
  std::string text = "[";
  for (int p = 0; p < 20000; ++p) {
    if (p > 0) text += ',';
    text += R"({"ID":"p)" + std::to_string(p) + R"(","Members":["n)" + std::to_string(p) + "\"]}";
  }
  return text + "]";
}

const std::vector<Command>& Commands() {
  static const std::vector<Command> kCommands{
      {"nodepart-nodeset", NODEPART_NODESET, 1, {"-e", "nid[1-100000]"}, ""},
      {"nodepart-partitions",
       NODEPART_PARTITIONS,
       2,
       {"--layout", "/dev/stdin", "export"},
       LargeLayout()},
  };
  return kCommands;
}

struct Fault {
  const char* name;
  std::function<void()> prepare;
  std::string reason;  // after "cannot write standard output: "; empty for a quiet exit
};

const std::vector<Fault>& Faults() {
  static const std::vector<Fault> kFaults{
      {"Closed", [] { close(1); }, "Bad file descriptor"},
      {"DeviceFull", [] { PutOn(1, "/dev/full", O_WRONLY); }, "No space left on device"},
      {"ReaderGone", [] { PutOnPipeWithoutReader(1); }, ""},
  };
  return kFaults;
}

struct Case {
  const Command* command;
  const char* what;  // "Run", "Help", "Version"
  const Fault* fault;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.command->name << " " << c.what; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Command& command : Commands()) {
    for (const char* what : {"Run", "Help", "Version"}) {
      for (const Fault& fault : Faults()) cases.push_back(Case{&command, what, &fault});
    }
  }
  return cases;
}

class FrameOutputFaultTest : public ::testing::TestWithParam<Case> {};

TEST_P(FrameOutputFaultTest, IsTheFailureStatusWithItsReason) {
  const Case& c = GetParam();
  const std::string what = c.what;
  const std::vector<std::string> args = what == "Run"    ? c.command->run
                                        : what == "Help" ? std::vector<std::string>{"--help"}
                                                         : std::vector<std::string>{"--version"};
  const Outcome run =
      RunProgram(c.command->path, {.env = {"LC_ALL=C", "TZ=UTC"},
                                   .args = args,
                                   .prepare = [input = c.command->input, fault = c.fault] {
                                     StandardInput(input);
                                     fault->prepare();
                                   }});
  ASSERT_TRUE(WIFEXITED(run.status)) << "killed by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), c.command->failure);
  EXPECT_EQ(run.err, c.fault->reason.empty()
                         ? std::string()
                         : std::string(c.command->name) +
                               ": cannot write standard output: " + c.fault->reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(BothCommands, FrameOutputFaultTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name =
                               info.param.command->failure == 1 ? "Nodeset" : "Partitions";
                           return name + info.param.what + info.param.fault->name;
                         });

// The same commands with nothing wrong: the output the faults cut is whole and the status 0.
TEST(FrameOutputFaultTest, WithoutAFaultTheOutputIsWhole) {
  for (const Command& command : Commands()) {
    const Outcome run =
        RunProgram(command.path, {.env = {"LC_ALL=C", "TZ=UTC"},
                                  .args = command.run,
                                  .prepare = [input = command.input] { StandardInput(input); }});
    ASSERT_TRUE(WIFEXITED(run.status)) << command.name;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << command.name;
    EXPECT_GT(run.out.size(), std::size_t{1} << 16) << command.name;
    EXPECT_EQ(run.err, "") << command.name;
  }
}

}  // namespace
