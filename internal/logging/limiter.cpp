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
  const auto now = static_cast<std::uint64_t>(clock_.now(clock_.context));
  const std::uint64_t window = (now / interval_) & kWindowMask;
  std::uint64_t state = window_.load(std::memory_order_relaxed);
  while (true) {
    // A window ahead of the one kept opens, as does the first (a state of 0, which no open
    // window has: it holds a record); one behind it (a thread that read the clock before
    // another opened the next) counts in the one kept.
    const std::uint64_t ahead = (window - (state >> kCountBits)) & kWindowMask;
    std::uint64_t next = 0;
    if (state == 0 || (ahead != 0 && ahead <= kWindowMask / 2)) {
      if (count_ == 0) break;
      next = (window << kCountBits) | 1;
    } else if ((state & kCountMask) >= count_) {
      break;
    } else {
      next = state + 1;
    }
    if (window_.compare_exchange_weak(state, next, std::memory_order_relaxed)) {
      dropped = dropped_.load(std::memory_order_relaxed) != 0
                    ? dropped_.exchange(0, std::memory_order_relaxed)
                    : 0;
      return true;
    }
  }
  dropped_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

}  // namespace nodepart::logging
