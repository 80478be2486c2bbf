// SPDX-License-Identifier: MIT
// The file format of one entry of the upcall cache (upcall_cache.hpp): a version line, the time
// the answer was made, the whole key it answers and the answer, each length-prefixed, so that a
// reader takes nothing it cannot check:
//
//   nodepart upcall cache 1\n
//   created NANOSECONDS\n          (since the Unix epoch, of the system clock)
//   key LENGTH\nBYTES\n
//   answer LENGTH\nBYTES\n
//
// DecodeEntry refuses anything else: another version, a missing or extra byte, a bad number.
// Threads: no state.
#ifndef NODEPART_INTERNAL_GROUPCONF_DETAIL_CACHE_ENTRY_HPP_
#define NODEPART_INTERNAL_GROUPCONF_DETAIL_CACHE_ENTRY_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nodepart::groupconf::detail {

inline constexpr std::string_view kCacheEntryVersion = "nodepart upcall cache 1\n";

struct CacheEntry {
  std::int64_t created = 0;  // nanoseconds since the Unix epoch
  std::string key;
  std::string answer;
};

// The bytes of `entry`.
[[nodiscard]] std::string EncodeEntry(const CacheEntry& entry);

// The entry `bytes` hold, or none when they are not an entry of this version, whole.
[[nodiscard]] std::optional<CacheEntry> DecodeEntry(std::string_view bytes);

// The most bytes an entry of `key` and an answer of at most `maxAnswer` bytes takes.
[[nodiscard]] std::size_t MaxEntryBytes(std::size_t keySize, std::size_t maxAnswer) noexcept;

}  // namespace nodepart::groupconf::detail

#endif  // NODEPART_INTERNAL_GROUPCONF_DETAIL_CACHE_ENTRY_HPP_
