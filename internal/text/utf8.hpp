// SPDX-License-Identifier: MIT
// Checking the text of an input file, for the readers of the command-line tools (layout files,
// group files); the files are read by files.hpp. No state: any thread may call
// it.
#ifndef NODEPART_INTERNAL_TEXT_UTF8_HPP_
#define NODEPART_INTERNAL_TEXT_UTF8_HPP_

#include <string_view>

namespace nodepart::text {

// True when `text` is valid UTF-8 throughout.
[[nodiscard]] bool IsValidUtf8(std::string_view text) noexcept;

}  // namespace nodepart::text

#endif  // NODEPART_INTERNAL_TEXT_UTF8_HPP_
