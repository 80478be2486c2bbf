// SPDX-License-Identifier: MIT
// Reading an input whole, bounded: the one way the commands read the files they are given
// (layouts, slurm.conf, group files, groups.conf and what it names) and their standard input;
// and writing a text whole, the one way they write their standard streams.
//
// ReadFile reads regular files only: a FIFO would hold the read until a writer came, a device
// such as /dev/zero would never end. The check cannot be raced: the file is opened without
// blocking (a FIFO with no writer opens at once), its kind and size are taken from the open
// descriptor, and at most `most` + 1 bytes are ever read from it, so a file that grows after the
// check is refused too. The one exception is the name "/dev/stdin", which reads standard input
// as ReadAll reads it, for a command line that pipes a file in.
//
// ReadAll reads a descriptor to its end, resuming after interruptions and waiting on a
// non-blocking one, and refuses more than `most` bytes after reading at most `most` + 1. WriteAll
// writes all of a text, resuming after interruptions and short writes and waiting on a full
// non-blocking descriptor.
//
// Errors (the returned value, `out` left as it was): from ReadFile, "FILE: <cause>", the cause
// the system's text (strerror) for a file that cannot be opened or read (a directory is "Is a
// directory"), or one of ours, whose error has ErrNotRegularFile or ErrTooLarge as its cause:
// "not a regular file (a FIFO)" (or a character device, a block device, a socket), "larger than
// 256 MiB, the most read from one file". From ReadAll, the cause alone.
//
// Nothing is kept between calls: calls on distinct descriptors and outputs may run at once.
#ifndef NODEPART_INTERNAL_TEXT_FILES_HPP_
#define NODEPART_INTERNAL_TEXT_FILES_HPP_

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nodepart/errors/error.hpp>

namespace nodepart::text {

inline constexpr errors::Sentinel ErrNotRegularFile{"not a regular file"};
inline constexpr errors::Sentinel ErrTooLarge{"larger than the most read"};

// The most read from one file: a layout or group file of 10^6 nodes, one a line with some 200
// bytes of attributes each, still fits.
inline constexpr std::size_t kMostFileBytes = std::size_t{256} << 20;
// The most read from standard input: what `nodepart-nodeset -e` writes at most (10^9 bytes)
// can always be read back.
inline constexpr std::size_t kMostInputBytes = std::size_t{1} << 30;

namespace read_file_detail {

// "256 MiB", "1 GiB", or "N bytes".
inline std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kGiB = std::size_t{1} << 30;
  if (bytes != 0 && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

inline std::string_view KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

// Closes the descriptor it holds when it goes out of scope.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) noexcept : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Appends what `fd` holds to its end onto `out`, at most `most` + 1 bytes: true when it ended
// within `most`. A failed read is its errno, what was read before it left in `out`. The bytes
// go straight into `out`, grown to at most `most` + 1, never through a buffer on the stack.
inline int ReadBounded(int fd, std::size_t most, std::string& out, bool& ended) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  const std::size_t limit = out.size() + most + 1;  // room for one byte past the bound
  ended = false;
  for (;;) {
    const std::size_t at = out.size();
    if (at == limit) return 0;
    if (out.capacity() == at) out.reserve(std::min(limit, std::max(at + kChunk, 2 * at)));
    const std::size_t room = std::min(out.capacity() - at, limit - at);
    out.resize(at + room);
    const ssize_t n = ::read(fd, out.data() + at, room);
    out.resize(at + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n > 0) continue;
    if (n == 0) {
      ended = true;
      return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, -1);
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

}  // namespace read_file_detail

// Appends everything `fd` holds until its end to `out`, at most `most` bytes. On a failed read,
// an error whose text is the system's (strerror), on more than `most` bytes one with ErrTooLarge
// as its cause ("more than 1 GiB"); what was read before either stays in `out`.
[[nodiscard]] inline std::optional<errors::Error> ReadAll(int fd, std::string& out,
                                                          std::size_t most = kMostInputBytes) {
  bool ended = false;
  if (const int err = read_file_detail::ReadBounded(fd, most, out, ended); err != 0) {
    return errors::Error(std::string(std::strerror(err)));
  }
  if (!ended) {
    return errors::Error(ErrTooLarge, "more than " + read_file_detail::SizeText(most));
  }
  return std::nullopt;
}

// Replaces `out` with the bytes of the regular file at `path` (or standard input for
// "/dev/stdin"), at most `most` of them; on failure `out` is left as it was.
[[nodiscard]] inline std::optional<errors::Error> ReadFile(const std::string& path,
                                                           std::string& out,
                                                           std::size_t most = kMostFileBytes) {
  namespace detail = read_file_detail;
  const auto fail = [&](std::string_view cause) {
    return errors::Error(path + ": " + std::string(cause));
  };
  const auto tooLarge = [&] {
    return errors::Error(ErrTooLarge, path + ": larger than " + detail::SizeText(most) +
                                          ", the most read from one file");
  };
  std::string text;
  if (path == "/dev/stdin") {
    if (auto err = ReadAll(0, text, most)) {
      return err->cause() == &ErrTooLarge ? tooLarge() : fail(err->text());
    }
    out = std::move(text);
    return std::nullopt;
  }
  // The system would take the name only up to the NUL, another file.
  if (path.find('\0') != std::string::npos) return fail(std::strerror(ENOENT));
  const detail::OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return fail(std::strerror(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(status.st_mode)) return fail(std::strerror(EISDIR));
  if (!S_ISREG(status.st_mode)) {
    return errors::Error(ErrNotRegularFile, path + ": not a regular file (" +
                                                std::string(detail::KindOf(status.st_mode)) + ")");
  }
  if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > most) return tooLarge();
  // Reads of a regular file block as they should (a file on a slow mount); the flag was for the
  // open alone.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(std::strerror(errno));
  }
  // The size read, and a byte to see the end; a file of /proc says 0 and is read in chunks.
  text.reserve(static_cast<std::size_t>(status.st_size) + 1);
  bool ended = false;
  if (const int err = detail::ReadBounded(file.get(), most, text, ended); err != 0) {
    return fail(std::strerror(err));
  }
  if (!ended) return tooLarge();
  out = std::move(text);
  return std::nullopt;
}

// Writes all of `data` to `fd`. Returns 0, or the errno of the write that failed.
[[nodiscard]] int WriteAll(int fd, std::string_view data) noexcept;

}  // namespace nodepart::text

#endif  // NODEPART_INTERNAL_TEXT_FILES_HPP_
