// SPDX-License-Identifier: MIT
// How text read from input is shown in a message or in a line of output, so that no input can
// end a line early, forge one, or reach a terminal as a control sequence.
//
// Printable ASCII and every well-formed UTF-8 character that is not a control are shown as they
// are; every other byte (C0 controls, DEL, the bytes of a C1 control, a byte that starts no
// well-formed sequence) as \xHH. Two forms: shown, for messages (the backslash as it is, so a
// shown text may be shown again), and escaped, for tab-separated fields and quoted text read
// back (the backslash as \\, and a quote given as \"). In full: docs/development.md.
//
// The output is valid UTF-8 without control bytes whatever `text` holds. Nothing here keeps a
// reference to its arguments; all functions are pure and safe to call from any thread.
#ifndef NODEPART_INTERNAL_TEXT_SHOWN_HPP_
#define NODEPART_INTERNAL_TEXT_SHOWN_HPP_

#include <cstddef>
#include <string>
#include <string_view>

#include "utf8.hpp"

namespace nodepart::text {

namespace detail {

// The length of the character at `at` of `text` when it is shown as it is, else 0.
[[nodiscard]] constexpr std::size_t AsItIs(std::string_view text, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7f ? 1 : 0;
  if (lead == 0xc2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0xa0) {
    return 0;  // a C1 control, or no sequence at all
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
  return Utf8SequenceLength(bytes, text.size() - at);
}

// Both forms: `escaped` puts a backslash before '\' and before `quote` (when not '\0').
inline void Append(std::string& out, std::string_view text, bool escaped, char quote) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t start = 0;  // of the bytes not yet appended, all shown as they are
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    const bool marked = escaped && (c == '\\' || (quote != '\0' && c == quote));
    const std::size_t length = marked ? 0 : AsItIs(text, at);
    if (length != 0) {
      at += length;
      continue;
    }
    out.append(text.substr(start, at - start));
    if (marked) {
      out += '\\';
      out += c;
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
    start = ++at;
  }
  out.append(text.substr(start));
}

}  // namespace detail

// Appends `text` to `out` in the shown form, for a message.
inline void AppendShown(std::string& out, std::string_view text) {
  detail::Append(out, text, false, '\0');
}

// `text` in the shown form.
[[nodiscard]] inline std::string Shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendShown(out, text);
  return out;
}

// `text` in the shown form between two `quote`s, as a message names a name, a path or a value:
// "name" (a quote inside is shown as it is: the form of the message stays that of today).
[[nodiscard]] inline std::string Quoted(std::string_view text, char quote = '"') {
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  AppendShown(out, text);
  out += quote;
  return out;
}

// Appends `text` to `out` in the escaped form, `quote` (when not '\0') escaped too.
inline void AppendEscaped(std::string& out, std::string_view text, char quote = '\0') {
  detail::Append(out, text, true, quote);
}

}  // namespace nodepart::text

#endif  // NODEPART_INTERNAL_TEXT_SHOWN_HPP_
