// SPDX-License-Identifier: MIT
#include "log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace nodepart::logging {
namespace {

// A new descriptor on `path` for appending, or -1 with errno set.
int OpenForAppending(const std::string& path, mode_t mode) noexcept {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// "cannot open log file "PATH": REASON", or "reopen" for `what`.
errors::Error FileError(std::string_view what, std::string_view path, int err) {
  std::string text = "cannot ";
  text.append(what);
  text.append(" log file \"");
  text.append(path);
  text.append("\": ");
  const char* const description = strerrordesc_np(err);
  text.append(description != nullptr ? description : "unknown error");
  return errors::Error(std::move(text));
}

}  // namespace

std::optional<LogFile> LogFile::Open(std::string path, std::optional<errors::Error>& err,
                                     mode_t mode) {
  const int fd = OpenForAppending(path, mode);
  if (fd < 0) {
    err = FileError("open", path, errno);
    return std::nullopt;
  }
  return LogFile(std::move(path), mode, fd);
}

LogFile::LogFile(LogFile&& other) noexcept
    : path_(std::move(other.path_)), mode_(other.mode_), fd_(std::exchange(other.fd_, -1)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    path_ = std::move(other.path_);
    mode_ = other.mode_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LogFile::~LogFile() {
  if (fd_ >= 0) close(fd_);
}

std::optional<errors::Error> LogFile::Reopen() const {
  const int savedErrno = errno;
  const int fresh = OpenForAppending(path_, mode_);
  if (fresh < 0) {
    const int err = errno;
    errno = savedErrno;
    return FileError("open", path_, err);
  }
  // dup3 replaces what fd_ refers to atomically: a write on fd_ in another thread uses either
  // the old file or the new one, whole. Linux may refuse with EBUSY while another thread is
  // opening a descriptor at that moment; it is then tried again.
  int replaced;
  do {
    replaced = dup3(fresh, fd_, O_CLOEXEC);
  } while (replaced < 0 && (errno == EINTR || errno == EBUSY));
  const int err = replaced < 0 ? errno : 0;
  close(fresh);
  errno = savedErrno;
  if (err != 0) return FileError("reopen", path_, err);
  return std::nullopt;
}

}  // namespace nodepart::logging
