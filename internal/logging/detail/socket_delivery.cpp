// SPDX-License-Identifier: MIT
#include "socket_delivery.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

namespace nodepart::logging::detail {
namespace {

// Waits for `events` on `fd` for `timeoutMs` at most: poll's count, resumed when interrupted.
int PollFor(int fd, short events, int timeoutMs) noexcept {
  pollfd ready{fd, events, 0};
  int count;
  while ((count = poll(&ready, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  return count;
}

}  // namespace

std::int64_t MonotonicMs() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int SendDatagram(int fd, const sockaddr* address, socklen_t length, const iovec* pieces,
                 std::size_t count, int flags) noexcept {
  msghdr message{};
  message.msg_name = const_cast<sockaddr*>(address);
  message.msg_namelen = address != nullptr ? length : 0;
  message.msg_iov = const_cast<iovec*>(pieces);
  message.msg_iovlen = count;
  while (sendmsg(fd, &message, MSG_NOSIGNAL | flags) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

void BoundSends(int fd, int timeoutMs) noexcept {
  if (timeoutMs <= 0) return;
  const timeval limit{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
  static_cast<void>(setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit));
}

int SendAll(int fd, iovec* pieces, std::size_t count, int timeoutMs, std::size_t& sent) noexcept {
  sent = 0;
  std::int64_t deadline = -1;  // set on the first wait: a send that never waits reads no clock
  while (count > 0) {
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    const ssize_t wrote = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return errno;
      if (timeoutMs <= 0) return EAGAIN;
      const std::int64_t now = MonotonicMs();
      if (deadline < 0) deadline = now + timeoutMs;
      if (now >= deadline) return EAGAIN;
      if (PollFor(fd, POLLOUT, static_cast<int>(deadline - now)) < 0) return errno;
      continue;
    }
    if (wrote == 0) return EIO;
    auto done = static_cast<std::size_t>(wrote);
    sent += done;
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

int StartStream(const sockaddr* address, socklen_t length, int& err) noexcept {
  const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  err = 0;
  // Interrupted, the connection goes on being made, as when it is in progress.
  if (connect(fd, address, length) != 0 && errno != EINPROGRESS && errno != EINTR) {
    err = errno;
    close(fd);
    return -1;
  }
  return fd;
}

int AwaitStream(int fd, int timeoutMs) noexcept {
  const int ready = PollFor(fd, POLLOUT, timeoutMs > 0 ? timeoutMs : 0);
  if (ready < 0) return errno;
  if (ready == 0) return EINPROGRESS;
  int err = 0;
  socklen_t size = sizeof err;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0 ? errno : err;
}

int ConnectStream(const sockaddr* address, socklen_t length, int timeoutMs, int& err) noexcept {
  const int fd = StartStream(address, length, err);
  if (fd < 0) return -1;
  err = AwaitStream(fd, timeoutMs);
  if (err == EINPROGRESS) err = ETIMEDOUT;
  if (err != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

Peer PeerOf(int fd) noexcept {
  // POLLRDHUP alone, so that bytes a collector sends back are not taken for anything; POLLERR
  // and POLLHUP come unasked.
  pollfd ready{fd, POLLRDHUP, 0};
  if (poll(&ready, 1, 0) != 1) return Peer::kThere;
  if ((ready.revents & POLLERR) != 0) return Peer::kReset;
  return (ready.revents & (POLLRDHUP | POLLHUP)) != 0 ? Peer::kClosed : Peer::kThere;
}

int ProbeDatagram(const sockaddr* address, socklen_t length) noexcept {
  const int probe = socket(address->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return errno;
  // Taken before close, which may set errno itself.
  const int err = connect(probe, address, length) == 0 ? 0 : errno;
  close(probe);
  return err;
}

namespace {

// Text of at most N bytes, pieces added in turn; what does not fit is cut.
template <std::size_t N>
struct ShortText {
  char bytes[N];
  std::size_t size = 0;
  void Add(std::string_view piece) noexcept {
    const std::size_t take = piece.size() < N - size ? piece.size() : N - size;
    std::memcpy(bytes + size, piece.data(), take);
    size += take;
  }
  [[nodiscard]] std::string_view view() const noexcept { return {bytes, size}; }
};

}  // namespace

void ReportLost(const FdWriter& out, std::string_view what, int err) noexcept {
  ShortText<160> text;
  text.Add(what);
  text.Add(": ");
  const char* const description = strerrordesc_np(err);
  text.Add(description != nullptr ? description : "unknown error");
  out.Report(text.view());
}

void Stall::Refused(const FdWriter& fallback, std::string_view receiver,
                    std::string_view line) noexcept {
  if (!stalled_.exchange(true, std::memory_order_relaxed)) {
    char number[16];
    const char* const end = std::to_chars(number, number + sizeof number, timeoutMs_).ptr;
    ShortText<160> note;
    note.Add("nodepart: ");
    note.Add(receiver);
    note.Add(" took no record within ");
    note.Add({number, static_cast<std::size_t>(end - number)});
    note.Add(" ms: records go here until it takes one again\n");
    fallback.Write(note.view());
  }
  fallback.Write(line);
}

}  // namespace nodepart::logging::detail
