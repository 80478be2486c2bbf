// SPDX-License-Identifier: MIT
// Checking the text of an input file, for the readers of the command-line tools (layout files,
// group files); the files are read by descriptors/read_file.hpp. No state: any thread may call
// it.
#ifndef NODEPART_TOOLS_TEXTFILE_TEXT_FILE_HPP_
#define NODEPART_TOOLS_TEXTFILE_TEXT_FILE_HPP_

#include <string_view>

namespace nodepart::textfile {

// True when `text` is valid UTF-8 throughout.
[[nodiscard]] bool IsValidUtf8(std::string_view text) noexcept;

}  // namespace nodepart::textfile

#endif  // NODEPART_TOOLS_TEXTFILE_TEXT_FILE_HPP_
