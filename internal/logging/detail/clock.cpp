// SPDX-License-Identifier: MIT
#include "clock.hpp"

#include <time.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace nodepart::logging::detail {
namespace {

char* TwoDigits(char* out, int value) noexcept {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

// Civil time from a count of days since 1970-01-01, in the proleptic Gregorian calendar, for any
// count a time_t can give (H. Hinnant's civil_from_days).
struct CivilDate {
  std::int64_t year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};
CivilDate CivilFromDays(std::int64_t days) noexcept {
  days += 719468;  // days from 0000-03-01, the start of a 400-year era
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;  // 0 to 146096
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // 0 to 399
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;  // 0 to 11
  const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The zone's offset at `when` in whole minutes, as RFC 3339 can write it; 0 for UTC, or when the
// offset cannot be had or written.
long OffsetMinutes(std::time_t when) noexcept {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return 0;
  const long seconds = local.tm_gmtoff;
  const long magnitude = seconds < 0 ? -seconds : seconds;
  const long minutes = (magnitude + 29) / 60;  // to the nearest minute, a half minute down
  if (minutes >= 24L * 60) return 0;
  return seconds < 0 ? -minutes : minutes;
}

// `when` written as its clock fields plus `offset` minutes, with that offset (Z for none).
std::size_t FormatWithOffset(std::time_t when, long offset, char* out) noexcept {
  // The day and second of `when` plus the offset, split first so that no sum can overflow.
  std::int64_t days = when / 86400;
  std::int64_t second = when % 86400;
  if (second < 0) {
    second += 86400;
    --days;
  }
  second += offset * 60;
  if (second < 0) {
    second += 86400;
    --days;
  } else if (second >= 86400) {
    second -= 86400;
    ++days;
  }
  const CivilDate date = CivilFromDays(days);
  char* p = out;
  if (date.year >= 0 && date.year <= 9999) {
    p = TwoDigits(p, static_cast<int>(date.year / 100));
    p = TwoDigits(p, static_cast<int>(date.year % 100));
  } else {
    p = std::to_chars(p, p + 20, date.year).ptr;
  }
  *p++ = '-';
  p = TwoDigits(p, date.month);
  *p++ = '-';
  p = TwoDigits(p, date.day);
  *p++ = 'T';
  p = TwoDigits(p, static_cast<int>(second / 3600));
  *p++ = ':';
  p = TwoDigits(p, static_cast<int>(second / 60 % 60));
  *p++ = ':';
  p = TwoDigits(p, static_cast<int>(second % 60));
  if (offset == 0) {
    *p++ = 'Z';
  } else {
    *p++ = offset < 0 ? '-' : '+';
    const long minutes = offset < 0 ? -offset : offset;
    p = TwoDigits(p, static_cast<int>(minutes / 60));
    *p++ = ':';
    p = TwoDigits(p, static_cast<int>(minutes % 60));
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t InsertFraction(char* text, std::size_t length, long nanoseconds,
                           Precision precision) noexcept {
  const auto digits = static_cast<std::size_t>(precision);
  if (digits == 0) return length;
  const std::size_t zone = text[length - 1] == 'Z' ? 1 : 6;  // "Z", or "+hh:mm"
  char* const at = text + length - zone;
  std::memmove(at + 1 + digits, at, zone);
  at[0] = '.';
  for (std::size_t i = 9; i > digits; --i) nanoseconds /= 10;
  for (std::size_t i = digits; i > 0; --i) {
    at[i] = static_cast<char>('0' + nanoseconds % 10);
    nanoseconds /= 10;
  }
  return length + 1 + digits;
}

std::size_t FormatLocalTime(std::time_t when, char* out) noexcept {
  const int savedErrno = errno;  // localtime_r may load the zone's file, and fail to
  const long offset = OffsetMinutes(when);
  errno = savedErrno;
  return FormatWithOffset(when, offset, out);
}

std::size_t FormatSecond(std::time_t when, Zone zone, char* out) noexcept {
  return zone == Zone::kUtc ? FormatWithOffset(when, 0, out) : FormatLocalTime(when, out);
}

std::size_t TimeCache::Format(std::time_t now, char* out) const noexcept {
  // A sequence lock without fences: the text is read with acquire loads, so the second look at
  // the version comes after them, and written with release stores, so the odd version is seen
  // before any of the new text.
  std::uint64_t version = version_.load(std::memory_order_acquire);
  if ((version & 1) == 0 && second_.load(std::memory_order_acquire) == now) {
    std::uint64_t words[kWords];
    for (std::size_t i = 0; i < kWords; ++i) words[i] = text_[i].load(std::memory_order_acquire);
    const std::size_t length = length_.load(std::memory_order_acquire);
    if (version_.load(std::memory_order_relaxed) == version) {
      // All of it: a fixed size copies inline, for less than a copy of `length` bytes.
      std::memcpy(out, words, sizeof words);
      return length;
    }
  }
  const std::size_t length = FormatSecond(now, zone_, out);
  // Publish the new second unless another thread is doing so; readers never wait.
  if ((version & 1) == 0 &&
      version_.compare_exchange_strong(version, version + 1, std::memory_order_relaxed)) {
    std::uint64_t words[kWords] = {};
    std::memcpy(words, out, length);
    second_.store(now, std::memory_order_release);
    for (std::size_t i = 0; i < kWords; ++i) text_[i].store(words[i], std::memory_order_release);
    length_.store(static_cast<std::uint32_t>(length), std::memory_order_release);
    version_.store(version + 2, std::memory_order_release);
  }
  return length;
}

std::size_t FormatPrecise(const TimeCache& cache, Precision precision, const timespec& now,
                          char* out) noexcept {
  const std::size_t length = cache.Format(now.tv_sec, out);
  return InsertFraction(out, length, now.tv_nsec, precision);
}

}  // namespace nodepart::logging::detail
