// SPDX-License-Identifier: MIT
// The frame run in a child process with a command of the test's own: what each action writes
// and its status, that a failed run writes nothing on standard output, that standard input is
// read once, and memory exhausted as a status.
#include "command.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "read_pipe.hpp"

namespace {

using nodepart::command::Action;
using nodepart::command::Input;
using nodepart::command::Outcome;
using nodepart::command::Program;
using nodepart::command::ReadInput;
using nodepart::command::Request;

constexpr Program kProgram{.name = "frame-test", .version = "1.2", .help = "usage\n", .failure = 3};

struct Written {
  int status = -1;
  std::string out;
  std::string err;
};

// RunCommand of `request`, made by the parser, in a child with `input` on standard input.
Written RunInChild(const Request& request, const std::string& input = "") {
  Written written;
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return written;
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = memfd_create("stdin", 0);
    if (in < 0 || write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
        lseek(in, 0, SEEK_SET) != 0) {
      _exit(122);
    }
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::string name = "frame-test";
    std::string arg = "arg";
    std::vector<char*> argv{name.data(), arg.data(), nullptr};
    _exit(nodepart::command::RunCommand(kProgram, 2, argv.data(),
                                        [&](std::span<const std::string_view> args) {
                                          EXPECT_EQ(args.size(), 1U);
                                          return request;
                                        }));
  }
  close(out[1]);
  close(err[1]);
  nodepart::testing::ReadPipes({out[0], err[0]}, {&written.out, &written.err});
  int status = 0;
  waitpid(pid, &status, 0);
  written.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return written;
}

// A run that writes `outcome`.
Request Running(const Outcome& outcome) {
  return Request{Action::kRun, "", [outcome](const ReadInput&) { return outcome; }};
}

struct Case {
  const char* name;
  Request request;
  Written written;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FrameTest : public ::testing::TestWithParam<Case> {};

TEST_P(FrameTest, WritesWhatTheActionAsksAndExitsWithItsStatus) {
  const Case& c = GetParam();
  const Written written = RunInChild(c.request);
  EXPECT_EQ(written.status, c.written.status);
  EXPECT_EQ(written.out, c.written.out);
  EXPECT_EQ(written.err, c.written.err);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, FrameTest,
    ::testing::Values(
        Case{"Help", Request{Action::kHelp, "", {}}, {0, "usage\n", ""}},
        Case{"Version", Request{Action::kVersion, "", {}}, {0, "frame-test 1.2\n", ""}},
        Case{"UsageError",
             Request{Action::kUsageError, "no such option: -\x1b", {}},
             {2, "", "frame-test: no such option: -\\x1b (see --help)\n"}},
        Case{"Failure",
             Request{Action::kFailure, "bad \x7f", {}},
             {3, "", "frame-test: bad \\x7f\n"}},
        Case{"Run", Running({0, "out\n", "warning\n"}), {0, "out\n", "warning\n"}},
        // A status of the run's own that is not its failure: the output is written.
        Case{"RunStatusKept", Running({1, "some\n", ""}), {1, "some\n", ""}},
        Case{"RunFailed",
             Running({3, "never\n", "frame-test: why\n"}),
             {3, "", "frame-test: why\n"}},
        Case{"OutOfMemory",
             Request{Action::kRun, "", [](const ReadInput&) -> Outcome { throw std::bad_alloc(); }},
             {3, "", "frame-test: out of memory\n"}},
        Case{"LengthPastTheMost",
             Request{Action::kRun, "",
                     [](const ReadInput&) -> Outcome { throw std::length_error("too long"); }},
             {3, "", "frame-test: out of memory\n"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Standard input is read whole at the first call; a second call finds it empty.
TEST(FrameInputTest, IsReadOnceOnDemand) {
  const Written written =
      RunInChild(Request{Action::kRun, "",
                         [](const ReadInput& read) {
                           const Input first = read();
                           const Input second = read();
                           return Outcome{0,
                                          first.data + "|" + second.data + "|" +
                                              (first.error || second.error ? "error" : "ok"),
                                          ""};
                         }},
                 "n1 n2\n");
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.out, "n1 n2\n||ok");
}

TEST(FrameLineTest, ShowsTheCauseAsMessagesShowIt) {
  EXPECT_EQ(nodepart::command::FailureLine("p", "a\nb\\c"), "p: a\\x0ab\\c\n");
  const Outcome failed = nodepart::command::Failure("p", 4, "x");
  EXPECT_EQ(failed.status, 4);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "p: x\n");
}

}  // namespace
