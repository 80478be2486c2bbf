// SPDX-License-Identifier: MIT
#include "descriptors.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace nodepart::descriptors {

// Both loops go on until the data is through or an error other than EINTR or a full or empty
// descriptor stops them, so callers see no partial transfer reported as success.
int WriteAll(int fd, std::string_view data) noexcept {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLOUT, 0};
      // The result of poll is not needed: the loop writes again, and that write reports whatever
      // is wrong.
      poll(&p, 1, -1);
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

std::optional<errors::Error> ReadAll(int fd, std::string& out) {
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return std::nullopt;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, -1);
    } else if (errno != EINTR) {
      return errors::Error(std::string(std::strerror(errno)));
    }
  }
}

}  // namespace nodepart::descriptors
