// SPDX-License-Identifier: MIT
#include "fields.hpp"

#include "../../json/escape.hpp"

namespace nodepart::logging::detail {

// Each field brings its own leading comma, so these appends can be chained but need an earlier
// member in the record.
void AppendKey(Buffer& out, std::string_view key) noexcept {
  out.push_back(',');
  json::AppendRecordString(out, key);
  out.push_back(':');
}

void AppendStr(Buffer& out, std::string_view key, std::string_view value) noexcept {
  AppendKey(out, key);
  json::AppendRecordString(out, value);
}

void AppendMarshalError(Buffer& out, const errors::Error& err) noexcept {
  static constexpr std::string_view kPrefix = "\"marshaling error: ";
  out.append(kPrefix.data(), kPrefix.size());
  // Contents only: the prefix already opened the quotes, so text bad becomes "marshaling error:
  // bad".
  json::AppendRecordStringContents(out, err.text());
  out.push_back('"');
}

}  // namespace nodepart::logging::detail
