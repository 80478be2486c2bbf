// SPDX-License-Identifier: MIT
#include "cache_entry.hpp"

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

namespace nodepart::groupconf::detail {

namespace {

// Room for the labels, the line ends and three 20-digit numbers.
constexpr std::size_t kFraming = 128;

// Reads "LABEL NUMBER\n" at the front of `rest`, and drops it.
template <typename Number>
bool TakeNumber(std::string_view& rest, std::string_view label, Number& out) {
  if (!rest.starts_with(label)) return false;
  rest.remove_prefix(label.size());
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos || end == 0) return false;
  // Digits only (from_chars would take a '-' for a signed number, and no '+').
  const std::string_view digits = rest.substr(0, end);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc{} || ptr != digits.data() + digits.size()) return false;
  rest.remove_prefix(end + 1);
  return true;
}

// Reads "LABEL LENGTH\nBYTES\n" at the front of `rest`, and drops it.
bool TakeBytes(std::string_view& rest, std::string_view label, std::string& out) {
  std::size_t length = 0;
  if (!TakeNumber(rest, label, length)) return false;
  if (rest.size() <= length || rest[length] != '\n') return false;
  out.assign(rest.substr(0, length));
  rest.remove_prefix(length + 1);
  return true;
}

}  // namespace

std::string EncodeEntry(const CacheEntry& entry) {
  std::string out;
  out.reserve(kFraming + entry.key.size() + entry.answer.size());
  out += kCacheEntryVersion;
  out += "created " + std::to_string(entry.created < 0 ? 0 : entry.created) + "\n";
  out += "key " + std::to_string(entry.key.size()) + "\n";
  out += entry.key;
  out += "\nanswer " + std::to_string(entry.answer.size()) + "\n";
  out += entry.answer;
  out += '\n';
  return out;
}

std::optional<CacheEntry> DecodeEntry(std::string_view bytes) {
  if (!bytes.starts_with(kCacheEntryVersion)) return std::nullopt;
  bytes.remove_prefix(kCacheEntryVersion.size());
  CacheEntry entry;
  if (!TakeNumber(bytes, "created ", entry.created)) return std::nullopt;
  if (!TakeBytes(bytes, "key ", entry.key)) return std::nullopt;
  if (!TakeBytes(bytes, "answer ", entry.answer)) return std::nullopt;
  if (!bytes.empty()) return std::nullopt;
  return entry;
}

std::size_t MaxEntryBytes(std::size_t keySize, std::size_t maxAnswer) noexcept {
  constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
  if (keySize > most - kFraming || maxAnswer > most - kFraming - keySize) return most;
  return kFraming + keySize + maxAnswer;
}

}  // namespace nodepart::groupconf::detail
