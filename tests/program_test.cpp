// SPDX-License-Identifier: MIT
// End-to-end: the built program's output, byte for byte apart from the time values.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "broken_output.hpp"
#include "record_time.hpp"
#include "reset_connection.hpp"
#include "run_program.hpp"
#include "temp_file.hpp"

namespace {

using nodepart::testing::Outcome;
using nodepart::testing::PutOn;
using nodepart::testing::PutOnPipeWithoutReader;
using nodepart::testing::RunProgram;
using nodepart::testing::TempFile;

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
                                           ZoneCase{"<+0530>-5:30", "+05:30"},
                                           // Offsets with seconds: rounded to whole minutes, the
                                           // time still names the second of the run.
                                           ZoneCase{"<+0530>-5:30:30", "+05:30"},
                                           ZoneCase{"<-0000>0:0:30", "Z"},
                                           ZoneCase{"<+24>-24", "Z"}));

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

#if defined(__SANITIZE_THREAD__)
#define NODEPART_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NODEPART_UNDER_TSAN 1
#endif
#endif

TEST_P(LostOutputTest, RunsToTheEndAndExitsZero) {
#ifdef NODEPART_UNDER_TSAN
  if (std::string_view(GetParam().name) == "FileSizeLimitReached") {
    GTEST_SKIP() << "the ThreadSanitizer runtime writes a file of its own before main, which a "
                    "zero file-size limit kills";
  }
#endif
  const Outcome run = RunProgram(kProgram, {.env = {"TZ=UTC"}, .prepare = GetParam().prepare});
  ASSERT_TRUE(WIFEXITED(run.status)) << "killed by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// Standard error on a TCP connection on the loopback whose peer has reset it (SO_LINGER 0, then
// close): the first write fails with ECONNRESET, every later one with EPIPE and SIGPIPE.
void OnResetConnection() {
  signal(SIGPIPE, SIG_DFL);
  const int local = nodepart::testing::ResetConnection();
  if (local < 0) _exit(120);
  dup2(local, 2);
  close(local);
}

void WithFileSizeLimit(rlim_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LostOutputTest,
    ::testing::Values(LostCase{"Closed", [] { close(2); }},
                      LostCase{"DeviceFull", [] { PutOn(2, "/dev/full", O_WRONLY); }},
                      LostCase{"ReadOnly", [] { PutOn(2, "/dev/null", O_RDONLY); }},
                      LostCase{"ReaderGone", [] { PutOnPipeWithoutReader(2); }},
                      LostCase{"ConnectionReset", OnResetConnection},
                      LostCase{"FileSizeLimitReached",
                               [] {
                                 signal(SIGXFSZ, SIG_DFL);
                                 PutOn(2, "/dev/null", O_RDONLY);
                                 char name[] = "/tmp/nodepart-limit-XXXXXX";
                                 const int fd = mkstemp(name);
                                 unlink(name);
                                 dup2(fd, 2);
                                 close(fd);
                                 WithFileSizeLimit(0);
                               }}),
    [](const ::testing::TestParamInfo<LostCase>& info) { return info.param.name; });

TEST(FileOutputTest, FileSizeLimitMidRecordLeavesWholeRecordsThenOneFragment) {
  // The limit falls inside the third record: it is cut there and lost with the two after it,
  // and the program is not killed by SIGXFSZ.
  const TempFile file("");
  const Outcome run = RunProgram(kProgram, {.env = {"TZ=UTC"}, .prepare = [&] {
                                              signal(SIGXFSZ, SIG_DFL);
                                              PutOn(2, file.path.c_str(), O_WRONLY | O_APPEND);
                                              WithFileSizeLimit(300);
                                            }});
  ASSERT_TRUE(WIFEXITED(run.status)) << "killed by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  const std::string got = file.Read();
  ASSERT_EQ(got.size(), 300u);
  const std::size_t lastLine = got.rfind('\n') + 1;
  EXPECT_EQ(nodepart::testing::MaskRecordTimes(got.substr(0, lastLine)),
            kRecords[0] + "\n" + kRecords[1] + "\n");
  // The fragment is cut before the record's time.
  EXPECT_EQ(got.substr(lastLine), kRecords[2].substr(0, 300 - lastLine));
}

TEST(FileOutputTest, RecordsAppendedAfterATornLineStartALineOfTheirOwn) {
  const std::string torn =
      R"({"level":"error","error":"disk full","time":"2026-12-21T08:00:00Z","mess)";
  for (const int flags : {O_WRONLY | O_APPEND, O_RDWR | O_APPEND}) {
    const TempFile file(torn);
    const Outcome run = RunProgram(
        kProgram, {.env = {"TZ=UTC"}, .prepare = [&] { PutOn(2, file.path.c_str(), flags); }});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    const std::string got = file.Read();
    ASSERT_EQ(got.substr(0, torn.size()), torn);
    EXPECT_EQ(nodepart::testing::MaskRecordTimes(got.substr(torn.size())), "\n" + Expected());
  }
}

TEST(ErrnoTest, FirstRecordLeavesErrnoAloneWhenTheZoneFileIsMissing) {
  // Loading a zone whose file is missing sets errno to ENOENT inside the C library.
  for (const char* zone : {"TZ=Missing/Zone", "TZ=:/nonexistent/zone", "TZ=UTC"}) {
    const Outcome run = RunProgram(NODEPART_ERRNO_PROBE, {.env = {zone}});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(run.out, "errno kept\n") << zone;
    EXPECT_EQ(nodepart::testing::MaskRecordTimes(run.err),
              R"({"level":"info","time":"…","message":"probe"})"
              "\n");
  }
}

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
