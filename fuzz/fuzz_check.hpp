// SPDX-License-Identifier: MIT
// Checks shared by the fuzz targets: an independent JSON parser reads our output back, and a
// UTF-8 decoder written apart from the encoder's says what the text must decode to.
#ifndef NODEPART_FUZZ_FUZZ_CHECK_HPP_
#define NODEPART_FUZZ_FUZZ_CHECK_HPP_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace nodepart::fuzz {

[[noreturn]] inline void Fail(const char* what, std::string_view output) {
  std::fprintf(stderr, "check failed: %s\noutput: %.*s\n", what, static_cast<int>(output.size()),
               output.data());
  std::abort();
}

// `input` with each byte that starts no well-formed UTF-8 sequence replaced by U+FFFD.
inline std::string ReplaceInvalidUtf8(std::string_view input) {
  std::string out;
  std::size_t i = 0;
  while (i < input.size()) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(input[i + k]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07u;
    }
    bool valid = length != 0 && i + length <= input.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (byte(k) & 0xC0) == 0x80;
      code = (code << 6) | (byte(k) & 0x3Fu);
    }
    if (valid) {
      static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    }
    if (valid) {
      out.append(input.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

// `output` must be exactly one JSON string on one line that decodes to `input`, its invalid
// bytes replaced.
inline void CheckString(std::string_view output, std::string_view input) {
  if (output.find('\n') != std::string_view::npos) Fail("line feed in output", output);
  const nlohmann::json parsed = nlohmann::json::parse(output, nullptr, false);
  if (parsed.is_discarded()) Fail("output does not parse", output);
  if (!parsed.is_string()) Fail("output is not a string", output);
  if (parsed.get_ref<const std::string&>() != ReplaceInvalidUtf8(input)) {
    Fail("output does not decode to the input", output);
  }
}

}  // namespace nodepart::fuzz

#endif  // NODEPART_FUZZ_FUZZ_CHECK_HPP_
