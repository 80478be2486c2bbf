// SPDX-License-Identifier: MIT
// Reading what a child process or a logger wrote to pipes, until every writer has closed.
// Test support; each call owns the descriptors it is given for its length and closes them.
#ifndef NODEPART_TESTS_READ_PIPE_HPP_
#define NODEPART_TESTS_READ_PIPE_HPP_

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace nodepart::testing {

// Reads each descriptor of `fds` into the matching string of `sinks`, as the data comes, until
// each reaches end of file (or fails), then closes it.
inline void ReadPipes(const std::vector<int>& fds, const std::vector<std::string*>& sinks) {
  std::vector<pollfd> polled;
  for (const int fd : fds) polled.push_back({fd, POLLIN, 0});
  std::size_t open = polled.size();
  while (open > 0) {
    if (poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(polled[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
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
inline std::string ReadPipe(int fd) {
  std::string all;
  ReadPipes({fd}, {&all});
  return all;
}

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_READ_PIPE_HPP_
