// SPDX-License-Identifier: MIT
#include "logger.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <concepts>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "record_time.hpp"

namespace nodepart::logging {
namespace {

// Everything a logger writes to a pipe, read back once the writer is done.
std::string Capture(const std::function<void(const Logger&)>& write,
                    Level minimum = Level::kTrace) {
  int fds[2];
  if (pipe(fds) != 0) ADD_FAILURE() << "pipe failed";
  std::string out;
  std::thread reader([&] {
    char chunk[65536];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
  });
  {
    const Logger logger(fds[1], minimum);
    write(logger);
  }
  close(fds[1]);
  reader.join();
  close(fds[0]);
  return out;
}

std::string WithoutTime(const std::string& records) {
  return nodepart::testing::MaskRecordTimes(records);
}

struct LayoutCase {
  const char* name;
  std::function<void(const Logger&)> write;
  std::string expected;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.name); }

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, WritesTheRecordByteForByte) {
  EXPECT_EQ(WithoutTime(Capture(GetParam().write)), GetParam().expected);
}

const errors::Sentinel kBroken{"broken \"pipe\""};

INSTANTIATE_TEST_SUITE_P(
    Records, LayoutTest,
    ::testing::Values(
        LayoutCase{"NoCallerFields", [](const Logger& l) { l.Info().Msg("hello"); },
                   R"({"level":"info","time":"…","message":"hello"})"
                   "\n"},
        LayoutCase{"EmptyMessageIsLeftOut", [](const Logger& l) { l.Warn().Str("k", "v").Msg(""); },
                   R"({"level":"warn","k":"v","time":"…"})"
                   "\n"},
        LayoutCase{"KeyWithQuoteAndFieldWithLineFeed",
                   [](const Logger& l) { l.Debug().Str("a\"b", "x\ny").Msg("m\x7f"); },
                   R"({"level":"debug","a\"b":"x\ny","time":"…","message":"m\u007f"})"
                   "\n"},
        LayoutCase{"FieldsInOrderKeysNotDeduplicated",
                   [](const Logger& l) {
                     l.Error().Str("k", "1").Err(errors::Error(kBroken)).Str("k", "2").Msg("<&>");
                   },
                   R"({"level":"error","k":"1","error":"broken \"pipe\"","k":"2","time":"…",)"
                   R"("message":"<&>"})"
                   "\n"},
        LayoutCase{"FixedErrorPassedDirectly",
                   [](const Logger& l) { l.Error().Err(kBroken).Str("k", "v").Msg("x"); },
                   R"({"level":"error","error":"broken \"pipe\"","k":"v","time":"…","message":"x"})"
                   "\n"},
        LayoutCase{"NoErrorAddsNoField",
                   [](const Logger& l) { l.Error().Err(std::nullopt).Msg("x"); },
                   R"({"level":"error","time":"…","message":"x"})"
                   "\n"},
        LayoutCase{"StructuredValuesAreCopiedUnchanged",
                   [](const Logger& l) {
                     l.Info()
                         .Value("list", std::vector<std::string>{"a\x7f", "<b>", "\u2028"})
                         .Value("none", std::optional<std::vector<int>>{})
                         .Value("text", std::string(R"(["x"])"))
                         .Msg("v");
                   },
                   "{\"level\":\"info\",\"list\":[\"a\x7f\",\"<b>\",\"\\u2028\"],\"none\":null,"
                   R"("text":"[\"x\"]","time":"…","message":"v"})"
                   "\n"},
        LayoutCase{"RefusedValueBecomesMarshalingError",
                   [](const Logger& l) {
                     l.Info().Value("n", std::numeric_limits<double>::quiet_NaN()).Msg("m");
                   },
                   R"({"level":"info","n":"marshaling error: json: unsupported value: NaN",)"
                   R"("time":"…","message":"m"})"
                   "\n"},
        LayoutCase{"EveryLevelByName",
                   [](const Logger& l) {
                     l.Trace().Msg("");
                     l.Debug().Msg("");
                     l.Info().Msg("");
                     l.Warn().Msg("");
                     l.Error().Msg("");
                     l.Fatal().Msg("");
                     l.Panic().Msg("");
                   },
                   "{\"level\":\"trace\",\"time\":\"…\"}\n{\"level\":\"debug\",\"time\":\"…\"}\n"
                   "{\"level\":\"info\",\"time\":\"…\"}\n{\"level\":\"warn\",\"time\":\"…\"}\n"
                   "{\"level\":\"error\",\"time\":\"…\"}\n{\"level\":\"fatal\",\"time\":\"…\"}\n"
                   "{\"level\":\"panic\",\"time\":\"…\"}\n"},
        LayoutCase{"NamedRecordKeptAcrossStatements",
                   [](const Logger& l) {
                     Record r = l.Warn();
                     r.Str("a", "1");
                     r.Err(kBroken).Value("n", 2);
                     r.Msg("named");
                   },
                   R"({"level":"warn","a":"1","error":"broken \"pipe\"","n":2,"time":"…",)"
                   R"("message":"named"})"
                   "\n"},
        LayoutCase{"FinishedRecordIgnoresFurtherCalls",
                   [](const Logger& l) {
                     Record r = l.Info();
                     r.Msg("once");
                     r.Str("late", "x").Msg("twice");
                     EXPECT_FALSE(r.Enabled());
                   },
                   R"({"level":"info","time":"…","message":"once"})"
                   "\n"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// A chain on a temporary record hands the record on as an rvalue, so that it cannot be kept in
// a reference past its expression; a named record hands back a reference to itself. Neither
// copies the record: it cannot be copied or moved at all.
template <typename R>
concept ChainGivesLvalue = requires(R&& r) {
  { std::forward<R>(r).Str("k", "v") } -> std::same_as<Record&>;
  { std::forward<R>(r).Err(kBroken) } -> std::same_as<Record&>;
  { std::forward<R>(r).Err(errors::Error(kBroken)) } -> std::same_as<Record&>;
  { std::forward<R>(r).Err(std::optional<errors::Error>()) } -> std::same_as<Record&>;
  { std::forward<R>(r).Value("k", 1) } -> std::same_as<Record&>;
};
template <typename R>
concept ChainGivesRvalue = requires(R&& r) {
  { std::forward<R>(r).Str("k", "v") } -> std::same_as<Record&&>;
  { std::forward<R>(r).Err(kBroken) } -> std::same_as<Record&&>;
  { std::forward<R>(r).Err(errors::Error(kBroken)) } -> std::same_as<Record&&>;
  { std::forward<R>(r).Err(std::optional<errors::Error>()) } -> std::same_as<Record&&>;
  { std::forward<R>(r).Value("k", 1) } -> std::same_as<Record&&>;
};
static_assert(ChainGivesLvalue<Record&>);
static_assert(ChainGivesRvalue<Record>);
static_assert(!std::is_constructible_v<Record&, decltype(std::declval<Record>().Str("k", "v"))>);
static_assert(!std::is_copy_constructible_v<Record> && !std::is_move_constructible_v<Record>);

TEST(LoggerTest, RecordsBelowTheMinimumAreDisabled) {
  const std::string out = Capture(
      [](const Logger& l) {
        Record info = l.Info();
        EXPECT_FALSE(info.Enabled());
        info.Str("k", "v").Value("n", 1).Err(errors::Error(std::string("e"))).Msg("dropped");
        l.Warn().Msg("kept");
      },
      Level::kWarn);
  EXPECT_EQ(WithoutTime(out), R"({"level":"warn","time":"…","message":"kept"})"
                              "\n");
}

TEST(LoggerTest, LargeRecordsGrowPastTheInlineBuffer) {
  const std::string big(3 * Buffer::kInlineCapacity + 17, 'x');
  const std::string out = Capture([&](const Logger& l) { l.Info().Str("big", big).Msg("m"); });
  EXPECT_EQ(WithoutTime(out), R"({"level":"info","big":")" + big +
                                  R"(","time":"…","message":"m"})"
                                  "\n");
}

TEST(LoggerTest, GlobalLoggerWritesEverythingToStandardError) {
  EXPECT_EQ(Global().fd(), 2);
  EXPECT_EQ(Global().minimum(), Level::kTrace);
}

TEST(LevelNameTest, NamesEveryLevel) {
  EXPECT_EQ(LevelName(Level::kTrace), "trace");
  EXPECT_EQ(LevelName(Level::kWarn), "warn");
  EXPECT_EQ(LevelName(Level::kPanic), "panic");
  EXPECT_EQ(LevelName(static_cast<Level>(42)), "");
  const std::string out = Capture([](const Logger& l) { l.At(static_cast<Level>(42)).Msg("m"); });
  EXPECT_EQ(WithoutTime(out), R"({"level":"","time":"…","message":"m"})"
                              "\n");
}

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
}  // namespace nodepart::logging
