// SPDX-License-Identifier: MIT
// The program's reporting helpers: the error record of a failed operation, and the JSON text of
// a structured value. Both write through or for the global logger; neither ever ends the run.
#ifndef NODEPART_MAIN_HPP_
#define NODEPART_MAIN_HPP_

#include <nodepart/errors/error.hpp>
#include <nodepart/json/encoder.hpp>
#include <nodepart/logging/logger.hpp>

#include <optional>
#include <string>

namespace nodepart::program {

// Writes an error record for `err`, with the message "something went wrong..."; nothing when
// there is no error.
inline void unwrapError(const std::optional<errors::Error>& err) {
  if (!err) return;
  logging::Global().Error().Err(*err).Msg("something went wrong...");
}

// The JSON encoding of `v` with '<', '>' and '&' escaped as \u003c, \u003e and \u0026; the empty
// string when the encoder refuses the value.
template <json::Encodable V>
[[nodiscard]] std::string ToJSON(const V& v) {
  // Encoded on the stack first, so that the result is allocated once at its final size.
  logging::Buffer text;
  if (json::Append(text, v, {.escapeHtml = true}) || text.failed()) return {};
  return std::string(text.data(), text.size());
}

}  // namespace nodepart::program

#endif  // NODEPART_MAIN_HPP_
