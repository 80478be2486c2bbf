// SPDX-License-Identifier: MIT
// Whole inputs read, bounded, and whole texts written: the one way the commands read the files
// they are given (layouts, slurm.conf, group files, groups.conf and what it names) and their
// standard input, and write their standard streams.
//
// ReadFile reads regular files only (a FIFO would hold the read, /dev/zero never end), and
// cannot be raced: opened without blocking, the kind and size are taken from the descriptor and
// at most `most` + 1 bytes are read, so a file that grows after the check is refused too.
// "/dev/stdin" reads standard input as ReadAll does. ReadAll reads a descriptor to its end and
// WriteAll writes a text whole, both resuming after interruptions (and short writes) and waiting
// on a non-blocking descriptor. Errors: from ReadFile "FILE: <cause>" (place.hpp), the system's
// text (strerror; a directory is "Is a directory") or, with ErrNotRegularFile or ErrTooLarge as the
// cause, "not a regular file (a FIFO)" (a character device, ...) and "larger than 256 MiB, the
// most read from one file"; from ReadAll the cause alone. Nothing is kept between calls: calls on
// distinct descriptors and outputs may run at once.
#ifndef NODEPART_INTERNAL_TEXT_FILES_HPP_
#define NODEPART_INTERNAL_TEXT_FILES_HPP_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "../errors/error.hpp"

namespace nodepart::text {

inline constexpr errors::Sentinel ErrNotRegularFile{"not a regular file"};
inline constexpr errors::Sentinel ErrTooLarge{"larger than the most read"};

// The most read from one file: a layout or group file of 10^6 nodes, one a line with some 200
// bytes of attributes each, still fits.
inline constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;
// The most read from standard input: what `nodepart-nodeset -e` writes at most (10^9 bytes)
// can always be read back.
inline constexpr std::size_t kMaxInputBytes = std::size_t{1} << 30;

// Appends everything `fd` holds until its end to `out`, at most `most` bytes. On a failed read,
// an error whose text is the system's (strerror), on more than `most` bytes one with ErrTooLarge
// as its cause ("more than 1 GiB"); what was read before either stays in `out`.
[[nodiscard]] std::optional<errors::Error> ReadAll(int fd, std::string& out,
                                                   std::size_t most = kMaxInputBytes);

// Replaces `out` with the bytes of the regular file at `path` (or standard input for
// "/dev/stdin"), at most `most` of them; on failure `out` is left as it was.
[[nodiscard]] std::optional<errors::Error> ReadFile(const std::string& path, std::string& out,
                                                    std::size_t most = kMaxFileBytes);

// Writes all of `data` to `fd`. Returns 0, or the errno of the write that failed.
[[nodiscard]] int WriteAll(int fd, std::string_view data) noexcept;

}  // namespace nodepart::text

#endif  // NODEPART_INTERNAL_TEXT_FILES_HPP_
