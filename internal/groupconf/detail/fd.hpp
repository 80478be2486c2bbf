// SPDX-License-Identifier: MIT
// A file descriptor closed when it goes: the upcalls' pipes and the cache's files.
#ifndef NODEPART_INTERNAL_GROUPCONF_DETAIL_FD_HPP_
#define NODEPART_INTERNAL_GROUPCONF_DETAIL_FD_HPP_

#include <unistd.h>

#include <utility>

namespace nodepart::groupconf::detail {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Close(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  // Gives the descriptor up, no longer closed here.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
  void Close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace nodepart::groupconf::detail

#endif  // NODEPART_INTERNAL_GROUPCONF_DETAIL_FD_HPP_
