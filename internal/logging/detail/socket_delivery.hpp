// SPDX-License-Identifier: MIT
// What the journal's and syslog's sinks share in delivering a record to a socket: one datagram
// sent whole, a stream connected within a time limit, which failures mean that nobody listens,
// and the diagnostic of a lost record. Part of the logger's implementation, not of its API.
//
// Every function may be called from any thread; none throws, and each returns its failure as an
// errno value rather than leaving it in errno.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_SOCKET_DELIVERY_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_SOCKET_DELIVERY_HPP_

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <string_view>

#include "fd_writer.hpp"

namespace nodepart::logging::detail {

// Sends `pieces` as one datagram on `fd`, to `address` when one is given (an unconnected socket),
// resumed when interrupted, with MSG_NOSIGNAL: 0, or the errno of the failure.
[[nodiscard]] int SendDatagram(int fd, const sockaddr* address, socklen_t length,
                               const iovec* pieces, std::size_t count) noexcept;

// Writes all of `pieces` to the stream `fd`, resuming short and interrupted sends, with
// MSG_NOSIGNAL: 0, or the errno of the failure. `pieces` is used up.
[[nodiscard]] int SendAll(int fd, iovec* pieces, std::size_t count) noexcept;

// A stream socket connected to `address` within `timeoutMs` milliseconds, blocking once
// connected; -1 and `err` set when it cannot be had.
[[nodiscard]] int ConnectStream(const sockaddr* address, socklen_t length, int timeoutMs,
                                int& err) noexcept;

// Whether a datagram socket listens at `address`: 0, or the errno of a connection tried there on a
// socket of the moment (ECONNREFUSED for a socket file nobody holds, EPROTOTYPE for a stream
// socket, ENOENT for no file).
[[nodiscard]] int ProbeDatagram(const sockaddr* address, socklen_t length) noexcept;

// True for the failures that say nobody listens at the address (any more): the record then goes
// to the fallback descriptor rather than being lost.
[[nodiscard]] constexpr bool NobodyListens(int err) noexcept;

// Reports a lost record on `out`: "nodepart: log record lost: WHAT: <errno's description>".
void ReportLost(const FdWriter& out, std::string_view what, int err) noexcept;

}  // namespace nodepart::logging::detail

#include <cerrno>

namespace nodepart::logging::detail {
constexpr bool NobodyListens(int err) noexcept {
  return err == ENOENT || err == ECONNREFUSED || err == ENOTSOCK || err == EPROTOTYPE;
}
}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_SOCKET_DELIVERY_HPP_
