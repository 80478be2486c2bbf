// SPDX-License-Identifier: MIT
// Delivery of finished records to a file descriptor: one write per record, resumed until it is
// whole, the signals a failed write raises held off, torn lines closed, and a lost record
// reported. Part of the logger's implementation, not of its API: logger.hpp states what callers
// may rely on, and this is how it is kept.
//
// Resumed writes: interrupted and short writes are resumed, and a non-blocking descriptor that is
// full is waited on until it takes the rest, so a record that can be delivered arrives whole. A
// record that cannot be delivered (closed descriptor, full disk, file-size limit, no reader,
// reset connection) is lost: one attempt is made to write a one-line diagnostic to the same
// descriptor. Every call leaves errno as it found it.
//
// Torn lines: when a write stops part-way through a line (a disk that fills up, a file-size
// limit), the fragment stays a line of its own: the next line the logger writes begins with a
// line feed. The same holds for a regular file that, when the logger first writes to it, does
// not end in a line feed before the write position (the fragment of an earlier run). A record
// another thread writes at the very moment a fragment is left may still land after it on the same
// line, and two threads that both close the same fragment leave an empty line.
//
// Signals: when the descriptor is a pipe, a socket or a regular file, SIGPIPE and SIGXFSZ are
// blocked in the writing thread for the length of its writes (diagnostic included), and each of
// them its writes raised is taken back, so a reader that has gone, a reset connection or a
// file-size limit costs a lost record rather than the process. A signal of the host's that was
// already pending stays pending, and the signals' dispositions are never changed. The kind of
// descriptor is learnt on the first record written; a host that later puts a pipe, a socket or
// a regular file in place of a descriptor of another kind with dup2 must handle SIGPIPE and
// SIGXFSZ itself.
//
// Threads: an FdWriter may be used from any number of threads at once; its state is atomics.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_FD_WRITER_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_FD_WRITER_HPP_

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct iovec;
struct stat;

namespace nodepart::logging::detail {

class FdWriter {
 public:
  // writev(2), or a stand-in for it; nullptr is writev itself.
  using WriteFunction = ssize_t (*)(int fd, const ::iovec* pieces, int count);

  // Writes to `fd`, which it never closes, through `write`.
  constexpr FdWriter(int fd, WriteFunction write) noexcept : fd_(fd), write_(write) {}
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;

  // Hands a finished line to the descriptor, or, for an empty `line` (a record whose memory
  // could not be had), only reports it lost; on failure, the lost record is reported by one
  // diagnostic line. Leaves errno as it found it.
  void Write(std::string_view line) const noexcept;
  // Reports a loss of the caller's, `what`, by one diagnostic line as a lost record is reported.
  // Leaves errno as it found it.
  void Report(std::string_view what) const noexcept;

  [[nodiscard]] int fd() const noexcept { return fd_; }

 private:
  // Writes all of `line`, after a line feed when a line was left open; 0, or the errno of the
  // failure.
  int WriteLine(const char* line, std::size_t size) const noexcept;
  // Reports a lost record with one diagnostic line; `err` is an errno value, or 0.
  void Diagnose(std::string_view what, int err) const noexcept;
  // Notes whether the file the descriptor is on ends inside a line.
  void NoteDestination(const struct ::stat& status) const noexcept;
  // Whether writes to the descriptor must be guarded against SIGPIPE and SIGXFSZ; learnt, with
  // the state of the file's last line, on the first record.
  bool NeedsGuard() const noexcept;

  int fd_;
  WriteFunction write_;
  // What the descriptor was found to be, on the first record.
  enum class Kind : std::uint8_t { kUnknown, kUnguarded, kGuarded };
  mutable std::atomic<Kind> kind_{Kind::kUnknown};
  // True when the bytes written so far end inside a line.
  mutable std::atomic<bool> lineOpen_{false};
};

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_FD_WRITER_HPP_
