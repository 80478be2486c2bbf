// SPDX-License-Identifier: MIT
// Whole reads and writes on a descriptor, for the commands' standard streams.
//
// WriteAll resumes after interruptions and short writes and waits on a full non-blocking
// descriptor; ReadAll reads to the end the same way. Neither keeps state: calls on distinct
// descriptors may run at once.
#ifndef NODEPART_TOOLS_DESCRIPTORS_DESCRIPTORS_HPP_
#define NODEPART_TOOLS_DESCRIPTORS_DESCRIPTORS_HPP_

#include <optional>
#include <string>
#include <string_view>

#include <nodepart/errors/error.hpp>

namespace nodepart::descriptors {

// Writes all of `data` to `fd`. Returns 0, or the errno of the write that failed.
[[nodiscard]] int WriteAll(int fd, std::string_view data) noexcept;

// Appends everything `fd` holds until its end to `out`. On a failed read, returns an error whose
// text is the system's (strerror); what was read before it stays in `out`.
[[nodiscard]] std::optional<errors::Error> ReadAll(int fd, std::string& out);

}  // namespace nodepart::descriptors

#endif  // NODEPART_TOOLS_DESCRIPTORS_DESCRIPTORS_HPP_
