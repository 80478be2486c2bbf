// SPDX-License-Identifier: MIT
// SameText and SameMember: equality of two members for the linear scan, the same answer as ==,
// with short strings compared inline.
//
// Internal to the partitions module; included by linear_scan.hpp. Everything here is stateless.
#ifndef NODEPART_INTERNAL_PARTITIONS_DETAIL_SAME_TEXT_HPP_
#define NODEPART_INTERNAL_PARTITIONS_DETAIL_SAME_TEXT_HPP_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace nodepart::partitions::detail {

// Whether `a` and `b` hold the same bytes. A scan compares the value it looks for with every
// stored one of the same length, and a call to memcmp for each of those short texts costs more
// than the comparison: up to 16 bytes are compared as two overlapping words from each end.
[[gnu::always_inline]] [[nodiscard]] inline bool SameText(std::string_view a,
                                                          std::string_view b) noexcept {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const auto words = [&]<typename Word>(Word /*type*/) {
    Word aHead;
    Word aTail;
    Word bHead;
    Word bTail;
    __builtin_memcpy(&aHead, a.data(), sizeof aHead);
    __builtin_memcpy(&aTail, a.data() + n - sizeof aTail, sizeof aTail);
    __builtin_memcpy(&bHead, b.data(), sizeof bHead);
    __builtin_memcpy(&bTail, b.data() + n - sizeof bTail, sizeof bTail);
    return ((aHead ^ bHead) | (aTail ^ bTail)) == 0;
  };
  if (n >= 8 && n <= 16) return words(std::uint64_t{});
  if (n >= 4 && n < 8) return words(std::uint32_t{});
  if (n > 16) return __builtin_memcmp(a.data(), b.data(), n) == 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Member equality for the scan: SameText for strings, == for anything else.
template <typename T>
[[gnu::always_inline]] [[nodiscard]] inline bool SameMember(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, std::string>) {
    return SameText(a, b);
  } else {
    return a == b;
  }
}

}  // namespace nodepart::partitions::detail

#endif  // NODEPART_INTERNAL_PARTITIONS_DETAIL_SAME_TEXT_HPP_
