// SPDX-License-Identifier: MIT
// The escaper behind the append functions of escape.hpp: plain runs found by the block scanner
// and copied whole, every other byte written by its rule from the table.
//
// Internal to the json module; included by escape.hpp, which states the contract.
#ifndef NODEPART_INTERNAL_JSON_DETAIL_ESCAPER_HPP_
#define NODEPART_INTERNAL_JSON_DETAIL_ESCAPER_HPP_

#include <cstddef>
#include <string_view>

#include "../escape.hpp"
#include "rules.hpp"
#include "scan.hpp"

namespace nodepart::json {
namespace detail {

inline constexpr char kHexDigits[] = "0123456789abcdef";

template <Output Out>
void AppendHexEscape(Out& out, unsigned char c) {
  const char escape[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
  out.append(escape, sizeof escape);
}

// Writes the escaped form of the bytes [p, end) to `to`, which has room for six bytes per byte
// (the longest escape); returns the end of what it wrote.
template <Rules R>
char* EscapeShort(const unsigned char* p, const unsigned char* const end, char* to) noexcept {
  while (p < end) {
    const unsigned char c = *p;
    const char action = kTable<R>[c];
    if (action == kCopy) {
      *to++ = static_cast<char>(c);
      ++p;
    } else if (action == kMultibyte) {
      const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
      const bool lineSeparator = R.escapeLineSeparators && length == 3 && c == 0xE2 &&
                                 p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9);
      if (length != 0 && !lineSeparator) {
        for (std::size_t i = 0; i < length; ++i) *to++ = static_cast<char>(p[i]);
        p += length;
      } else {
        const char* const escape = length == 0 ? "\\ufffd" : p[2] == 0xA8 ? "\\u2028" : "\\u2029";
        for (std::size_t i = 0; i < 6; ++i) *to++ = escape[i];
        p += length == 0 ? 1 : 3;
      }
    } else if (action == kHex) {
      const char escape[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
      for (const char e : escape) *to++ = e;
      ++p;
    } else {
      *to++ = '\\';
      *to++ = action;
      ++p;
    }
  }
  return to;
}

// Appends `text`, whose bytes before `from` are plain, escaped. Kept out of line so that the
// common case, a string with nothing to escape, stays small enough to inline.
template <Rules R, Output Out>
[[gnu::noinline]] void AppendEscaped(Out& out, std::string_view text, std::size_t from = 0) {
  // Below this many bytes, the rest of a text is escaped into a chunk on the stack and appended
  // in one piece, rather than one append per plain run and per escape: such rests tend to be
  // dense in escapes, like the double-encoded JSON texts of the group records. Measured 2026-12-21
  // with `make bench-instructions`, against an append for each: the first group record 2,102
  // instructions against 2,326, the partition record 1,206 against 1,217, the 4 KiB field 5,677
  // either way; the whole program 40,699 against 40,939 (`make bench-report`).
  constexpr std::size_t kShortRest = 32;
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const unsigned char* run = begin;  // start of the bytes copied as they are
  const unsigned char* p = begin + from;
  const auto flush = [&] {
    if (p != run) out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  };
  while (p < end) {
    if (static_cast<std::size_t>(end - p) < kShortRest) {
      flush();
      char chunk[kShortRest * 6];
      const char* const written = EscapeShort<R>(p, end, chunk);
      out.append(chunk, static_cast<std::size_t>(written - chunk));
      return;
    }
    // Long plain stretches are skipped a block at a time.
    p += FirstSpecial<R>(p, static_cast<std::size_t>(end - p));
    if (p == end) break;
    const unsigned char c = *p;
    const char action = kTable<R>[c];
    if (action == kMultibyte) {
      const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
      const bool lineSeparator = R.escapeLineSeparators && length == 3 && c == 0xE2 &&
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

// Appends `text` escaped: copied in one piece when nothing in it needs escaping, the common case,
// which inlines; by AppendEscaped otherwise.
template <Rules R, Output Out>
[[gnu::always_inline]] inline void AppendContents(Out& out, std::string_view text) {
  const std::size_t special =
      FirstSpecial<R>(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  if (special == text.size()) {
    out.append(text.data(), text.size());
  } else {
    AppendEscaped<R>(out, text, special);
  }
}

}  // namespace detail

template <Output Out>
void AppendRecordString(Out& out, std::string_view text) {
  out.push_back('"');
  detail::AppendContents<detail::kRecordRules>(out, text);
  out.push_back('"');
}

template <Output Out>
void AppendRecordStringContents(Out& out, std::string_view text) {
  detail::AppendEscaped<detail::kRecordRules>(out, text);
}

template <Output Out>
void AppendStructuredString(Out& out, std::string_view text, bool escapeHtml) {
  out.push_back('"');
  if (escapeHtml) {
    detail::AppendContents<detail::kStructuredHtmlRules>(out, text);
  } else {
    detail::AppendContents<detail::kStructuredRules>(out, text);
  }
  out.push_back('"');
}

}  // namespace nodepart::json

#endif  // NODEPART_INTERNAL_JSON_DETAIL_ESCAPER_HPP_
