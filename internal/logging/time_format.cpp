// SPDX-License-Identifier: MIT
#include "time_format.hpp"

#include <limits>

#include "detail/clock.hpp"

namespace nodepart::logging {

std::size_t FormatTime(std::time_t when, Zone zone, char* out) noexcept {
  return detail::FormatSecond(when, zone, out);
}

std::size_t FormatTime(const std::timespec& when, TimeFormat format, char* out) noexcept {
  constexpr long kBillion = 1'000'000'000;
  std::time_t second = when.tv_sec;
  long nanoseconds = when.tv_nsec;
  // A tv_nsec of 1,500,000,000 carries 1 and leaves 500,000,000. For -1 the division gives carry 0
  // and remainder -1, which the step below turns into 999,999,999 with a carry of -1.
  if (nanoseconds < 0 || nanoseconds >= kBillion) {
    std::time_t carry = nanoseconds / kBillion;
    nanoseconds %= kBillion;
    if (nanoseconds < 0) {
      nanoseconds += kBillion;
      --carry;
    }
    // A carry past the last second a time_t holds stays in the last second.
    if (__builtin_add_overflow(second, carry, &second)) {
      second = carry < 0 ? std::numeric_limits<std::time_t>::min()
                         : std::numeric_limits<std::time_t>::max();
      // The fraction is pinned along with the second, to the first or last nanosecond of the
      // range.
      nanoseconds = carry < 0 ? 0 : kBillion - 1;
    }
  }
  const std::size_t length = FormatTime(second, format.zone, out);
  // Works on the text already in `out`, so the whole seconds must be written first.
  return detail::InsertFraction(out, length, nanoseconds, format.precision);
}

}  // namespace nodepart::logging
