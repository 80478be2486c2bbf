// SPDX-License-Identifier: MIT
// UTF-8, each rule once: the well-formed sequence that starts at a byte (Utf8SequenceLength),
// whether a text is UTF-8 throughout (IsValidUtf8), the code point at a byte (DecodeUtf8) and the
// bytes of a code point (EncodeUtf8, AppendUtf8).
//
// Well-formed is Unicode's rule: overlong forms, surrogates, values past U+10FFFF and cut
// sequences are not. Every reader here takes a byte that starts no well-formed sequence as one
// invalid byte and goes on with the next, as Python's decoder with surrogateescape does and as
// the JSON escapers write U+FFFD for it. The JSON escapers, the shown form of messages, the
// readers of the commands' files and Python's formats all decide by these functions.
//
// Constants and pure functions: any thread may call them; nothing keeps a reference.
#ifndef NODEPART_INTERNAL_TEXT_UTF8_HPP_
#define NODEPART_INTERNAL_TEXT_UTF8_HPP_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nodepart::text {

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

// True when `text` is valid UTF-8 throughout.
[[nodiscard]] bool IsValidUtf8(std::string_view text) noexcept;

// The character at a byte of a text: its code point and length when it is valid; else the
// byte's own value, a length of 1, and `valid` false.
struct CodePoint {
  std::uint32_t value = 0;
  std::size_t length = 1;
  bool valid = false;
};

// The character that starts at `at`, which is before the end of `text`.
[[nodiscard]] inline CodePoint DecodeUtf8(std::string_view text, std::size_t at) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const std::size_t length = Utf8SequenceLength(bytes, text.size() - at);
  if (length == 0) return {bytes[0], 1, false};
  if (length == 1) return {bytes[0], 1, true};
  std::uint32_t value = bytes[0] & (0xFFU >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (bytes[k] & 0x3FU);
  return {value, length, true};
}

// Writes the UTF-8 bytes of `cp` (at most U+10FFFF; a surrogate is written as the three bytes
// of its value) to `bytes`; returns how many (1 to 4).
[[nodiscard]] constexpr std::size_t EncodeUtf8(std::uint32_t cp, char (&bytes)[4]) noexcept {
  if (cp < 0x80) {
    bytes[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
  bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Appends the UTF-8 bytes of `cp` to `out`, as EncodeUtf8 writes them.
inline void AppendUtf8(std::string& out, std::uint32_t cp) {
  char bytes[4] = {};
  out.append(bytes, EncodeUtf8(cp, bytes));
}

}  // namespace nodepart::text

#endif  // NODEPART_INTERNAL_TEXT_UTF8_HPP_
