// SPDX-License-Identifier: MIT
// Finds the time values of log records, checks their form and masks them for comparison.
#ifndef NODEPART_TESTS_RECORD_TIME_HPP_
#define NODEPART_TESTS_RECORD_TIME_HPP_

#include <cctype>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nodepart::testing {

struct RecordTime {
  std::time_t when = 0;  // the second it names, as seconds since the epoch
  std::string zone;      // "Z" or "+hh:mm" / "-hh:mm"
};

// Reads "YYYY-MM-DDThh:mm:ss" and a zone from the front of `text`; `length` gets what it used.
inline std::optional<RecordTime> ParseRecordTime(std::string_view text, std::size_t& length) {
  const auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    if (at + n > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto is = [&](std::size_t at, char c) { return at < text.size() && text[at] == c; };
  const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2),
             minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || !is(4, '-') || !is(7, '-') ||
      !is(10, 'T') || !is(13, ':') || !is(16, ':')) {
    return std::nullopt;
  }
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return std::nullopt;
  }
  std::tm fields{};
  fields.tm_year = *year - 1900;
  fields.tm_mon = *month - 1;
  fields.tm_mday = *day;
  fields.tm_hour = *hour;
  fields.tm_min = *minute;
  fields.tm_sec = *second;
  RecordTime parsed;
  parsed.when = timegm(&fields);
  if (is(19, 'Z')) {
    parsed.zone = "Z";
    length = 20;
    return parsed;
  }
  const auto zoneHours = digits(20, 2), zoneMinutes = digits(23, 2);
  if (!(is(19, '+') || is(19, '-')) || !zoneHours || !zoneMinutes || !is(22, ':') ||
      *zoneMinutes > 59) {
    return std::nullopt;
  }
  const long offset = (*zoneHours * 60L + *zoneMinutes) * 60 * (is(19, '-') ? -1 : 1);
  parsed.when -= offset;
  parsed.zone = std::string(text.substr(19, 6));
  length = 25;
  return parsed;
}

// `records` with each "time":"…" value replaced by …; the values read go to `times`. A time
// value of the wrong form is left in place, so that a comparison shows it.
inline std::string MaskRecordTimes(std::string_view records,
                                   std::vector<RecordTime>* times = nullptr) {
  static constexpr std::string_view kKey = R"("time":")";
  std::string masked;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = records.find(kKey, at);
    if (found == std::string_view::npos) break;
    const std::size_t value = found + kKey.size();
    std::size_t length = 0;
    const std::optional<RecordTime> parsed = ParseRecordTime(records.substr(value), length);
    if (!parsed || records.substr(value + length, 1) != "\"") {
      masked.append(records.substr(at, value - at));
      at = value;
      continue;
    }
    if (times != nullptr) times->push_back(*parsed);
    masked.append(records.substr(at, value - at));
    masked.append("…");
    at = value + length;
  }
  masked.append(records.substr(at));
  return masked;
}

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_RECORD_TIME_HPP_
