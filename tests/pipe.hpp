// SPDX-License-Identifier: MIT
// Reading back what a test's logger or program wrote: everything from a descriptor until its
// writers are done, and a pipe whose ends close with it.
#ifndef NODEPART_TESTS_PIPE_HPP_
#define NODEPART_TESTS_PIPE_HPP_

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace nodepart::testing {

// Reads `fd` until end of file or an error other than EINTR, pausing `pauseMs` between reads of
// at most `chunk` bytes (a slow reader).
inline std::string ReadAll(int fd, std::size_t chunk = 65536, int pauseMs = 0) {
  std::string all;
  std::vector<char> buffer(chunk);
  while (true) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buffer.data(), static_cast<std::size_t>(n));
    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  return all;
}

// A pipe: fds[0] the end to read, fds[1] the end to write. Both ends close when it goes.
struct Pipe {
  Pipe() {
    if (pipe(fds) != 0) ADD_FAILURE() << "pipe failed";
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  void CloseRead() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  void CloseWrite() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  // Reads until every writer has closed, as ReadAll.
  [[nodiscard]] std::string Drain(std::size_t chunk = 65536, int pauseMs = 0) const {
    return ReadAll(fds[0], chunk, pauseMs);
  }

  int fds[2] = {-1, -1};
};

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_PIPE_HPP_
