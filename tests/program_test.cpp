// End-to-end: the built program's output, byte for byte apart from the time values.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "record_time.hpp"
#include "run_program.hpp"

namespace {

using nodepart::testing::Outcome;
using nodepart::testing::RunProgram;

const std::string kProgram = NODEPART_PROGRAM;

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
  const Outcome run = RunProgram(kProgram, {std::string("TZ=") + GetParam().tz});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(CheckTimes(run, GetParam().suffix), Expected());
}

INSTANTIATE_TEST_SUITE_P(Zones, ProgramTest,
                         ::testing::Values(ZoneCase{"UTC", "Z"}, ZoneCase{"<-06>6", "-06:00"},
                                           ZoneCase{"<+0530>-5:30", "+05:30"}));

TEST(ProgramArgumentsTest, AreIgnored) {
  const Outcome run = RunProgram(kProgram, {"TZ=UTC"}, {"--help", "-x", "extra"});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(CheckTimes(run, "Z"), Expected());
}

}  // namespace
