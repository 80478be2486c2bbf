// SPDX-License-Identifier: MIT
// Time values: for any time_t in any of a set of zones, the text is the one computed here
// independently, from gmtime_r of the instant plus the zone's offset rounded to whole minutes;
// where gmtime_r cannot convert, the text read back with a calendar computation of its own names
// the instant exactly.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "../internal/logging/detail/clock.hpp"
#include "fuzz_check.hpp"

namespace {

using nodepart::fuzz::Fail;

constexpr const char* kZones[] = {
    "UTC",
    "<-06>6",
    "<+0530>-5:30",
    "<+0530>-5:30:30",
    "<-0330>3:30:45",
    "<-0000>0:0:30",
    "<+00>-0:0:45",
    "<+24>-24",
    "<-24>24",
    "<+2359>-23:59",
    "<+1445>-14:45",
    "GMT0BST,M3.5.0/1,M10.5.0",
    "America/New_York",
    "Europe/Amsterdam",
    "Australia/Lord_Howe",
    "Missing/Zone",
};

// The offset the text must show, in minutes: the zone's offset rounded to the nearest minute, a
// half minute toward zero; 0 for an offset of a day or more, or when there is none.
long ExpectedOffsetMinutes(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return 0;
  const long seconds = local.tm_gmtoff;
  long minutes = seconds / 60;
  const long rest = seconds % 60;
  if (rest > 30) ++minutes;
  if (rest < -30) --minutes;
  return minutes >= 1440 || minutes <= -1440 ? 0 : minutes;
}

// Days from 1970-01-01 to the given proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Reads the text back: the instant it names, in seconds since the epoch, as a wide integer.
__int128 InstantOf(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    ++at;
  }
  std::int64_t year = 0;
  const std::size_t digitsFrom = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9')
    year = year * 10 + (text[at++] - '0');
  if (at - digitsFrom < (negative ? 1 : 4)) Fail("year too short", text);
  if (negative) year = -year;
  const auto two = [&](std::size_t from) {
    if (from + 2 > text.size() || text[from] < '0' || text[from] > '9' || text[from + 1] < '0' ||
        text[from + 1] > '9') {
      Fail("two digits expected", text);
    }
    return (text[from] - '0') * 10 + (text[from + 1] - '0');
  };
  const std::string_view rest = text.substr(at);
  if (rest.size() != 16 && rest.size() != 21) Fail("wrong length after the year", text);
  if (rest[0] != '-' || rest[3] != '-' || rest[6] != 'T' || rest[9] != ':' || rest[12] != ':') {
    Fail("wrong separators", text);
  }
  const int month = two(at + 1), day = two(at + 4), hour = two(at + 7), minute = two(at + 10),
            second = two(at + 13);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    Fail("field out of range", text);
  }
  long offset = 0;
  if (rest.size() == 16) {
    if (rest[15] != 'Z') Fail("no Z", text);
  } else {
    if ((rest[15] != '+' && rest[15] != '-') || rest[18] != ':') Fail("bad offset", text);
    offset = (two(at + 16) * 60L + two(at + 19)) * 60 * (rest[15] == '-' ? -1 : 1);
    if (offset == 0) Fail("zero offset not written Z", text);
  }
  return static_cast<__int128>(DaysFromCivil(year, month, day)) * 86400 + hour * 3600 +
         minute * 60 + second - offset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::size_t zone = std::size(kZones);
  FuzzedDataProvider in(data, size);
  const std::size_t next = in.ConsumeIntegralInRange<std::size_t>(0, std::size(kZones) - 1);
  const auto when = in.ConsumeIntegral<std::int64_t>();
  if (next != zone) {
    zone = next;
    setenv("TZ", kZones[zone], 1);
    tzset();
  }

  char out[nodepart::logging::detail::kMaxTimeLength + 1];
  out[nodepart::logging::detail::kMaxTimeLength] = '\x7f';  // overrun guard
  const std::size_t length = nodepart::logging::detail::FormatLocalTime(when, out);
  if (length > nodepart::logging::detail::kMaxTimeLength ||
      out[nodepart::logging::detail::kMaxTimeLength] != '\x7f') {
    Fail("time text overruns its buffer",
         std::string_view(out, nodepart::logging::detail::kMaxTimeLength));
  }
  const std::string_view text(out, length);
  if (InstantOf(text) != when) Fail("text names another instant", text);

  const long minutes = ExpectedOffsetMinutes(when);
  std::time_t shifted = 0;
  std::tm fields{};
  if (__builtin_add_overflow(when, minutes * 60, &shifted) ||
      gmtime_r(&shifted, &fields) == nullptr) {
    return 0;  // the C library has no fields to compare with; the read-back above has checked
  }
  const long long year = fields.tm_year + 1900LL;
  char expected[64];
  int n =
      std::snprintf(expected, sizeof expected, year >= 0 && year <= 9999 ? "%04lld" : "%lld", year);
  n += std::snprintf(expected + n, sizeof expected - static_cast<std::size_t>(n),
                     "-%02d-%02dT%02d:%02d:%02d", fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                     fields.tm_min, fields.tm_sec);
  if (minutes == 0) {
    std::snprintf(expected + n, sizeof expected - static_cast<std::size_t>(n), "Z");
  } else {
    const long magnitude = minutes < 0 ? -minutes : minutes;
    std::snprintf(expected + n, sizeof expected - static_cast<std::size_t>(n), "%c%02ld:%02ld",
                  minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  }
  if (text != expected) Fail("text differs from gmtime_r of the instant plus the offset", text);
  return 0;
}
