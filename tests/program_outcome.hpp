// SPDX-License-Identifier: MIT
// A run of a built command checked as the end-to-end tests check it: its exit status (a signal
// fails the test), and a failure's one line on standard error, "COMMAND: " and the message. Test
// support.
#ifndef NODEPART_TESTS_PROGRAM_OUTCOME_HPP_
#define NODEPART_TESTS_PROGRAM_OUTCOME_HPP_

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "run_program.hpp"

namespace nodepart::testing {

// The exit status of `run`; -1, failing the test, when a signal ended it.
inline int Status(const Outcome& run) {
  EXPECT_TRUE(WIFEXITED(run.status)) << "killed by signal " << WTERMSIG(run.status);
  return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
}

// A failure's standard error: one line of `command`, naming `text`.
inline void ExpectErrorLine(std::string_view command, const Outcome& run, std::string_view text) {
  EXPECT_TRUE(run.err.starts_with(std::string(command) + ": ")) << run.err;
  EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
}

// A run of `command` against what it should have given: the status and standard output, and
// standard error exactly for a success, for a failure its one line naming `err`.
inline void ExpectOutcome(std::string_view command, const Outcome& run, int status,
                          const std::string& out, const std::string& err) {
  EXPECT_EQ(Status(run), status);
  EXPECT_EQ(run.out, out);
  if (status == 0) {
    EXPECT_EQ(run.err, err);
  } else {
    ExpectErrorLine(command, run, err);
  }
}

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_PROGRAM_OUTCOME_HPP_
