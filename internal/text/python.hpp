// SPDX-License-Identifier: MIT
// The rules of Python that the commands follow, because ClusterShell's nodeset and its group
// configuration are Python: each written once here.
//
// White space is Python's str.isspace(), in UTF-8: U+0009-000D, U+001C-001F, U+0020, U+0085,
// U+00A0, U+1680, U+2000-200A, U+2028, U+2029, U+202F, U+205F, U+3000. Bytes that are not UTF-8
// are never white space. A match on the bytes alone is exact: the lead byte of each sequence
// above can start a character but never continue one, so it cannot be the middle of another
// character, and a decoder that meets a bad byte before it starts afresh there. StripSpace is
// str.strip(), Split str.split(); PythonInt and PythonFloat are int(text, base) and float(text).
//
// Constants and pure functions: any thread may call them; a string_view returned points into the
// text given.
#ifndef NODEPART_INTERNAL_TEXT_PYTHON_HPP_
#define NODEPART_INTERNAL_TEXT_PYTHON_HPP_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace nodepart::text {

namespace detail {
inline constexpr std::array<bool, 256> kLeads = [] {
  std::array<bool, 256> leads{};
  for (int b = 0x09; b <= 0x0d; ++b) leads[b] = true;
  for (int b = 0x1c; b <= 0x20; ++b) leads[b] = true;
  for (const int b : {0xc2, 0xe1, 0xe2, 0xe3}) leads[b] = true;
  return leads;
}();
}  // namespace detail

// Whether byte `b` can start white space: one table lookup, for a scan to test before SpaceAt,
// so that most bytes never reach it.
[[nodiscard]] constexpr bool MayStartSpace(char b) noexcept {
  return detail::kLeads[static_cast<unsigned char>(b)];
}

// The length in bytes (1 to 3) of the white-space character that starts at `at` in `text`; 0
// when there is none, or `at` is past the end.
[[nodiscard]] constexpr std::size_t SpaceAt(std::string_view text, std::size_t at) noexcept {
  if (at >= text.size() || !MayStartSpace(text[at])) return 0;
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return 1;
  const auto next = [&](std::size_t k) {
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0;
  };
  switch (b) {
    case 0xc2:  // U+0085, U+00A0
      return next(1) == 0x85 || next(1) == 0xa0 ? 2 : 0;
    case 0xe1:  // U+1680
      return next(1) == 0x9a && next(2) == 0x80 ? 3 : 0;
    case 0xe2: {
      const unsigned char c = next(2);
      if (next(1) == 0x80) {  // U+2000-200A, U+2028, U+2029, U+202F
        return (c >= 0x80 && c <= 0x8a) || c == 0xa8 || c == 0xa9 || c == 0xaf ? 3 : 0;
      }
      return next(1) == 0x81 && c == 0x9f ? 3 : 0;  // U+205F
    }
    case 0xe3:  // U+3000
      return next(1) == 0x80 && next(2) == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

// The length in bytes of the white-space character that ends just before `end` in `text`; 0
// when there is none.
[[nodiscard]] constexpr std::size_t SpaceBefore(std::string_view text, std::size_t end) noexcept {
  if (end == 0) return 0;
  if (static_cast<unsigned char>(text[end - 1]) < 0x80) return SpaceAt(text, end - 1);
  for (std::size_t length = 2; length <= 3 && length <= end; ++length) {
    if (SpaceAt(text, end - length) == length) return length;
  }
  return 0;
}

// Where the text in [first, end) starts and ends once the white space around it is left out.
struct Trimmed {
  std::size_t first;
  std::size_t end;
};

namespace detail {
// Never inline, so that TrimSpace's test is: inlined into it, the loops kept TrimSpace a call.
[[nodiscard]] [[gnu::noinline]] constexpr Trimmed TrimSpaceAround(std::string_view text,
                                                                  std::size_t first,
                                                                  std::size_t end) noexcept {
  while (first < end && MayStartSpace(text[first])) {
    const std::size_t n = SpaceAt(text, first);
    if (n == 0 || first + n > end) break;
    first += n;
  }
  // The last byte of white space is either ASCII white space or past 0x7f.
  while (end > first &&
         (MayStartSpace(text[end - 1]) || static_cast<unsigned char>(text[end - 1]) >= 0x80)) {
    const std::size_t n = SpaceBefore(text, end);
    if (n == 0 || end - n < first) break;
    end -= n;
  }
  return {first, end};
}
}  // namespace detail

// The offsets of text[first, end) without the white space around it. A piece whose first and
// last bytes can be no part of white space is returned at once, inline, with no call.
[[nodiscard]] constexpr Trimmed TrimSpace(std::string_view text, std::size_t first,
                                          std::size_t end) noexcept {
  if (first < end && !MayStartSpace(text[first]) && !MayStartSpace(text[end - 1]) &&
      static_cast<unsigned char>(text[end - 1]) < 0x80) {
    return {first, end};
  }
  return detail::TrimSpaceAround(text, first, end);
}

// Whether `text` is all white space (or empty).
[[nodiscard]] constexpr bool IsAllSpace(std::string_view text) noexcept {
  const Trimmed t = TrimSpace(text, 0, text.size());
  return t.first == t.end;
}

// `text` without the white space at either end (str.strip()), or at its end (str.rstrip()).
[[nodiscard]] constexpr std::string_view StripSpace(std::string_view text) noexcept {
  const Trimmed t = TrimSpace(text, 0, text.size());
  return text.substr(t.first, t.end - t.first);
}
[[nodiscard]] constexpr std::string_view StripSpaceRight(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (const std::size_t n = SpaceBefore(text, end)) end -= n;
  return text.substr(0, end);
}

// The words of `text` split at runs of white space, as str.split() splits it.
[[nodiscard]] std::vector<std::string_view> Split(std::string_view text);

// An integer as Python's int(text, base) reads it, for base 2, 8, 10 or 16: white space around
// it, a sign, the digits with single underscores between them, and the prefix of the base
// ("0x", "0o", "0b", then an optional underscore). Values past 64 bits are saturated. Digits are
// the ASCII digits only (Python also takes the other Unicode decimal digits).
[[nodiscard]] std::optional<std::int64_t> PythonInt(std::string_view text, int base);

// A float as Python's float(text) reads it: white space around it, a sign, then "inf",
// "infinity" or "nan" in any case, or decimal digits with an optional point and exponent, single
// underscores between digits. Past the largest double it is infinity, below the smallest 0.
[[nodiscard]] std::optional<double> PythonFloat(std::string_view text);

}  // namespace nodepart::text

#endif  // NODEPART_INTERNAL_TEXT_PYTHON_HPP_
