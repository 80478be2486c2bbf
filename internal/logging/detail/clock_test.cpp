// SPDX-License-Identifier: MIT
#include "clock.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace nodepart::logging::detail {
namespace {

class TimeZoneTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static std::string Format(const char* zone, std::time_t when) {
    setenv("TZ", zone, 1);
    tzset();
    char out[kMaxTimeLength];
    return std::string(out, FormatLocalTime(when, out));
  }

 private:
  std::optional<std::string> saved_ =
      std::getenv("TZ") != nullptr ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(TimeZoneTest, WritesRfc3339WithTheZoneOffset) {
  EXPECT_EQ(Format("UTC", 0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(Format("<-06>6", 0), "1969-12-31T18:00:00-06:00");
  EXPECT_EQ(Format("<+0530>-5:30", 1'800'000'000), "2027-01-15T13:30:00+05:30");
  EXPECT_EQ(Format("<-0330>3:30", 1'800'000'000), "2027-01-15T04:30:00-03:30");
  EXPECT_EQ(Format("<+14>-14", 1'800'000'000), "2027-01-15T22:00:00+14:00");
  EXPECT_EQ(Format("UTC", 253'402'300'799), "9999-12-31T23:59:59Z");
  // A zone whose offset is zero in winter and one hour in summer.
  EXPECT_EQ(Format("GMT0BST,M3.5.0/1,M10.5.0", 1'782'000'000), "2026-06-21T01:00:00+01:00");
  EXPECT_EQ(Format("GMT0BST,M3.5.0/1,M10.5.0", 1'798'000'000), "2026-12-23T04:26:40Z");
}

struct ZoneCase {
  const char* tz;
  std::time_t when;
  const char* expected;
};

// Every text names the instant exactly: the offset is rounded to whole minutes (a half minute
// toward zero) and the clock fields follow the rounded offset.
TEST_F(TimeZoneTest, OffsetsWithSecondsAreRoundedAndTheFieldsFollow) {
  const ZoneCase cases[] = {
      // 2027-01-15T08:00:00Z, in zones whose offsets carry seconds.
      {"<+0530>-5:30:30", 1'800'000'000, "2027-01-15T13:30:00+05:30"},
      {"<+0530>-5:30:31", 1'800'000'000, "2027-01-15T13:31:00+05:31"},
      {"<-0330>3:30:45", 1'800'000'000, "2027-01-15T04:29:00-03:31"},
      {"<+00>-0:0:45", 1'800'000'000, "2027-01-15T08:01:00+00:01"},
      // An offset under a minute rounds to zero, which is written Z, never -00:00.
      {"<-0000>0:0:30", 1'800'000'000, "2027-01-15T08:00:00Z"},
      {"<+0000>-0:0:29", 1'800'000'000, "2027-01-15T08:00:00Z"},
      // Offsets of a day RFC 3339 cannot write: UTC.
      {"<+24>-24", 1'800'000'000, "2027-01-15T08:00:00Z"},
      {"<-24>24", 1'800'000'000, "2027-01-15T08:00:00Z"},
      {"<+2359>-23:59", 1'800'000'000, "2027-01-16T07:59:00+23:59"},
  };
  for (const ZoneCase& c : cases) EXPECT_EQ(Format(c.tz, c.when), c.expected) << c.tz;
}

TEST_F(TimeZoneTest, HistoricLocalMeanTimeIsRounded) {
  if (access("/usr/share/zoneinfo/America/New_York", R_OK) != 0 ||
      access("/usr/share/zoneinfo/Europe/Amsterdam", R_OK) != 0) {
    GTEST_SKIP() << "no time zone data";
  }
  // New York kept local mean time, -04:56:02, until 1883-11-18; Amsterdam +00:19:32 until 1937.
  EXPECT_EQ(Format("America/New_York", -2'840'140'800), "1879-12-31T19:04:00-04:56");
  EXPECT_EQ(Format("Europe/Amsterdam", -2'208'988'800), "1900-01-01T00:20:00+00:20");
  EXPECT_EQ(Format("America/New_York", 1'800'000'000), "2027-01-15T03:00:00-05:00");
}

TEST_F(TimeZoneTest, TimesTheCLibraryCannotConvertAreWrittenAsUtc) {
  // localtime_r and gmtime_r fail once the year leaves the range of an int.
  const std::time_t max = std::numeric_limits<std::time_t>::max();
  const std::time_t min = std::numeric_limits<std::time_t>::min();
  for (const char* zone : {"UTC", "<+0530>-5:30"}) {
    EXPECT_EQ(Format(zone, max), "292277026596-12-04T15:30:07Z") << zone;
    EXPECT_EQ(Format(zone, min), "-292277022657-01-27T08:29:52Z") << zone;
  }
  EXPECT_EQ(Format("UTC", 253'402'300'800), "10000-01-01T00:00:00Z");
  EXPECT_EQ(Format("UTC", -62'167'219'200), "0000-01-01T00:00:00Z");
  EXPECT_EQ(Format("UTC", -62'167'219'201), "-1-12-31T23:59:59Z");
}

TEST_F(TimeZoneTest, FormattingLeavesErrnoAlone) {
  // localtime_r fails with EOVERFLOW on a year it cannot hold. (A zone file that is missing
  // sets errno only when a process first loads its zone: see the program's tests.)
  for (const char* zone : {"UTC", "<+0530>-5:30:30"}) {
    for (const std::time_t when :
         {std::time_t{1'800'000'000}, std::numeric_limits<std::time_t>::max()}) {
      Format(zone, 0);
      errno = EDOM;
      char out[kMaxTimeLength];
      FormatLocalTime(when, out);
      EXPECT_EQ(errno, EDOM) << zone << " at " << when;
    }
  }
}

TEST_F(TimeZoneTest, CacheGivesEachSecondItsOwnText) {
  Format("UTC", 0);
  const TimeCache cache;
  const auto cached = [&](std::time_t when) {
    char out[kMaxTimeLength];
    return std::string(out, cache.Format(when, out));
  };
  EXPECT_EQ(cached(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(cached(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(cached(61), "1970-01-01T00:01:01Z");
  EXPECT_EQ(cached(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(cached(253'402'300'799), "9999-12-31T23:59:59Z");
}

}  // namespace
}  // namespace nodepart::logging::detail
