// SPDX-License-Identifier: MIT
// The escaping rules as data: for each rule set, one table saying what becomes of each byte.
// Everything else that knows which bytes need escaping (the block scanner, the escaper, the
// compile-time check for constant keys) reads it from here, so a new rule is one edit.
//
// Internal to the json module; everything here is constexpr and stateless.
#ifndef NODEPART_INTERNAL_JSON_DETAIL_RULES_HPP_
#define NODEPART_INTERNAL_JSON_DETAIL_RULES_HPP_

#include <array>
#include <cstddef>
#include <string_view>

namespace nodepart::json::detail {

// How the rule sets of escape.hpp differ.
struct Rules {
  bool escapeDelete;          // 0x7F as \u007f
  bool escapeLineSeparators;  // U+2028 and U+2029 as \u2028 and \u2029
  bool escapeHtml;            // '<', '>' and '&' as \u003c, \u003e and \u0026
  bool keepInvalidBytes;      // for a buffer that asks, an invalid byte as its byte escape
};

inline constexpr Rules kRecordRules{true, false, false, true};
inline constexpr Rules kStructuredRules{false, true, false, false};
inline constexpr Rules kStructuredHtmlRules{false, true, true, false};

// What to do with each byte: kCopy, kMultibyte (a UTF-8 sequence to check, and the line
// separators when they are escaped), kHex (\u00XX), or the letter that follows the backslash of
// a short escape.
inline constexpr char kCopy = 0;
inline constexpr char kMultibyte = 1;
inline constexpr char kHex = 'u';

using Table = std::array<char, 256>;

constexpr Table MakeTable(Rules rules) {
  Table table{};
  for (std::size_t c = 0; c < 0x20; ++c) table[c] = kHex;
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  if (rules.escapeDelete) table[0x7F] = kHex;
  if (rules.escapeHtml) table['<'] = table['>'] = table['&'] = kHex;
  for (std::size_t c = 0x80; c < 0x100; ++c) table[c] = kMultibyte;
  return table;
}

// The one table of each rule set in the program.
template <Rules R>
inline constexpr Table kTable = MakeTable(R);

// True when every byte of `text` is copied as it is under R.
template <Rules R>
constexpr bool IsPlain(std::string_view text) noexcept {
  for (const char c : text) {
    if (kTable<R>[static_cast<unsigned char>(c)] != kCopy) return false;
  }
  return true;
}

// The bytes from 0x20 to 0x7F that are not copied under R, which the block scanner tests one by
// one; all the others that are not copied lie below 0x20 or at 0x80 and above, which it tests as
// two ranges (checked where it does so).
template <Rules R>
constexpr std::size_t CountPrintableSpecials() {
  std::size_t count = 0;
  for (std::size_t c = 0x20; c < 0x80; ++c) count += kTable<R>[c] != kCopy ? 1 : 0;
  return count;
}

template <Rules R>
inline constexpr std::array<unsigned char, CountPrintableSpecials<R>()> kPrintableSpecials = [] {
  std::array<unsigned char, CountPrintableSpecials<R>()> bytes{};
  std::size_t n = 0;
  for (std::size_t c = 0x20; c < 0x80; ++c) {
    if (kTable<R>[c] != kCopy) bytes[n++] = static_cast<unsigned char>(c);
  }
  return bytes;
}();

// True when every byte outside 0x20 to 0x7F needs more than a copy under R.
template <Rules R>
constexpr bool EscapesAllOutsidePrintable() {
  for (std::size_t c = 0; c < 0x100; ++c) {
    if ((c < 0x20 || c >= 0x80) && kTable<R>[c] == kCopy) return false;
  }
  return true;
}

}  // namespace nodepart::json::detail

#endif  // NODEPART_INTERNAL_JSON_DETAIL_RULES_HPP_
