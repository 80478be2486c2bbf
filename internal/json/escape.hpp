// SPDX-License-Identifier: MIT
// Writing text as a quoted JSON string, byte by byte, under one of two sets of rules.
//
// Both rule sets escape '"' and '\' with a backslash, write 0x08 0x09 0x0A 0x0C 0x0D as
// \b \t \n \f \r and every other byte below 0x20 as \u00 and two lower-case hex digits, copy a
// valid UTF-8 sequence whole, and write each byte that starts no valid UTF-8 sequence as \ufffd
// (the scan then goes on with the next byte). So the output is always valid JSON on one line.
// They differ in:
//   - record strings (the log record's keys, level names, string fields and messages): 0x7F is
//     written as \u007f; U+2028, U+2029, '<', '>' and '&' are copied.
//   - structured strings (strings inside a JSON-encoded value): 0x7F is copied; U+2028 and
//     U+2029 are written as \u2028 and \u2029; '<', '>' and '&' are copied, or written as
//     \u003c, \u003e and \u0026 when HTML-safe escaping is on.
//
// Output is appended to any buffer with append(const char*, size_t), push_back(char), size()
// and resize(size_t), such as std::string. Nothing here allocates beyond what the buffer does.
// All functions are pure and safe to call from any thread.
#ifndef NODEPART_INTERNAL_JSON_ESCAPE_HPP_
#define NODEPART_INTERNAL_JSON_ESCAPE_HPP_

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nodepart::json {

// A byte buffer that JSON text is appended to.
template <typename Out>
concept Output = requires(Out& out, const char* bytes, std::size_t n, char c) {
  out.append(bytes, n);
  out.push_back(c);
  { out.size() } -> std::convertible_to<std::size_t>;
  out.resize(n);
};

// The length of the valid UTF-8 sequence that starts at `bytes` (1 to 4), or 0 when the first
// byte starts none: overlong forms, surrogates, values above U+10FFFF and truncated sequences
// are all invalid.
[[nodiscard]] constexpr std::size_t Utf8SequenceLength(const unsigned char* bytes,
                                                       std::size_t available) noexcept {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // bounds of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (available < length) return 0;
  if (bytes[1] < low || bytes[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
  }
  return length;
}

namespace detail {

// What to do with each byte: kCopy, kMultibyte (validate a UTF-8 sequence), kHex (\u00XX), or
// the letter that follows the backslash of a short escape.
inline constexpr char kCopy = 0;
inline constexpr char kMultibyte = 1;
inline constexpr char kHex = 'u';

struct Rules {
  bool escapeDelete;          // 0x7F as \u007f
  bool escapeLineSeparators;  // U+2028 and U+2029 as \u2028 and \u2029
  bool escapeHtml;            // '<', '>' and '&' as \u003c, \u003e and \u0026
};

using Table = std::array<char, 256>;

constexpr Table MakeTable(Rules rules) {
  Table table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = kHex;
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  if (rules.escapeDelete) table[0x7F] = kHex;
  if (rules.escapeHtml) table['<'] = table['>'] = table['&'] = kHex;
  for (int c = 0x80; c < 0x100; ++c) table[static_cast<std::size_t>(c)] = kMultibyte;
  return table;
}

inline constexpr char kHexDigits[] = "0123456789abcdef";

template <Output Out>
void AppendHexEscape(Out& out, unsigned char c) {
  const char escape[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
  out.append(escape, sizeof escape);
}

// A mask with the high bit set in bytes of `word` that need more than a copy under `rules`:
// below 0x20, '"', '\\', 0x80 and above (a UTF-8 sequence to check), and 0x7F or '<', '>', '&'
// when those are escaped. Bytes above the first flagged one may be flagged falsely; the lowest
// flagged byte is always exact.
template <Rules rules>
constexpr std::uint64_t SpecialMask(std::uint64_t word) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const auto hasByte = [&](std::uint64_t v, unsigned char b) { return hasZero(v ^ (kOnes * b)); };
  // A byte below 0x80 is below 0x20 exactly when adding 0x60 leaves its high bit clear.
  const std::uint64_t control = ~((word & ~kHigh) + kOnes * 0x60) & kHigh;
  std::uint64_t special = (word & kHigh) | control;
  special |= hasByte(word, '"') | hasByte(word, '\\');
  if constexpr (rules.escapeDelete) special |= hasByte(word, 0x7F);
  if constexpr (rules.escapeHtml) {
    special |= hasByte(word, '<') | hasByte(word, '>') | hasByte(word, '&');
  }
  return special;
}

inline std::uint64_t Load8(const unsigned char* p) noexcept {
  std::uint64_t word;
  __builtin_memcpy(&word, p, sizeof word);
  return word;
}

// The index of the first byte of p[0, n) that needs more than a copy, or n: eight bytes at a
// time, in plain C++.
template <Rules rules>
std::size_t FirstSpecialPortable(const unsigned char* p, std::size_t n) noexcept {
  static constexpr Table kTable = MakeTable(rules);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t special = SpecialMask<rules>(Load8(p + i));
    if (special != 0) return i + static_cast<std::size_t>(__builtin_ctzll(special)) / 8;
  }
  for (; i < n; ++i) {
    if (kTable[p[i]] != kCopy) return i;
  }
  return n;
}

#if defined(__SSE2__)
// One bit per byte of `v` that needs more than a copy under `rules`.
template <Rules rules>
unsigned SpecialBits(__m128i v) noexcept {
  // A signed compare flags the bytes below 0x20 and, being negative, those of 0x80 and above.
  __m128i special = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  if constexpr (rules.escapeDelete) {
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
  }
  if constexpr (rules.escapeHtml) {
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}

// As FirstSpecialPortable, sixteen bytes at a time with SSE2. A text shorter than sixteen bytes
// is checked in one step: its head and tail halves, overlapping, fill one register.
template <Rules rules>
std::size_t FirstSpecialSse2(const unsigned char* p, std::size_t n) noexcept {
  const auto load = [](const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  if (n >= 16) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      if (const unsigned bits = SpecialBits<rules>(load(p + i))) {
        return i + static_cast<std::size_t>(__builtin_ctz(bits));
      }
    }
    if (i == n) return n;
    // The last sixteen bytes; those before i are known to be plain.
    const unsigned bits = SpecialBits<rules>(load(p + n - 16));
    return bits != 0 ? n - 16 + static_cast<std::size_t>(__builtin_ctz(bits)) : n;
  }
  std::size_t half;
  __m128i v;
  if (n >= 8) {
    half = 8;
    v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8)));
  } else if (n >= 4) {
    half = 4;
    int head;
    int tail;
    __builtin_memcpy(&head, p, 4);
    __builtin_memcpy(&tail, p + n - 4, 4);
    v = _mm_setr_epi32(head, tail, 0x61616161, 0x61616161);  // plain 'a' in the rest
  } else {
    return FirstSpecialPortable<rules>(p, n);
  }
  const unsigned bits = SpecialBits<rules>(v);
  if (bits == 0) return n;
  const auto lane = static_cast<std::size_t>(__builtin_ctz(bits));
  return lane < half ? lane : n - half + (lane - half);
}
#endif

template <Rules rules>
std::size_t FirstSpecial(const unsigned char* p, std::size_t n) noexcept {
#if defined(__SSE2__)
  return FirstSpecialSse2<rules>(p, n);
#else
  return FirstSpecialPortable<rules>(p, n);
#endif
}

// Appends `text`, whose bytes before `from` are plain, escaped. Kept out of line so that the
// common case, a string with nothing to escape, stays small enough to inline.
template <Rules rules, Output Out>
[[gnu::noinline]] void AppendEscaped(Out& out, std::string_view text, std::size_t from = 0) {
  static constexpr Table kTable = MakeTable(rules);
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const unsigned char* run = begin;  // start of the bytes copied as they are
  const unsigned char* p = begin + from;
  const auto flush = [&] {
    if (p != run) out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  };
  while (p < end) {
    // Long plain stretches are skipped a block at a time; in a short rest, where escapes tend
    // to come close together, a look at each byte costs less.
    if (end - p >= 32) {
      p += FirstSpecial<rules>(p, static_cast<std::size_t>(end - p));
    } else {
      while (p < end && kTable[*p] == kCopy) ++p;
    }
    if (p == end) break;
    const unsigned char c = *p;
    const char action = kTable[c];
    if (action == kMultibyte) {
      const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
      const bool lineSeparator = rules.escapeLineSeparators && length == 3 && c == 0xE2 &&
                                 p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9);
      if (length != 0 && !lineSeparator) {
        p += length;  // copied with the run
        continue;
      }
      flush();
      if (lineSeparator) {
        out.append(p[2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
        p += 3;
      } else {
        out.append("\\ufffd", 6);
        ++p;
      }
    } else {
      flush();
      if (action == kHex) {
        AppendHexEscape(out, c);
      } else {
        const char escape[2] = {'\\', action};
        out.append(escape, 2);
      }
      ++p;
    }
    run = p;
  }
  flush();
}

template <Rules rules, Output Out>
[[gnu::always_inline]] inline void AppendQuoted(Out& out, std::string_view text) {
  out.push_back('"');
  const std::size_t special =
      FirstSpecial<rules>(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  if (special == text.size()) {
    out.append(text.data(), text.size());
  } else {
    AppendEscaped<rules>(out, text, special);
  }
  out.push_back('"');
}

inline constexpr Rules kRecordRules{true, false, false};
inline constexpr Rules kStructuredRules{false, true, false};
inline constexpr Rules kStructuredHtmlRules{false, true, true};

}  // namespace detail

// Appends `text` as a record string.
template <Output Out>
void AppendRecordString(Out& out, std::string_view text) {
  detail::AppendQuoted<detail::kRecordRules>(out, text);
}

// Appends the inside of a record string for `text`, without its quotes.
template <Output Out>
void AppendRecordStringContents(Out& out, std::string_view text) {
  detail::AppendEscaped<detail::kRecordRules>(out, text);
}

// Appends `text` as a structured string, HTML-safe when `escapeHtml` is set.
template <Output Out>
void AppendStructuredString(Out& out, std::string_view text, bool escapeHtml) {
  if (escapeHtml) {
    detail::AppendQuoted<detail::kStructuredHtmlRules>(out, text);
  } else {
    detail::AppendQuoted<detail::kStructuredRules>(out, text);
  }
}

}  // namespace nodepart::json

#endif  // NODEPART_INTERNAL_JSON_ESCAPE_HPP_
