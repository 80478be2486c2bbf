// SPDX-License-Identifier: MIT
// How a logger writes record times: in the process's zone or in UTC, to the second or to a
// fraction of one, as RFC 3339 text. A logger takes a TimeFormat when it is made
//     const Logger log(2, Level::kInfo, {Zone::kUtc, Precision::kMilliseconds});
// and writes "time":"2026-12-21T08:00:00.041Z"; FormatTime writes the same text for any instant.
// The default, and the global logger's, is local time to the second.
//
// Everything here leaves errno as it found it, never throws, and may be called from any thread
// (the local zone is read through localtime_r).
#ifndef NODEPART_INTERNAL_LOGGING_TIME_FORMAT_HPP_
#define NODEPART_INTERNAL_LOGGING_TIME_FORMAT_HPP_

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace nodepart::logging {

enum class Zone : std::uint8_t {
  kLocal,  // the process's zone (TZ)
  kUtc,    // always Z, whatever the process's zone
};

// Digits after the seconds, as RFC 3339 writes a fraction (.sss, .ssssss or .sssssssss).
enum class Precision : std::uint8_t {
  kSeconds = 0,
  kMilliseconds = 3,
  kMicroseconds = 6,
  kNanoseconds = 9,
};

struct TimeFormat {
  Zone zone = Zone::kLocal;
  Precision precision = Precision::kSeconds;
};

// The longest text FormatTime writes, for any instant and format.
inline constexpr std::size_t kMaxTimeLength = 48;

// `when` to the second in `zone`, e.g. 2026-12-21T08:00:00Z or 2026-12-21T02:00:00-06:00. Local
// time is the process's zone at `when`, its offset rounded to whole minutes (a zone of local
// mean time such as +00:19:32 is written +00:20) and written Z when that is zero; UTC is the
// same fields with a zero offset, ending in Z. The text always names the instant `when`, for
// any time_t: a year outside 0000 to 9999 is written with as many digits as it needs and a
// leading '-' when negative. Returns the number of bytes written to `out`, which must hold
// kMaxTimeLength bytes.
std::size_t FormatTime(std::time_t when, Zone zone, char* out) noexcept;

// `when` in `format`: the text to the second, then, unless the precision is kSeconds, "." and
// the fraction of the second to that many digits, cut rather than rounded (a time never names a
// later instant than the clock read), before the zone: 2026-12-21T08:00:00.041Z. A tv_nsec
// outside 0 to 999,999,999 is carried into the seconds. `out` must hold kMaxTimeLength bytes.
std::size_t FormatTime(const std::timespec& when, TimeFormat format, char* out) noexcept;

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_TIME_FORMAT_HPP_
