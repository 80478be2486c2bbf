// SPDX-License-Identifier: MIT
// End-to-end: the built program's output, byte for byte apart from the time values.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "record_time.hpp"
#include "run_program.hpp"

namespace {

using nodepart::testing::Outcome;
using nodepart::testing::RunProgram;

const std::string kProgram = NODEPART_PROGRAM;

// NOLINTBEGIN(bugprone-suspicious-missing-comma): a record too long for one line is split into
// adjacent literals on purpose.
const std::vector<std::string> kRecords = {
    R"({"level":"error","error":"partition exists","time":"…","message":"something went wrong..."})",
    R"({"level":"error","error":"node exists: nid0001","time":"…","message":"something went wrong..."})",
    R"({"level":"info","manager.partitions":[{"ID":"test1","Members":["nid0003","nid0001"]},)"
    R"({"ID":"test2","Members":["nid0002"]}],"time":"…","message":"partition manager"})",
    R"({"level":"info","group":{"Name":"group1","Labels":["nid0001","nid0002","hello"]},)"
    R"("found node IDs in manager":"[\"nid0001\",\"nid0002\"]",)"
    R"("partitions containing found nodes":"[\"test1\",\"test2\"]","time":"…","message":"group 1"})",
    R"({"level":"info","group":{"Name":"group2","Labels":["nid0001","nid0003","world"]},)"
    R"("found node IDs in manager":"[\"nid0001\",\"nid0003\"]",)"
    R"("partitions containing found nodes":"[\"test1\"]","time":"…","message":"group 2"})",
};
// NOLINTEND(bugprone-suspicious-missing-comma)

std::string Expected() {
  std::string all;
  for (const std::string& record : kRecords) all += record + "\n";
  return all;
}

// Replaces each time value with "…" after checking that it ends in `zone` and names a second
// within the run.
std::string CheckTimes(const Outcome& run, const std::string& zone) {
  std::vector<nodepart::testing::RecordTime> times;
  std::string masked = nodepart::testing::MaskRecordTimes(run.err, &times);
  for (const nodepart::testing::RecordTime& time : times) {
    EXPECT_EQ(time.zone, zone);
    EXPECT_GE(time.when, run.started);
    EXPECT_LE(time.when, run.ended);
  }
  return masked;
}

struct ZoneCase {
  const char* tz;
  const char* suffix;
};

void PrintTo(const ZoneCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.tz); }

class ProgramTest : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ProgramTest, WritesTheRecordsOnStandardErrorAndExitsZero) {
  const Outcome run = RunProgram(kProgram, {.env = {std::string("TZ=") + GetParam().tz}});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(CheckTimes(run, GetParam().suffix), Expected());
}

INSTANTIATE_TEST_SUITE_P(Zones, ProgramTest,
                         ::testing::Values(ZoneCase{"UTC", "Z"}, ZoneCase{"<-06>6", "-06:00"},
                                           ZoneCase{"<+0530>-5:30", "+05:30"}));

TEST(ProgramArgumentsTest, AreIgnored) {
  const Outcome run = RunProgram(kProgram, {.env = {"TZ=UTC"}, .args = {"--help", "-x", "extra"}});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(CheckTimes(run, "Z"), Expected());
}

// Standard error in a state where no record can be delivered: the program still runs to its end
// and exits with status 0, and is never killed by a signal.
struct LostCase {
  const char* name;
  std::function<void()> prepare;
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class LostOutputTest : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostOutputTest, RunsToTheEndAndExitsZero) {
  const Outcome run = RunProgram(kProgram, {.env = {"TZ=UTC"}, .prepare = GetParam().prepare});
  ASSERT_TRUE(WIFEXITED(run.status)) << "killed by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

void OnStandardError(const char* path, int flags) {
  const int fd = open(path, flags);
  dup2(fd, 2);
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LostOutputTest,
    ::testing::Values(LostCase{"Closed", [] { close(2); }},
                      LostCase{"DeviceFull", [] { OnStandardError("/dev/full", O_WRONLY); }},
                      LostCase{"ReadOnly", [] { OnStandardError("/dev/null", O_RDONLY); }},
                      LostCase{"ReaderGone",
                               [] {
                                 signal(SIGPIPE, SIG_DFL);
                                 int fds[2];
                                 if (pipe(fds) != 0) _exit(120);
                                 close(fds[0]);
                                 dup2(fds[1], 2);
                                 close(fds[1]);
                               }}),
    [](const ::testing::TestParamInfo<LostCase>& info) { return info.param.name; });

// Standard error that is slow or full for a while: every record still arrives whole.
TEST(SlowOutputTest, NonBlockingFullPipeAndSlowReaderLoseNothing) {
  static constexpr int kPrefill = 4000;
  const Outcome run =
      RunProgram(kProgram, {.env = {"TZ=UTC"},
                            .prepare =
                                [] {
                                  // A one-page pipe, nearly full before the program starts, that
                                  // the reader drains only after a pause.
                                  fcntl(2, F_SETPIPE_SZ, 4096);
                                  fcntl(2, F_SETFL, fcntl(2, F_GETFL) | O_NONBLOCK);
                                  const std::string fill(kPrefill, '.');
                                  if (write(2, fill.data(), fill.size()) != kPrefill) _exit(121);
                                },
                            .readDelayMs = 300});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(CheckTimes(run, "Z"), std::string(kPrefill, '.') + Expected());
}

}  // namespace
