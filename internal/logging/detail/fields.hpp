// SPDX-License-Identifier: MIT
// How a field is written into a record's bytes, for a record (logger.hpp) and for the fixed
// fields of a child logger (context.hpp) alike: `,"key":value`, the key a record string
// (json/escape.hpp), the value a record string, an error's text, or a structured value's JSON
// encoding (json/encoder.hpp). Part of the logger's implementation, not of its API.
//
// Each function appends to a Buffer of the caller's, one thread's; none throws, and errno is left
// as it was.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_FIELDS_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_FIELDS_HPP_

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "../../errors/error.hpp"
#include "../../json/encoder.hpp"
#include "../../json/escape.hpp"
#include "../buffer.hpp"

namespace nodepart::logging::detail {

// Writes ,"key": with `key` escaped.
void AppendKey(Buffer& out, std::string_view key) noexcept;

// Writes ,"key": for a key that needs no escaping: in one piece of the buffer's room when it has
// it without growing, which makes one test of the room for the three pieces. When the room is
// wanting, AppendKey writes the same bytes, out of line, which keeps the code inlined into each
// call small, a record that is dropped included.
[[gnu::always_inline]] inline void AppendPlainKey(Buffer& out, const char* key,
                                                  std::size_t size) noexcept {
  if (char* const at = out.Room(size + 4)) [[likely]] {
    at[0] = ',';
    at[1] = '"';
    std::memcpy(at + 2, key, size);
    at[size + 2] = '"';
    at[size + 3] = ':';
    out.Commit(size + 4);
    return;
  }
  AppendKey(out, std::string_view(key, size));  // the same bytes, the buffer growing
}

// A string field.
void AppendStr(Buffer& out, std::string_view key, std::string_view value) noexcept;

// The value of a structured field whose encoding failed: the record string "marshaling error: "
// and the failure's text.
void AppendMarshalError(Buffer& out, const errors::Error& err) noexcept;

// The JSON encoding of `value`, or, when the encoder refuses it, AppendMarshalError's text.
// One function for each type of value, with the whole of its encoder inlined in it (but for the
// paths kept out of line on purpose: the buffer's growth, strings that need escaping): a call for
// each element and each string costs more than the work it does.
template <json::Encodable V>
[[gnu::noinline, gnu::flatten]] void AppendValue(Buffer& out, const V& value) noexcept {
  if (const std::optional<errors::Error> err = json::Append(out, value)) {
    AppendMarshalError(out, *err);
  }
}

// An error field: key "error", value the error's text.
inline void AppendErr(Buffer& out, std::string_view text) noexcept {
  static constexpr std::string_view kKey = "error";
  AppendPlainKey(out, kKey.data(), kKey.size());
  json::AppendRecordString(out, text);
}

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_FIELDS_HPP_
