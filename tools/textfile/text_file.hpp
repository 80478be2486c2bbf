// SPDX-License-Identifier: MIT
// Reading a whole input file, and checking its text, for the readers of the command-line
// tools (layout files, group files).
//
// ReadTextFile reads a regular file (or a FIFO, or a character device such as /dev/stdin) whole.
// A directory, a missing or unreadable file is an error whose text is "FILE: <cause>". Nothing
// is kept between calls: calls on distinct outputs may run at once.
#ifndef NODEPART_TOOLS_TEXTFILE_TEXT_FILE_HPP_
#define NODEPART_TOOLS_TEXTFILE_TEXT_FILE_HPP_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nodepart/errors/error.hpp>

namespace nodepart::textfile {

// Replaces `out` with the bytes of the file at `path`; on failure `out` is left as it was.
[[nodiscard]] std::optional<errors::Error> ReadTextFile(const std::string& path, std::string& out);

// True when `text` is valid UTF-8 throughout.
[[nodiscard]] bool IsValidUtf8(std::string_view text) noexcept;

}  // namespace nodepart::textfile

#endif  // NODEPART_TOOLS_TEXTFILE_TEXT_FILE_HPP_
