// SPDX-License-Identifier: MIT
#include "fd_writer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

namespace nodepart::logging::detail {
namespace {

// The thread's signal mask as the kernel keeps it, one bit for each signal (bit `signal - 1`),
// set by the rt_sigprocmask system call itself, which costs a record to a file less than going
// through pthread_sigmask and sigismember.
using KernelMask = unsigned long;
static_assert(sizeof(KernelMask) * CHAR_BIT >= NSIG - 1, "one word holds the kernel's mask");
constexpr KernelMask Bit(int signal) noexcept { return KernelMask{1} << (signal - 1); }

// SIGPIPE (no reader or a reset connection) and SIGXFSZ (past the file-size limit): the signals
// a failed write raises.
constexpr KernelMask kWriteSignals = Bit(SIGPIPE) | Bit(SIGXFSZ);

[[nodiscard]] bool SetMask(int how, const KernelMask* set, KernelMask* old) noexcept {
  return syscall(SYS_rt_sigprocmask, how, set, old, sizeof(KernelMask)) == 0;
}

// Blocks the signals a failed write raises in this thread while it lives, so that their
// dispositions never matter. Only this thread can change its own mask, so the mask the block
// returns holds until the guard restores it. TakeBack, called once a write has failed, discards
// each of them that is pending now but was not before: the logger's own, never the host's.
class SignalGuard {
 public:
  explicit SignalGuard(bool active) noexcept {
    if (!active) return;
    active_ = SetMask(SIG_BLOCK, &kWriteSignals, &old_);
    if (!active_) return;
    // When the host had both blocked already, the block changed nothing and there is nothing to
    // restore: a record to a file saves the system call that would restore the mask.
    restore_ = (old_ & kWriteSignals) != kWriteSignals;
    // A signal can wait pending only while it is blocked, so only then can it be the host's.
    if ((old_ & kWriteSignals) != 0) {
      sigset_t pending;
      sigemptyset(&pending);
      if (sigpending(&pending) == 0) {
        pipeWasPending_ = sigismember(&pending, SIGPIPE) == 1;
        sizeWasPending_ = sigismember(&pending, SIGXFSZ) == 1;
      }
    }
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  ~SignalGuard() {
    if (restore_) static_cast<void>(SetMask(SIG_SETMASK, &old_, nullptr));
  }

  void TakeBack() noexcept {
    if (!active_) return;
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) return;
    if (!pipeWasPending_ && sigismember(&pending, SIGPIPE) == 1) Discard(SIGPIPE);
    if (!sizeWasPending_ && sigismember(&pending, SIGXFSZ) == 1) Discard(SIGXFSZ);
  }

 private:
  static void Discard(int signal) noexcept {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    const timespec now{};
    while (sigtimedwait(&one, nullptr, &now) == -1 && errno == EINTR) {
    }
  }

  KernelMask old_ = 0;
  bool active_ = false;
  bool restore_ = false;
  bool pipeWasPending_ = false;
  bool sizeWasPending_ = false;
};

}  // namespace

void FdWriter::NoteDestination(const struct stat& status) const noexcept {
  // A regular file may end in the fragment of a line written before (by another run, or before
  // a disk filled up); anything else starts with no line open.
  bool inside = false;
  const int flags = S_ISREG(status.st_mode) ? fcntl(fd_, F_GETFL) : -1;
  // The byte before the one the next write lands on: the file's last with O_APPEND, otherwise
  // the one before the descriptor's offset.
  const off_t at = flags < 0                 ? 0
                   : (flags & O_APPEND) != 0 ? status.st_size
                                             : lseek(fd_, 0, SEEK_CUR);
  if (at > 0) {
    char last = '\n';
    if (pread(fd_, &last, 1, at - 1) != 1) {
      // A descriptor opened for writing only cannot be read: read the same file by its name in
      // /proc, once.
      char path[32] = "/proc/self/fd/";
      *std::to_chars(path + 14, path + sizeof path - 1, fd_).ptr = '\0';
      const int reader = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      struct stat same {};
      if (reader < 0 || fstat(reader, &same) != 0 || same.st_dev != status.st_dev ||
          same.st_ino != status.st_ino || pread(reader, &last, 1, at - 1) != 1) {
        last = '\n';  // not known: take the line as closed rather than add an empty one
      }
      if (reader >= 0) close(reader);
    }
    inside = last != '\n';
  }
  lineOpen_.store(inside, std::memory_order_relaxed);
}

int FdWriter::WriteLine(const char* line, std::size_t size) const noexcept {
  static constexpr char kLineFeed = '\n';
  iovec pieces[2];
  int count = 0;
  if (lineOpen_.load(std::memory_order_relaxed)) {
    pieces[count++] = {const_cast<char*>(&kLineFeed), 1};
  }
  pieces[count++] = {const_cast<char*>(line), size};
  iovec* next = pieces;
  const char* last = nullptr;  // the last byte written, once one is
  int err = 0;
  while (count > 0) {
    // One piece goes by write(2): writev costs more in the kernel.
    const ssize_t written = write_ != nullptr ? write_(fd_, next, count)
                            : count == 1      ? ::write(fd_, next->iov_base, next->iov_len)
                                              : ::writev(fd_, next, count);
    if (written > 0) {
      auto done = static_cast<std::size_t>(written);
      while (count > 0 && done >= next->iov_len) {
        done -= next->iov_len;
        last = static_cast<const char*>(next->iov_base) + next->iov_len - 1;
        ++next;
        --count;
      }
      if (count > 0 && done > 0) {
        last = static_cast<const char*>(next->iov_base) + done - 1;
        next->iov_base = static_cast<char*>(next->iov_base) + done;
        next->iov_len -= done;
      }
      continue;
    }
    if (written == 0) {
      err = EIO;  // no progress and no reason: give up rather than spin
      break;
    }
    const int failure = errno;
    if (failure == EINTR) continue;
    if (failure != EAGAIN && failure != EWOULDBLOCK) {
      err = failure;
      break;
    }
    // A non-blocking descriptor is full: wait until it takes more. A hang-up or error shows up
    // in the next write.
    pollfd writable{fd_, POLLOUT, 0};
    if (poll(&writable, 1, -1) < 0 && errno != EINTR) {
      err = errno;
      break;
    }
  }
  // A line is left open exactly when the last byte that reached the descriptor is not a line
  // feed; when none did, it stays as it was.
  if (last != nullptr) lineOpen_.store(*last != '\n', std::memory_order_relaxed);
  return err;
}

void FdWriter::Diagnose(std::string_view what, int err) const noexcept {
  char line[256];
  std::size_t n = 0;
  const auto add = [&](std::string_view text) {
    const std::size_t room = sizeof line - 1 - n;
    const std::size_t take = text.size() < room ? text.size() : room;
    std::memcpy(line + n, text.data(), take);
    n += take;
  };
  add("nodepart: log record lost: ");
  add(what);
  if (err != 0) {
    add(": ");
    const char* const description = strerrordesc_np(err);
    add(description != nullptr ? description : "unknown error");
  }
  line[n++] = '\n';
  static_cast<void>(WriteLine(line, n));  // one attempt; its failure is not reported again
}

bool FdWriter::NeedsGuard() const noexcept {
  // The descriptor is examined once, on the first record: an fstat costs about as much as a
  // record's own write, too much to pay on every record.
  Kind kind = kind_.load(std::memory_order_relaxed);
  if (kind == Kind::kUnknown) {
    struct stat status {};
    // A descriptor that cannot be examined is not open, and writing to it raises no signal.
    if (fstat(fd_, &status) != 0) return false;
    NoteDestination(status);
    // Guarding costs two rt_sigprocmask calls a record, a good part of a record's time to a
    // file. It is the price of surviving a file-size limit.
    kind = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISREG(status.st_mode)
               ? Kind::kGuarded
               : Kind::kUnguarded;
    kind_.store(kind, std::memory_order_relaxed);
  }
  return kind == Kind::kGuarded;
}

void FdWriter::Write(std::string_view line) const noexcept {
  if (line.empty()) {
    Report("no memory for the record");
    return;
  }
  const int savedErrno = errno;
  {
    SignalGuard guard(NeedsGuard());
    if (const int err = WriteLine(line.data(), line.size())) {
      Diagnose("write failed", err);
      guard.TakeBack();
    }
  }
  errno = savedErrno;
}

void FdWriter::Report(std::string_view what) const noexcept {
  const int savedErrno = errno;
  {
    SignalGuard guard(NeedsGuard());
    Diagnose(what, 0);
    guard.TakeBack();
  }
  errno = savedErrno;
}

}  // namespace nodepart::logging::detail
