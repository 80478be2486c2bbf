// SPDX-License-Identifier: MIT
// Unix sockets a test binds: one of a type at a path, a datagram socket in a directory of its own,
// where a local daemon (the journal, syslog) would listen, and the sockets where a datagram
// finds no daemon. Test support; one thread.
#ifndef NODEPART_TESTS_UNIX_SOCKET_HPP_
#define NODEPART_TESTS_UNIX_SOCKET_HPP_

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "temp_dir.hpp"

namespace nodepart::testing {

// A Unix socket of `type` bound at `path`.
inline int BindUnix(int type, const std::string& path) {
  const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "bind: " << std::strerror(errno);
  }
  return fd;
}

// A datagram socket bound as `name` in a directory of its own, closed and removed at the end.
class LocalDatagramSocket {
 public:
  explicit LocalDatagramSocket(const std::string& name) : path_((dir_.path() / name).string()) {
    fd_ = BindUnix(SOCK_DGRAM, path_);
  }
  LocalDatagramSocket(const LocalDatagramSocket&) = delete;
  LocalDatagramSocket& operator=(const LocalDatagramSocket&) = delete;
  ~LocalDatagramSocket() { Close(); }

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] const TempDir& dir() const { return dir_; }

  // The daemon goes away: its socket closed and its name removed.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
  }

 private:
  TempDir dir_;
  std::string path_;
  int fd_ = -1;
};

// In `dir`, two sockets a datagram cannot reach: a socket file that nobody holds any more
// (stale()) and a stream socket that listens (stream()), closed at the end.
class UnreachableSockets {
 public:
  explicit UnreachableSockets(const TempDir& dir)
      : stale_((dir.path() / "stale").string()), stream_((dir.path() / "stream").string()) {
    close(BindUnix(SOCK_DGRAM, stale_));
    listening_ = BindUnix(SOCK_STREAM, stream_);
    if (listen(listening_, 1) != 0) ADD_FAILURE() << "listen: " << std::strerror(errno);
  }
  UnreachableSockets(const UnreachableSockets&) = delete;
  UnreachableSockets& operator=(const UnreachableSockets&) = delete;
  ~UnreachableSockets() {
    if (listening_ >= 0) close(listening_);
  }

  [[nodiscard]] const std::string& stale() const { return stale_; }
  [[nodiscard]] const std::string& stream() const { return stream_; }

 private:
  std::string stale_;
  std::string stream_;
  int listening_ = -1;
};

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_UNIX_SOCKET_HPP_
