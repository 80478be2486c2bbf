// SPDX-License-Identifier: MIT
// Record times in UTC and to a fraction of a second, against times computed independently with
// the C library (gmtime_r, localtime_r, strftime).
#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detail/logger_access.hpp"
#include "logger.hpp"
#include "mem_file.hpp"

namespace nodepart::logging {
namespace {

// Sets TZ for the length of a test.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;
  ~ZoneScope() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// `when` formatted by the C library: strftime for the fields, printf for the fraction, and the
// zone from tm_gmtoff (whole minutes here).
std::string Expected(const timespec& when, TimeFormat format) {
  std::tm fields{};
  if (format.zone == Zone::kUtc) {
    gmtime_r(&when.tv_sec, &fields);
  } else {
    localtime_r(&when.tv_sec, &fields);
  }
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields);
  std::string out = text;
  const int digits = static_cast<int>(format.precision);
  if (digits > 0) {
    long fraction = when.tv_nsec;
    for (int i = 9; i > digits; --i) fraction /= 10;
    std::snprintf(text, sizeof text, ".%0*ld", digits, fraction);
    out += text;
  }
  const long offset = format.zone == Zone::kUtc ? 0 : fields.tm_gmtoff / 60;
  if (offset == 0) {
    out += "Z";
  } else {
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                  (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
    out += text;
  }
  return out;
}

std::string Formatted(const timespec& when, TimeFormat format) {
  char out[kMaxTimeLength];
  return std::string(out, FormatTime(when, format, out));
}

constexpr Precision kPrecisions[] = {Precision::kSeconds, Precision::kMilliseconds,
                                     Precision::kMicroseconds, Precision::kNanoseconds};

TEST(TimeFormatTest, EachZoneAndPrecisionMatchesTheCLibrary) {
  // A zone with an offset that is not whole hours, and daylight saving time.
  const ZoneScope zone("XST-5:30XDT,M3.2.0,M11.1.0");
  const std::vector<timespec> instants = {
      {0, 0},
      {0, 1},
      {0, 999'999'999},
      {1'797'840'000, 41'000'000},   // 2026-12-21T08:00:00.041Z
      {1'709'251'199, 999'999'999},  // 2024-02-29T23:59:59.999999999Z
      {1'710'054'000, 123'456'789},  // in daylight saving time
      {-1, 500'000'000},             // 1969-12-31T23:59:59.5Z
      {253'402'300'799, 7},          // 9999-12-31T23:59:59Z
  };
  for (const timespec& when : instants) {
    for (const Zone z : {Zone::kUtc, Zone::kLocal}) {
      for (const Precision p : kPrecisions) {
        const TimeFormat format{z, p};
        EXPECT_EQ(Formatted(when, format), Expected(when, format))
            << when.tv_sec << "." << when.tv_nsec << " zone " << static_cast<int>(z) << " digits "
            << static_cast<int>(p);
      }
    }
  }
}

TEST(TimeFormatTest, UtcIsZWhateverTheProcessZone) {
  const ZoneScope zone("CST6CDT,M3.2.0,M11.1.0");
  EXPECT_EQ(Formatted({1'797'840'000, 0}, {Zone::kUtc, Precision::kSeconds}),
            "2026-12-21T08:00:00Z");
  EXPECT_EQ(Formatted({1'797'840'000, 0}, {Zone::kLocal, Precision::kSeconds}),
            "2026-12-21T02:00:00-06:00");
  EXPECT_EQ(Formatted({1'797'840'000, 120'000'000}, {Zone::kLocal, Precision::kMilliseconds}),
            "2026-12-21T02:00:00.120-06:00");
}

TEST(TimeFormatTest, NanosecondsOutsideASecondAreCarried) {
  const TimeFormat nanos{Zone::kUtc, Precision::kNanoseconds};
  EXPECT_EQ(Formatted({10, 1'500'000'000}, nanos), "1970-01-01T00:00:11.500000000Z");
  EXPECT_EQ(Formatted({10, -1}, nanos), "1970-01-01T00:00:09.999999999Z");
  EXPECT_EQ(Formatted({0, -2'000'000'001}, nanos), "1969-12-31T23:59:57.999999999Z");
}

TEST(TimeFormatTest, LongestTextFits) {
  // The earliest and latest seconds a time_t names, with nine digits and an offset.
  const ZoneScope zone("XST-5:30");
  char out[kMaxTimeLength];
  for (const std::time_t s :
       {std::numeric_limits<std::time_t>::min(), std::numeric_limits<std::time_t>::max()}) {
    EXPECT_LE(FormatTime({s, 999'999'999}, {Zone::kLocal, Precision::kNanoseconds}, out),
              kMaxTimeLength);
  }
}

// The time values of `records`, one per line.
std::vector<std::string> RecordTimes(const std::string& records) {
  std::vector<std::string> times;
  static constexpr std::string_view kKey = R"("time":")";
  for (std::size_t at = records.find(kKey); at != std::string::npos; at = records.find(kKey, at)) {
    at += kKey.size();
    times.push_back(records.substr(at, records.find('"', at) - at));
  }
  return times;
}

// Records written through the logger, whose time cache serves most of them, each lie between
// the clock read before and after, formatted independently. Every time has one fixed length
// here, so that comparing the texts compares the instants.
TEST(TimeFormatTest, RecordsCarryTheTimeOfTheirFinishInEachFormat) {
  const ZoneScope zone("XST-5:30");
  for (const Zone z : {Zone::kUtc, Zone::kLocal}) {
    for (const Precision p : kPrecisions) {
      const TimeFormat format{z, p};
      const testing::MemFile file;
      const Logger log(file.fd(), Level::kTrace, format);
      EXPECT_EQ(detail::LoggerAccess::Time(log).zone, z);
      EXPECT_EQ(detail::LoggerAccess::Time(log).precision, p);
      std::vector<std::pair<std::string, std::string>> bounds;
      for (int i = 0; i < 2000; ++i) {
        // The logger reads CLOCK_REALTIME at every precision.
        timespec before{};
        timespec after{};
        clock_gettime(CLOCK_REALTIME, &before);
        log.Info().Msg("m");
        clock_gettime(CLOCK_REALTIME, &after);
        bounds.emplace_back(Expected(before, format), Expected(after, format));
      }
      const std::vector<std::string> times = RecordTimes(file.Contents());
      ASSERT_EQ(times.size(), bounds.size());
      for (std::size_t i = 0; i < times.size(); ++i) {
        ASSERT_EQ(times[i].size(), bounds[i].first.size()) << times[i];
        EXPECT_LE(bounds[i].first, times[i]);
        EXPECT_LE(times[i], bounds[i].second);
      }
    }
  }
}

// A logger to the second and one to the millisecond on one descriptor, used in turn by one
// thread across a change of second: no record may name an earlier second than the record before
// it. (Two clocks, one for the second and one for the fraction, would fail this in the tick after
// the change: a clock a tick behind still reads the second before.)
TEST(TimeFormatTest, TimesOnOneDestinationNeverGoBackAcrossPrecisions) {
  const testing::MemFile file;
  const Logger seconds(file.fd(), Level::kTrace, {Zone::kUtc, Precision::kSeconds});
  const Logger milliseconds(file.fd(), Level::kTrace, {Zone::kUtc, Precision::kMilliseconds});
  // From a little before the next change of second to well past it: longer than a tick.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::time_t change = now.tv_sec + 1;
  constexpr long kMillisecond = 1'000'000;
  if (now.tv_nsec < 1000 * kMillisecond - 20 * kMillisecond) {
    const timespec nap{0, 1000 * kMillisecond - 20 * kMillisecond - now.tv_nsec};
    nanosleep(&nap, nullptr);
  }
  constexpr std::string_view kKey = R"("time":")";
  constexpr std::size_t kSecond = std::string_view("2026-12-21T08:00:00").size();
  std::string last;
  std::size_t records = 0;
  for (bool second = false;; second = !second) {
    const Logger& log = second ? seconds : milliseconds;
    Record record = log.Info();
    const std::string_view line = record.Finish("");
    const std::size_t at = line.find(kKey);
    ASSERT_NE(at, std::string_view::npos) << line;
    const std::string_view when = line.substr(at + kKey.size(), kSecond);
    ASSERT_LE(last, when) << "after " << records << " records: " << line;
    last = when;
    ++records;
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec > change || (now.tv_sec == change && now.tv_nsec >= 50 * kMillisecond)) break;
  }
  EXPECT_GT(records, 100U);
}

TEST(TimeFormatTest, GlobalLoggerKeepsLocalTimeToTheSecond) {
  EXPECT_EQ(detail::LoggerAccess::Time(Global()).zone, Zone::kLocal);
  EXPECT_EQ(detail::LoggerAccess::Time(Global()).precision, Precision::kSeconds);
}

}  // namespace
}  // namespace nodepart::logging
