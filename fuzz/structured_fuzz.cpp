// SPDX-License-Identifier: MIT
// Structured strings, HTML-safe escaping off and on: valid JSON on one line that decodes back to
// the input, with U+2028 and U+2029 never raw, and '<', '>' and '&' never raw when HTML-safe.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../internal/json/encoder.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const bool html : {false, true}) {
    std::string out;
    if (nodepart::json::Append(out, input, {.escapeHtml = html})) {
      nodepart::fuzz::Fail("encoder refused a string", out);
    }
    nodepart::fuzz::CheckString(out, input);
    if (out.find("\u2028") != std::string::npos || out.find("\u2029") != std::string::npos) {
      nodepart::fuzz::Fail("raw line separator", out);
    }
    if (html && out.find_first_of("<>&") != std::string::npos) {
      nodepart::fuzz::Fail("raw HTML character", out);
    }
  }
  return 0;
}
