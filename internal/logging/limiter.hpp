// SPDX-License-Identifier: MIT
// Rate limits for log records: a Limiter lets through at most `count` records in each interval
// of time, or one record in every `n`, and counts the records it refuses; the first record it
// lets through after refusing some carries their number, "dropped":12, so that what was lost is
// in the log.
//     constinit static logging::Limiter limit =
//         logging::Limiter::PerInterval(10, std::chrono::seconds(1));
//     log.Warn(limit).Str("node", node).Msg("node not responding");
// A call site holds one of its own, constinit so that no guard is tested on the way, or a logger
// holds one for all its records (Context::Limit); a record passes its call's limiter when it has
// one, else its logger's, and a refused record is disabled. Intervals are fixed windows of
// CLOCK_MONOTONIC_COARSE, read because it is cheaper than the precise clock (docs/logging.md).
// Threads: a Limiter is used by any number of threads at once without a lock or an allocation;
// every refused record is counted in exactly one "dropped" field of a later record. A Limiter is
// neither copied nor moved; it must outlive the loggers that hold it.
#ifndef NODEPART_INTERNAL_LOGGING_LIMITER_HPP_
#define NODEPART_INTERNAL_LOGGING_LIMITER_HPP_

#include <atomic>
#include <chrono>
#include <cstdint>

namespace nodepart::logging {

class Limiter {
 public:
  // A monotonic clock in nanoseconds: `now(context)`.
  struct Clock {
    std::int64_t (*now)(const void* context) noexcept;
    const void* context;
  };
  // CLOCK_MONOTONIC_COARSE, in nanoseconds.
  [[nodiscard]] static std::int64_t CoarseMonotonic(const void* context) noexcept;

  // At most kMaxCount records in an interval.
  static constexpr std::uint32_t kMaxCount = (1U << 24) - 1;

  // Lets through at most `count` records (at most kMaxCount; 0 lets none through) in each
  // `interval` (at least a nanosecond) of `clock`.
  [[nodiscard]] static constexpr Limiter PerInterval(std::uint32_t count,
                                                     std::chrono::nanoseconds interval,
                                                     Clock clock = {&CoarseMonotonic,
                                                                    nullptr}) noexcept {
    return Limiter(0, count < kMaxCount ? count : kMaxCount,
                   interval.count() > 0 ? static_cast<std::uint64_t>(interval.count()) : 1, clock);
  }
  // Lets through one record in every `n` (at least 1): the first, then every nth after it.
  [[nodiscard]] static constexpr Limiter EveryNth(std::uint64_t n) noexcept {
    return Limiter(n > 0 ? n : 1, 0, 1, {});
  }

  Limiter(const Limiter&) = delete;
  Limiter& operator=(const Limiter&) = delete;
  ~Limiter() = default;

  // Whether a record may go through now. When it may, `dropped` is set to the number of records
  // refused since the last one let through (0 for none); when it may not, `dropped` is left as
  // it was.
  [[nodiscard, gnu::always_inline]] bool Admit(std::uint64_t& dropped) noexcept {
    if (every_ != 0) {
      const std::uint64_t seen = seen_.fetch_add(1, std::memory_order_relaxed);
      if (seen % every_ != 0) return false;
      dropped = seen == 0 ? 0 : every_ - 1;
      return true;
    }
    return AdmitInInterval(dropped);
  }

 private:
  constexpr Limiter(std::uint64_t every, std::uint32_t count, std::uint64_t interval,
                    Clock clock) noexcept
      : every_(every), count_(count), interval_(interval), clock_(clock) {}

  bool AdmitInInterval(std::uint64_t& dropped) noexcept;

  // Every-n: the records seen. Per interval: the window (its number, counted in intervals of the
  // clock, kept to its low kWindowBits bits) and the records let through in it, in one word, so
  // that one compare-and-swap moves both; the whole number of the window, stored by the thread
  // that opened it just after, which tells windows kWindowBits apart (it holds the kept window
  // only while its low bits are the kept ones); and the records refused since the last let
  // through.
  static constexpr int kCountBits = 24;
  static constexpr int kWindowBits = 64 - kCountBits;
  std::atomic<std::uint64_t> seen_{0};
  std::atomic<std::uint64_t> window_{0};
  std::atomic<std::uint64_t> known_{0};
  std::atomic<std::uint64_t> dropped_{0};
  const std::uint64_t every_;
  const std::uint32_t count_;
  const std::uint64_t interval_;
  const Clock clock_;
};

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_LIMITER_HPP_
