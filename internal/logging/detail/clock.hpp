// SPDX-License-Identifier: MIT
// The logger's clock: a record's time as RFC 3339 text (time_format.hpp has the formats), and
// the per-second cache of that text shared by the threads of one logger. Part of the logger's
// implementation, not of its API.
//
// Everything here leaves errno as it found it and never throws. FormatLocalTime may be called
// from any thread (it reads the process's zone through localtime_r); a TimeCache may be used
// from any number of threads at once.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_CLOCK_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_CLOCK_HPP_

#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "../time_format.hpp"

namespace nodepart::logging::detail {

using logging::kMaxTimeLength;

// Appends `when` as local wall-clock time, e.g. 2026-12-21T08:00:00Z or 2026-12-21T02:00:00-06:00.
// Returns the number of bytes written to `out`, which must hold kMaxTimeLength bytes. Leaves
// errno as it found it.
//
// The text always names the instant `when` exactly. RFC 3339 writes offsets in whole minutes,
// so the zone's offset (from localtime_r) is rounded to the nearest minute, a half minute toward
// zero, and the clock fields are those of `when` plus the rounded offset: a zone of local mean
// time such as +00:19:32 is written +00:20. An offset that rounds to zero is written Z. An
// offset RFC 3339 cannot write (a day or more) and a time the C library cannot convert (a year
// beyond its range) are written as UTC, with Z. The fields are computed here, for any time_t, so
// no time is ever written as another; a year outside 0000 to 9999 is written with as many digits
// as it needs and a leading '-' when negative.
std::size_t FormatLocalTime(std::time_t when, char* out) noexcept;

// `when` to the second in `zone`, as FormatTime writes it (time_format.hpp): FormatLocalTime's
// text, or for UTC the same fields with Z.
std::size_t FormatSecond(std::time_t when, Zone zone, char* out) noexcept;

// Puts ".", and the first `precision` digits of the fraction `nanoseconds` (0 to 999,999,999),
// between the seconds and the zone of `text`, `length` bytes as FormatSecond wrote it; returns
// the new length. Nothing for kSeconds.
std::size_t InsertFraction(char* text, std::size_t length, long nanoseconds,
                           Precision precision) noexcept;

// The formatted time, in one zone, of the latest second seen, shared by all threads of one
// logger without a lock (a sequence lock of atomics): a record finished in the same second
// reuses the text instead of converting the clock again. A change of the process's time zone
// (TZ and tzset) shows from the next second on. A fraction of a second is no part of the cache:
// FormatPrecise puts it in after (FormatTime's rule), so the cache serves every precision.
//
// Converting the clock for every record would cost each record far more than a look at the
// cache; a lock around the cache would cost every record too, and more with threads writing at
// once.
class TimeCache {
 public:
  constexpr explicit TimeCache(Zone zone = Zone::kLocal) noexcept : zone_(zone) {}
  TimeCache(const TimeCache&) = delete;
  TimeCache& operator=(const TimeCache&) = delete;

  // Writes FormatSecond(now, zone) to `out` (kMaxTimeLength bytes) and returns its length.
  std::size_t Format(std::time_t now, char* out) const noexcept;

  // The same, with the look at the cache inlined into the caller and all kMaxTimeLength bytes of
  // `out` written, which lets a caller write the text straight into place, not through a local
  // array appended to the record.
  [[gnu::always_inline]] std::size_t FormatInline(std::time_t now, char* out) const noexcept {
    const std::uint64_t version = version_.load(std::memory_order_acquire);
    if ((version & 1) == 0 && second_.load(std::memory_order_acquire) == now) {
      // Unrolled, as the compiler leaves it a loop otherwise.
#pragma GCC unroll 8
      for (std::size_t i = 0; i < kWords; ++i) {
        const std::uint64_t word = text_[i].load(std::memory_order_acquire);
        __builtin_memcpy(out + 8 * i, &word, sizeof word);
      }
      const std::size_t length = length_.load(std::memory_order_acquire);
      // The text is `out`'s only when no writer began in the meantime; otherwise `out` is
      // written again from the start.
      if (version_.load(std::memory_order_relaxed) == version) return length;
    }
    return Format(now, out);
  }

  [[nodiscard]] Zone zone() const noexcept { return zone_; }

 private:
  static constexpr std::size_t kWords = kMaxTimeLength / 8;
  static_assert(kWords * 8 == kMaxTimeLength, "FormatInline writes all of `out` in words");
  mutable std::atomic<std::uint64_t> version_{0};  // odd while the text is being replaced
  mutable std::atomic<std::int64_t> second_{INT64_MIN};
  mutable std::atomic<std::uint32_t> length_{0};
  mutable std::atomic<std::uint64_t> text_[kWords] = {};
  Zone zone_;
};

// The clock every record's time is read from, whatever its precision: CLOCK_REALTIME. One clock
// for the second and the fraction alike, so that in one thread a record's time never names an
// earlier instant than the record before it on the same destination, whatever the precisions of
// the loggers that wrote them (short of the system's clock being set back). time(2) costs less,
// but it reads the kernel's coarse clock, up to a tick behind: a logger to the second that read
// it wrote, in the tick after each change of second, the second before the one a logger to the
// millisecond had just written.
[[gnu::always_inline]] inline timespec Now() noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Writes `now` in `cache`'s zone to `precision` to `out` (kMaxTimeLength bytes), as FormatTime
// would, and returns its length: the second through the cache, then the fraction.
std::size_t FormatPrecise(const TimeCache& cache, Precision precision, const timespec& now,
                          char* out) noexcept;

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_CLOCK_HPP_
