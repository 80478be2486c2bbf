// SPDX-License-Identifier: MIT
// Writing text as a quoted JSON string, byte by byte, under one of two sets of rules: record
// strings (the log record's keys, level names, fields and messages) and structured strings
// (inside a JSON-encoded value, HTML-safe on demand). Both escape '"', '\' and the bytes below
// 0x20, copy valid UTF-8 whole and write a byte that starts no valid sequence as \ufffd (to a
// buffer whose KeepsInvalidBytes() is true, as its byte escape \udc80-\udcff), so the output is
// always valid JSON on one line. The rules in full: docs/development.md.
//
// Output is appended to any buffer with append(const char*, size_t), push_back(char), size()
// and resize(size_t); one that lends the room at its end (Room and Commit) has short strings
// written there in place. Nothing here allocates beyond what the buffer does or keeps a reference
// after the call; all functions are pure and safe to call from any thread. The rules are data in
// detail/rules.hpp, the scanner in detail/scan.hpp, the escaper in detail/escaper.hpp.
#ifndef NODEPART_INTERNAL_JSON_ESCAPE_HPP_
#define NODEPART_INTERNAL_JSON_ESCAPE_HPP_

#include <concepts>
#include <cstddef>
#include <string_view>

#include <nodepart/text/utf8.hpp>

namespace nodepart::json {

// A byte buffer that JSON text is appended to.
template <typename Out>
concept Output = requires(Out& out, const char* bytes, std::size_t n, char c) {
  out.append(bytes, n);
  out.push_back(c);
  { out.size() } -> std::convertible_to<std::size_t>;
  out.resize(n);
};

// Whether the six bytes at the start of `escape` are a byte escape, in either case of hex digit.
[[nodiscard]] constexpr bool IsByteEscape(std::string_view escape) noexcept {
  const auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  return escape.size() >= 6 && escape[0] == '\\' && escape[1] == 'u' &&
         (escape[2] == 'd' || escape[2] == 'D') && (escape[3] == 'c' || escape[3] == 'C') &&
         hex(escape[4]) && !(escape[4] >= '0' && escape[4] <= '7') && hex(escape[5]);
}

// Where the first byte escape of the JSON text `json` stands, from `from` on; npos when none. An
// escaped backslash ("\\\\udc80") is no escape of one.
[[nodiscard]] constexpr std::size_t FindByteEscape(std::string_view json,
                                                   std::size_t from = 0) noexcept {
  for (std::size_t at = json.find('\\', from); at != std::string_view::npos;
       at = json.find('\\', at + 2)) {
    if (IsByteEscape(json.substr(at))) return at;
  }
  return std::string_view::npos;
}

// Rewrites each byte escape of the JSON text at `text` (`size` bytes) as \ufffd, in place: the
// text as a buffer that keeps no invalid bytes would have been given it.
constexpr void ReplaceByteEscapes(char* text, std::size_t size) noexcept {
  for (std::size_t at = FindByteEscape({text, size}); at != std::string_view::npos;
       at = FindByteEscape({text, size}, at + 6)) {
    constexpr std::string_view kReplacement = "\\ufffd";
    for (std::size_t i = 0; i < kReplacement.size(); ++i) text[at + i] = kReplacement[i];
  }
}

// Appends `text` as a record string.
template <Output Out>
void AppendRecordString(Out& out, std::string_view text);

// Appends the inside of a record string for `text`, without its quotes.
template <Output Out>
void AppendRecordStringContents(Out& out, std::string_view text);

// Appends `text` as a structured string, HTML-safe when `escapeHtml` is set.
template <Output Out>
void AppendStructuredString(Out& out, std::string_view text, bool escapeHtml);

}  // namespace nodepart::json

#include "detail/escaper.hpp"  // IWYU pragma: export

#endif  // NODEPART_INTERNAL_JSON_ESCAPE_HPP_
