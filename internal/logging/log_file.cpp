// SPDX-License-Identifier: MIT
#include "log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace nodepart::logging {

struct LogFile::Shared {
  Shared(std::string path, mode_t mode) noexcept : path(std::move(path)), mode(mode) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() {
    if (fd >= 0) close(fd);
  }

  std::string path;
  mode_t mode;
  int fd = -1;
};

namespace {

// Why a path could not be opened: an errno value, or, when `reason` is set, a reason of ours;
// and the cause the error is given.
struct Refusal {
  int err = 0;
  const char* reason = nullptr;
  const errors::Sentinel* cause = &ErrLogFileOpen;
};

constexpr const char* kNoReader = "a FIFO with no reader";
constexpr const char* kNotAFile = "not a regular file or a FIFO";
constexpr Refusal kRefusedNoReader{0, kNoReader, &ErrLogFileNoReader};
constexpr Refusal kRefusedKind{0, kNotAFile, &ErrLogFileKind};

// A new descriptor for appending on `path`, a regular file or a FIFO with a reader (log_file.hpp),
// or -1 with `refusal` set.
int OpenForAppending(const std::string& path, mode_t mode, Refusal& refusal) noexcept {
  int fd;
  do {
    fd =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    refusal = {errno};
    // A FIFO with no reader refuses a non-blocking writer with ENXIO, and so does a socket.
    struct stat status {};
    if (refusal.err == ENXIO && stat(path.c_str(), &status) == 0) {
      refusal = S_ISFIFO(status.st_mode) ? kRefusedNoReader : kRefusedKind;
    }
    return -1;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    refusal = {errno};
  } else if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode)) {
    refusal = kRefusedKind;
  } else {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
    refusal = {errno};
  }
  close(fd);
  return -1;
}

// "cannot open log file "PATH": REASON", or "reopen" for `what`.
errors::Error FileError(std::string_view what, std::string_view path, const Refusal& refusal) {
  std::string text = "cannot ";
  text.append(what);
  text.append(" log file \"");
  text.append(path);
  text.append("\": ");
  const char* const description =
      refusal.reason != nullptr ? refusal.reason : strerrordesc_np(refusal.err);
  text.append(description != nullptr ? description : "unknown error");
  return errors::Error(*refusal.cause, std::move(text));
}

}  // namespace

std::optional<errors::Error> LogFile::Open(std::string path, std::optional<LogFile>& out,
                                           mode_t mode) {
  // Made first, so that no descriptor is left open should the allocation fail.
  const auto shared = std::make_shared<Shared>(std::move(path), mode);
  Refusal refusal;
  shared->fd = OpenForAppending(shared->path, mode, refusal);
  if (shared->fd < 0) return FileError("open", shared->path, refusal);
  out = LogFile(shared);
  return std::nullopt;
}

const std::string& LogFile::path() const noexcept { return shared_->path; }

int LogFile::fd() const noexcept { return shared_ != nullptr ? shared_->fd : -1; }

std::optional<errors::Error> LogFile::Reopen() const {
  const int savedErrno = errno;
  Refusal refusal;
  const int fresh = OpenForAppending(shared_->path, shared_->mode, refusal);
  if (fresh < 0) {
    errno = savedErrno;
    return FileError("open", shared_->path, refusal);
  }
  // dup3 replaces what the descriptor refers to atomically: a write on it in another thread uses
  // either the old file or the new one, whole. Linux may refuse with EBUSY while another thread
  // is opening a descriptor at that moment; it is then tried again.
  int replaced;
  do {
    replaced = dup3(fresh, shared_->fd, O_CLOEXEC);
  } while (replaced < 0 && (errno == EINTR || errno == EBUSY));
  const int err = replaced < 0 ? errno : 0;
  close(fresh);
  errno = savedErrno;
  if (err != 0) return FileError("reopen", shared_->path, {err, nullptr, &ErrLogFileReopen});
  return std::nullopt;
}

}  // namespace nodepart::logging
