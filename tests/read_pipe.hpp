// SPDX-License-Identifier: MIT
// Reading what a child process or a logger wrote to pipes, until every writer has closed.
// Test support; each call owns the descriptors it is given for its length and closes them.
#ifndef NODEPART_TESTS_READ_PIPE_HPP_
#define NODEPART_TESTS_READ_PIPE_HPP_

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace nodepart::testing {

// How a reader takes what comes: at most `chunk` bytes a read, and `pauseMs` of sleep after each
// read (a slow reader, so that writers find the pipe full).
struct Pace {
  std::size_t chunk = 4096;
  int pauseMs = 0;
};

// Reads each descriptor of `fds` into the matching string of `sinks`, as the data comes, until
// each reaches end of file (or fails), then closes it.
inline void ReadPipes(const std::vector<int>& fds, const std::vector<std::string*>& sinks,
                      Pace pace = {}) {
  std::vector<pollfd> polled;
  std::size_t open = 0;  // a negative descriptor (a failed open) counts as read: poll skips it
  for (const int fd : fds) {
    polled.push_back({fd, POLLIN, 0});
    if (fd >= 0) ++open;
  }
  std::vector<char> chunk(pace.chunk);
  while (open > 0) {
    if (poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      const ssize_t n = read(polled[i].fd, chunk.data(), chunk.size());
      if (n > 0) {
        sinks[i]->append(chunk.data(), static_cast<std::size_t>(n));
        if (pace.pauseMs > 0) poll(nullptr, 0, pace.pauseMs);
      } else if (n == 0 || errno != EINTR) {
        close(polled[i].fd);
        polled[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : polled) {
    if (p.fd >= 0) close(p.fd);
  }
}

// Everything `fd` yields until end of file; closes it.
inline std::string ReadPipe(int fd, Pace pace = {}) {
  std::string all;
  ReadPipes({fd}, {&all}, pace);
  return all;
}

// A pipe: fds[0] the end to read, fds[1] the end to write. Both ends close when it goes, or
// before, by CloseRead, CloseWrite, or Drain for the read end.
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
  // Reads until every writer has closed (ReadPipe), then closes the read end.
  [[nodiscard]] std::string Drain(Pace pace = {}) {
    const int fd = fds[0];
    fds[0] = -1;
    return ReadPipe(fd, pace);
  }

  int fds[2] = {-1, -1};
};

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_READ_PIPE_HPP_
