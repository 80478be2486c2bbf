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

// Appends `text`, whose bytes before `from` are plain, escaped. Kept out of line so that the
// common case, a string with nothing to escape, stays small enough to inline.
template <Rules R, Output Out>
[[gnu::noinline]] void AppendEscaped(Out& out, std::string_view text, std::size_t from = 0) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const unsigned char* run = begin;  // start of the bytes copied as they are
  const unsigned char* p = begin + from;
  const auto flush = [&] {
    if (p != run) out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  };
  while (p < end) {
    // Long plain stretches are skipped a block at a time; in a short rest, where escapes tend
    // to come close together, a look at each byte costs less. Measured with `make
    // bench-instructions` against scanning every stretch by blocks: the first group record,
    // whose two JSON strings are dense in quotes, 2,174 instructions against 2,283; the
    // partition record 1,197 against 1,209.
    if (end - p >= 32) {
      p += FirstSpecial<R>(p, static_cast<std::size_t>(end - p));
    } else {
      while (p < end && kTable<R>[*p] == kCopy) ++p;
    }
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
