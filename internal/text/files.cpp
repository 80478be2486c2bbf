// SPDX-License-Identifier: MIT
#include "files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "place.hpp"

namespace nodepart::text {

namespace {

// "256 MiB", "1 GiB", or "N bytes".
std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kGiB = std::size_t{1} << 30;
  if (bytes != 0 && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string_view KindOf(mode_t mode) {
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
int ReadBounded(int fd, std::size_t most, std::string& out, bool& ended) {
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

}  // namespace

std::optional<errors::Error> ReadAll(int fd, std::string& out, std::size_t most) {
  bool ended = false;
  if (const int err = ReadBounded(fd, most, out, ended); err != 0) {
    return errors::Error(std::string(std::strerror(err)));
  }
  if (!ended) {
    return errors::Error(ErrTooLarge, "more than " + SizeText(most));
  }
  return std::nullopt;
}

std::optional<errors::Error> ReadFile(const std::string& path, std::string& out, std::size_t most) {
  const Place place{path};
  // The system's failures have no cause of their own: the text is all there is to them.
  const auto fail = [&](std::string_view cause) { return errors::Error(PlacedText(place, cause)); };
  const auto tooLarge = [&] {
    return PlacedError(ErrTooLarge, place,
                       "larger than " + SizeText(most) + ", the most read from one file");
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
  const OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return fail(std::strerror(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(status.st_mode)) return fail(std::strerror(EISDIR));
  if (!S_ISREG(status.st_mode)) {
    return PlacedError(ErrNotRegularFile, place,
                       "not a regular file (" + std::string(KindOf(status.st_mode)) + ")");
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
  if (const int err = ReadBounded(file.get(), most, text, ended); err != 0) {
    return fail(std::strerror(err));
  }
  if (!ended) return tooLarge();
  out = std::move(text);
  return std::nullopt;
}

int WriteAll(int fd, std::string_view data) noexcept {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

}  // namespace nodepart::text
