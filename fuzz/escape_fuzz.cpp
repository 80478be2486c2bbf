// SPDX-License-Identifier: MIT
// Record strings: valid JSON on one line that decodes back to the input, with 0x7F escaped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../internal/json/escape.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string out;
  nodepart::json::AppendRecordString(out, input);
  nodepart::fuzz::CheckString(out, input);
  if (out.find('\x7f') != std::string::npos) nodepart::fuzz::Fail("raw 0x7F", out);
  return 0;
}
