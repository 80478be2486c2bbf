// SPDX-License-Identifier: MIT
// What the journal's and syslog's sinks share in delivering a record to a socket: one datagram
// sent whole, a stream connected and written within time limits, a peer found gone before a
// write, a receiver found stalled, which failures mean that nobody listens, and the diagnostics.
// Part of the logger's implementation, not of its API.
//
// Time limits: no send waits for its socket past the limit it is given. A datagram socket is
// given its limit once, as SO_SNDTIMEO (BoundSends); a stream is non-blocking, and a frame's
// writes share one deadline, so that a collector that reads a byte now and then cannot stretch
// it. A send that runs out of time fails with EAGAIN.
//
// Every function may be called from any thread; none throws, and each returns its failure as an
// errno value rather than leaving it in errno.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_SOCKET_DELIVERY_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_SOCKET_DELIVERY_HPP_

#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fd_writer.hpp"

namespace nodepart::logging::detail {

// Sends `pieces` as one datagram on `fd`, to `address` when one is given (an unconnected socket),
// resumed when interrupted, with MSG_NOSIGNAL and `flags`: 0, or the errno of the failure.
[[nodiscard]] int SendDatagram(int fd, const sockaddr* address, socklen_t length,
                               const iovec* pieces, std::size_t count, int flags = 0) noexcept;

// Makes every send on the datagram socket `fd` give up after `timeoutMs` milliseconds (EAGAIN);
// a limit of 0 or less leaves them blocking, for the caller to send with MSG_DONTWAIT.
void BoundSends(int fd, int timeoutMs) noexcept;

// Writes all of `pieces` to the non-blocking stream `fd`, resuming short and interrupted sends,
// with MSG_NOSIGNAL, waiting at most `timeoutMs` milliseconds in all for the stream to take them
// (none at all for 0 or less): 0, EAGAIN when time ran out, or the errno of the failure.
// `pieces` is used up; `sent` is the count of bytes written, so that a caller whose time ran out
// knows whether a fragment went.
[[nodiscard]] int SendAll(int fd, iovec* pieces, std::size_t count, int timeoutMs,
                          std::size_t& sent) noexcept;

// A non-blocking stream socket whose connection to `address` has begun; -1 and `err` set when it
// cannot be begun.
[[nodiscard]] int StartStream(const sockaddr* address, socklen_t length, int& err) noexcept;

// Waits at most `timeoutMs` milliseconds (none for 0 or less) for the connection StartStream
// began on `fd`: 0 once it is made, EINPROGRESS while it is still being made, or the errno of its
// failure.
[[nodiscard]] int AwaitStream(int fd, int timeoutMs) noexcept;

// A non-blocking stream socket connected to `address` within `timeoutMs` milliseconds; -1 and
// `err` set when it cannot be had (ETIMEDOUT when time ran out).
[[nodiscard]] int ConnectStream(const sockaddr* address, socklen_t length, int timeoutMs,
                                int& err) noexcept;

// CLOCK_MONOTONIC in milliseconds.
[[nodiscard]] std::int64_t MonotonicMs() noexcept;

// How a stream's peer stands, learnt without waiting and without reading.
enum class Peer : std::uint8_t {
  kThere,   // nothing says otherwise
  kClosed,  // it closed its end (a FIN): what it was sent before, it read
  kReset,   // it reset the connection: what it was sent last may never have been read
};
[[nodiscard]] Peer PeerOf(int fd) noexcept;

// Whether a datagram socket listens at `address`: 0, or the errno of a connection tried there on a
// socket of the moment (ECONNREFUSED for a socket file nobody holds, EPROTOTYPE for a stream
// socket, ENOENT for no file).
[[nodiscard]] int ProbeDatagram(const sockaddr* address, socklen_t length) noexcept;

// True for the failures that say nobody listens at the address (any more): the record then goes
// to the fallback descriptor rather than being lost.
[[nodiscard]] constexpr bool NobodyListens(int err) noexcept;

// Reports a lost record on `out`: "nodepart: log record lost: WHAT: <errno's description>".
void ReportLost(const FdWriter& out, std::string_view what, int err) noexcept;

// Whether a receiver keeps records waiting. A send that runs out of time marks it stalled; while
// it is, sends do not wait for it (a record it cannot take at once goes to the fallback), until
// one goes through. So a receiver that stops reading costs the sending threads one wait of the
// limit, not one a record.
class Stall {
 public:
  explicit Stall(int timeoutMs) noexcept : timeoutMs_(timeoutMs) {}

  // How long the next send may wait, in milliseconds: the limit, or 0 while stalled.
  [[nodiscard]] int WaitMs() const noexcept {
    return stalled_.load(std::memory_order_relaxed) ? 0 : timeoutMs_;
  }
  // A send went through.
  void Taken() noexcept {
    if (stalled_.load(std::memory_order_relaxed)) stalled_.store(false, std::memory_order_relaxed);
  }
  // A send ran out of time, or could not be taken at once while stalled: writes `line` to
  // `fallback`, after one note, when this begins the stall, that says what `receiver` did and
  // that records follow there.
  void Refused(const FdWriter& fallback, std::string_view receiver, std::string_view line) noexcept;

 private:
  int timeoutMs_;
  std::atomic<bool> stalled_{false};
};

}  // namespace nodepart::logging::detail

#include <cerrno>

namespace nodepart::logging::detail {
constexpr bool NobodyListens(int err) noexcept {
  return err == ENOENT || err == ECONNREFUSED || err == ENOTSOCK || err == EPROTOTYPE;
}
}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_SOCKET_DELIVERY_HPP_
