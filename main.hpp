// SPDX-License-Identifier: MIT
// The program's reporting helpers: the error record of a failed operation, and the JSON text of
// a structured value. Both write through or for the global logger; neither ever ends the run.
#ifndef NODEPART_MAIN_HPP_
#define NODEPART_MAIN_HPP_

#include <nodepart/errors/error.hpp>
#include <nodepart/json/encoder.hpp>
#include <nodepart/logging/logger.hpp>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace nodepart::program {

// Writes an error record for `err`, with the message "something went wrong..."; nothing when
// there is no error.
inline void unwrapError(const std::optional<errors::Error>& err) {
  if (!err) return;
  logging::Global().Error().Err(*err).Msg("something went wrong...");
}

// A list of strings made in place from `texts`, with room for no more: an initializer list of
// strings would make each twice, as a temporary and as its copy in the list.
[[nodiscard]] inline std::vector<std::string> Strings(
    std::initializer_list<std::string_view> texts) {
  std::vector<std::string> made;
  made.reserve(texts.size());
  for (const std::string_view text : texts) made.emplace_back(text);
  return made;
}

// The JSON encoding of `v` with '<', '>' and '&' escaped as \u003c, \u003e and \u0026, appended
// to `text` and returned as a view of it, valid until `text` is next changed or goes; empty, and
// `text` left as it was, when the encoder refuses the value, and empty when `text` has failed.
template <json::Encodable V>
[[nodiscard]] std::string_view ToJSON(logging::Buffer& text, const V& v) {
  const std::size_t start = text.size();
  if (json::Append(text, v, {.escapeHtml = true}) || text.failed()) return {};
  return {text.data() + start, text.size() - start};
}

// The same text as a string of its own.
template <json::Encodable V>
[[nodiscard]] std::string ToJSON(const V& v) {
  // Encoded on the stack first, so that the result is allocated once at its final size.
  logging::Buffer text;
  return std::string(ToJSON(text, v));
}

namespace detail {

// The rules of the two encodings a list of strings goes through in QuotedJSON: its JSON text is
// HTML-safe (ToJSON), and that text is then written as a structured string (Value's encoding).
inline constexpr const json::detail::Table& kListRules =
    json::detail::kTable<json::detail::kStructuredHtmlRules>;
inline constexpr const json::detail::Table& kTextRules =
    json::detail::kTable<json::detail::kStructuredRules>;

// A byte that the list's rules copy, the text's rules copy too: a string whose bytes the list
// copies comes through both encodings unchanged.
static_assert([] {
  for (std::size_t c = 0; c < 256; ++c) {
    if (kListRules[c] == json::detail::kCopy && kTextRules[c] != json::detail::kCopy) return false;
  }
  return true;
}());

// The array's punctuation is copied, and its quotes are written as a short escape: a backslash
// and the letter of the table.
static_assert(kTextRules['['] == json::detail::kCopy && kTextRules[','] == json::detail::kCopy &&
              kTextRules[']'] == json::detail::kCopy);
static_assert(kTextRules['"'] != json::detail::kCopy &&
              kTextRules['"'] != json::detail::kMultibyte && kTextRules['"'] != json::detail::kHex);
inline constexpr char kOpen[] = {'"', '[', '\\', kTextRules['"']};
inline constexpr char kBetween[] = {'\\', kTextRules['"'], ',', '\\', kTextRules['"']};
inline constexpr char kClose[] = {'\\', kTextRules['"'], ']', '"'};

// True when every byte of `text` is copied as it is in the list's JSON text.
[[nodiscard]] inline bool CopiedInList(std::string_view text) noexcept {
  for (const char c : text) {
    if (kListRules[static_cast<unsigned char>(c)] != json::detail::kCopy) return false;
  }
  return true;
}

}  // namespace detail

// The field that Value(key, ToJSON(values)) writes for a list of strings, ready for RawJSON: the
// list's JSON text (HTML-safe) written as a JSON string, appended to `text` and returned as a view
// of it, valid until `text` is next changed or goes; "" (the value of an empty text) when `text`
// has failed.
//
// When no string of the list needs escaping, the text is written in one pass, the strings copied
// between their quotes; otherwise it is made as Value would make it, encoded twice.
template <std::ranges::forward_range V>
requires std::is_convertible_v<std::ranges::range_reference_t<const V>, std::string_view>
[[nodiscard]] std::string_view QuotedJSON(logging::Buffer& text, const V& values) {
  static constexpr std::string_view kEmpty = R"("")";
  const std::size_t start = text.size();
  const bool plain = std::ranges::all_of(
      values, [](const std::string_view value) { return detail::CopiedInList(value); });
  if (plain) {
    bool first = true;
    for (const std::string_view value : values) {
      if (first) {
        text.append(detail::kOpen, sizeof detail::kOpen);
      } else {
        text.append(detail::kBetween, sizeof detail::kBetween);
      }
      first = false;
      text.append(value.data(), value.size());
    }
    if (first) {
      text.append(R"("[]")", 4);
    } else {
      text.append(detail::kClose, sizeof detail::kClose);
    }
  } else {
    logging::Buffer list;
    if (json::Append(text, ToJSON(list, values))) return kEmpty;
  }
  if (text.failed()) return kEmpty;
  return {text.data() + start, text.size() - start};
}

}  // namespace nodepart::program

#endif  // NODEPART_MAIN_HPP_
