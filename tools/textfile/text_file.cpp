// SPDX-License-Identifier: MIT
#include "text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nodepart/json/escape.hpp>

#include <cerrno>
#include <cstring>

namespace nodepart::textfile {

namespace {

// Closes the descriptor it holds when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  // A copy would close the same descriptor a second time.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    // A failed open leaves -1 here, and there is nothing to close.
    if (fd_ >= 0) close(fd_);
  }
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

errors::Error Failure(const std::string& path, std::string_view cause) {
  return errors::Error(path + ": " + std::string(cause));
}

}  // namespace

std::optional<errors::Error> ReadTextFile(const std::string& path, std::string& out) {
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // The cause is taken from errno while building the result, before the destructor of `file` runs.
  if (file.get() < 0) return Failure(path, std::strerror(errno));
  struct stat status {};
  if (fstat(file.get(), &status) != 0) return Failure(path, std::strerror(errno));
  // Opening a directory read-only succeeds, so it has to be refused here.
  if (S_ISDIR(status.st_mode)) return Failure(path, std::strerror(EISDIR));
  std::string text;
  // The size is only a hint for the allocation; the loop reads until end of file, whatever the
  // size was.
  if (S_ISREG(status.st_mode)) text.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = read(file.get(), chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return Failure(path, std::strerror(errno));
    }
  }
  // The only assignment to `out`, reached after a complete read.
  out = std::move(text);
  return std::nullopt;
}

bool IsValidUtf8(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    if (bytes[at] < 0x80) {
      ++at;
      continue;
    }
    // The remaining length is passed so that a sequence cut off by the end counts as invalid.
    const std::size_t length = json::Utf8SequenceLength(bytes + at, text.size() - at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace nodepart::textfile
