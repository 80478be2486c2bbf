// SPDX-License-Identifier: MIT
// An anonymous in-memory file (memfd) for tests to log into and read back.
#ifndef NODEPART_TESTS_MEM_FILE_HPP_
#define NODEPART_TESTS_MEM_FILE_HPP_

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nodepart::testing {

// The lines of `text` (a file's contents), each without its line feed; an unfinished last line
// too.
inline std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (!text.empty()) lines.emplace_back(text);
  return lines;
}

class MemFile {
 public:
  // Opened for appending, so that records written from several threads at once each go to the
  // end rather than over one another at a shared offset.
  MemFile() : fd_(memfd_create("log", MFD_CLOEXEC)) {
    if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_APPEND);
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  ~MemFile() {
    if (fd_ >= 0) close(fd_);
  }

  [[nodiscard]] int fd() const { return fd_; }

  // Everything written so far.
  [[nodiscard]] std::string Contents() const {
    std::string out;
    char chunk[65536];
    off_t at = 0;
    ssize_t n;
    while ((n = pread(fd_, chunk, sizeof chunk, at)) > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
      at += n;
    }
    return out;
  }

 private:
  int fd_;
};

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_MEM_FILE_HPP_
