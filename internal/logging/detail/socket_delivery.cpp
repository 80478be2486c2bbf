// SPDX-License-Identifier: MIT
#include "socket_delivery.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nodepart::logging::detail {

// Moves log bytes through sockets, with failures handed back as errno values. Both senders retry
// on EINTR, but a datagram goes out in one sendmsg while the stream sender walks its iovec array
// forward as the kernel takes bytes. A stream is connected in non-blocking mode so that poll can
// bound the wait, then switched to blocking before SendAll gets it.
int SendDatagram(int fd, const sockaddr* address, socklen_t length, const iovec* pieces,
                 std::size_t count) noexcept {
  msghdr message{};
  message.msg_name = const_cast<sockaddr*>(address);
  message.msg_namelen = address != nullptr ? length : 0;
  message.msg_iov = const_cast<iovec*>(pieces);
  message.msg_iovlen = count;
  while (sendmsg(fd, &message, MSG_NOSIGNAL) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int SendAll(int fd, iovec* pieces, std::size_t count) noexcept {
  while (count > 0) {
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (sent == 0) return EIO;
    auto done = static_cast<std::size_t>(sent);
    // With pieces of 4 and 100 bytes and 50 sent, the first is passed over (50 - 4 = 46) and the
    // second resumes 46 bytes in with 54 left. The >= steps over empty pieces too.
    while (count > 0 && done >= pieces->iov_len) {
      done -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
      pieces->iov_len -= done;
    }
  }
  return 0;
}

int ConnectStream(const sockaddr* address, socklen_t length, int timeoutMs, int& err) noexcept {
  const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  err = 0;
  if (connect(fd, address, length) != 0) {
    err = errno;
    if (err == EINPROGRESS || err == EINTR) {
      pollfd writable{fd, POLLOUT, 0};
      int ready;
      while ((ready = poll(&writable, 1, timeoutMs)) < 0 && errno == EINTR) {
      }
      // Writability only says that the attempt has ended; SO_ERROR says how, and getsockopt stores
      // it over EINPROGRESS, 0 meaning connected.
      socklen_t size = sizeof err;
      if (ready == 0) {
        err = ETIMEDOUT;
      } else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) {
        err = errno;
      }
    }
  }
  const int flags = err == 0 ? fcntl(fd, F_GETFL) : -1;
  if (err == 0 && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) err = errno;
  if (err != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int ProbeDatagram(const sockaddr* address, socklen_t length) noexcept {
  const int probe = socket(address->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return errno;
  // Taken before close, which may set errno itself.
  const int err = connect(probe, address, length) == 0 ? 0 : errno;
  close(probe);
  return err;
}

void ReportLost(const FdWriter& out, std::string_view what, int err) noexcept {
  char text[160];
  std::size_t n = 0;
  const auto add = [&](std::string_view piece) {
    // Clips to the room left of the 160 bytes: a long `what` can crowd out the description, but
    // the copy never passes the end.
    const std::size_t take = piece.size() < sizeof text - n ? piece.size() : sizeof text - n;
    std::memcpy(text + n, piece.data(), take);
    n += take;
  };
  add(what);
  add(": ");
  const char* const description = strerrordesc_np(err);
  add(description != nullptr ? description : "unknown error");
  out.Report({text, n});
}

}  // namespace nodepart::logging::detail
