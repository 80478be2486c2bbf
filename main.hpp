// SPDX-License-Identifier: MIT
// The program's reporting helpers: the error record of a failed operation, and the JSON text of
// a structured value. Both write through or for the global logger; neither ever ends the run.
#ifndef NODEPART_MAIN_HPP_
#define NODEPART_MAIN_HPP_

#include <nodepart/errors/error.hpp>
#include <nodepart/json/encoder.hpp>
#include <nodepart/logging/logger.hpp>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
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

}  // namespace nodepart::program

#endif  // NODEPART_MAIN_HPP_
