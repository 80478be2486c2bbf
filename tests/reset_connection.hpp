// SPDX-License-Identifier: MIT
// A descriptor whose writes fail as on a connection the peer has reset. Test support.
#ifndef NODEPART_TESTS_RESET_CONNECTION_HPP_
#define NODEPART_TESTS_RESET_CONNECTION_HPP_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nodepart::testing {

// The local end of a TCP connection on the loopback whose peer has reset it (SO_LINGER 0, then
// close), once the reset has arrived; -1 when the connection cannot be made.
inline int ResetConnection() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return -1;
  }
  const int local = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (local < 0 || connect(local, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return -1;
  }
  const int peer = accept(listener, nullptr, nullptr);
  if (peer < 0) return -1;
  const linger abort{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(peer);
  close(listener);
  pollfd reset{local, POLLIN, 0};
  if (poll(&reset, 1, 5000) != 1) return -1;
  return local;
}

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_RESET_CONNECTION_HPP_
