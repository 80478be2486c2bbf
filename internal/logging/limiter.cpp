// SPDX-License-Identifier: MIT
#include "limiter.hpp"

#include <time.h>

#include <ctime>

namespace nodepart::logging {

// errno is not saved: clock_gettime fails only for an unknown clock or a bad pointer, and this
// clock is Linux's since 2.6.32.
std::int64_t Limiter::CoarseMonotonic(const void* /*context*/) noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool Limiter::AdmitInInterval(std::uint64_t& dropped) noexcept {
  constexpr std::uint64_t kWindowMask = (std::uint64_t{1} << kWindowBits) - 1;
  constexpr std::uint64_t kCountMask = (std::uint64_t{1} << kCountBits) - 1;
  // The state is read before the clock, and a window is opened (released) after its opener read
  // the clock: so a record behind the kept window is one whose clock went back, not one of a
  // thread that read the clock before others opened windows past it. A compare-and-swap that
  // fails leaves the reading older than the state, so it is taken again before it opens one.
  std::uint64_t state = window_.load(std::memory_order_acquire);
  std::uint64_t window = static_cast<std::uint64_t>(clock_.now(clock_.context)) / interval_;
  bool fresh = true;
  while (true) {
    // The record counts in the kept window when it is that window or the one before it; any
    // other opens its own. A state with no record (the first) has no window. The whole number
    // decides when it is the kept window's; while the thread that opened the window has yet to
    // store it, the low bits do.
    const std::uint64_t known = known_.load(std::memory_order_relaxed);
    const std::uint64_t kept = state >> kCountBits;
    const std::uint64_t count = state & kCountMask;
    const bool counts =
        count != 0 && ((known & kWindowMask) == kept ? window == known || window + 1 == known
                                                     : (window & kWindowMask) == kept ||
                                                           ((window + 1) & kWindowMask) == kept);
    std::uint64_t next = 0;
    if (counts) {
      if (count >= count_) break;
      next = state + 1;
    } else {
      if (count_ == 0) break;
      if (!fresh) {
        window = static_cast<std::uint64_t>(clock_.now(clock_.context)) / interval_;
        fresh = true;
        continue;
      }
      next = ((window & kWindowMask) << kCountBits) | 1;
    }
    if (window_.compare_exchange_weak(state, next, std::memory_order_release,
                                      std::memory_order_acquire)) {
      if (!counts) known_.store(window, std::memory_order_relaxed);
      dropped = dropped_.load(std::memory_order_relaxed) != 0
                    ? dropped_.exchange(0, std::memory_order_relaxed)
                    : 0;
      return true;
    }
    fresh = false;
  }
  dropped_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

}  // namespace nodepart::logging
