// SPDX-License-Identifier: MIT
// Whole writes on a descriptor, for the commands' standard streams (reading is read_file.hpp's).
//
// WriteAll resumes after interruptions and short writes and waits on a full non-blocking
// descriptor. It keeps no state: calls on distinct descriptors may run at once.
#ifndef NODEPART_TOOLS_DESCRIPTORS_DESCRIPTORS_HPP_
#define NODEPART_TOOLS_DESCRIPTORS_DESCRIPTORS_HPP_

#include <string_view>

namespace nodepart::descriptors {

// Writes all of `data` to `fd`. Returns 0, or the errno of the write that failed.
[[nodiscard]] int WriteAll(int fd, std::string_view data) noexcept;

}  // namespace nodepart::descriptors

#endif  // NODEPART_TOOLS_DESCRIPTORS_DESCRIPTORS_HPP_
