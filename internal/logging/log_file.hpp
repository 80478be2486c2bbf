// SPDX-License-Identifier: MIT
// A log file opened for appending, which can be reopened under the same name when an operator
// rotates it.
//
//     std::optional<LogFile> file;
//     if (const std::optional<errors::Error> err = LogFile::Open("/var/log/app.log", file)) {
//       ... err->text() says which path and why, err->cause() which kind of refusal ...
//     }
//     const Logger log(*file, Level::kInfo);
//     ...
//     // logrotate renamed the file and sent SIGHUP; the thread that waits for it calls:
//     if (std::optional<errors::Error> failed = file->Reopen()) ... still writing the old file ...
//
// What it opens: a regular file, created with `mode` when it does not exist (0644 unless told
// otherwise, less the process's umask), or a FIFO that a reader has open. Anything else is refused
// with an error: a directory, a device (/dev/null and terminals too), a socket, a FIFO with no
// reader. The path is opened write-only with O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY and
// O_NONBLOCK, so that opening never waits (a FIFO with no reader would hold a blocking open until
// one came, for ever if none does); once the file is known to be of a kind it takes, O_NONBLOCK
// is cleared and writes block as they would on any descriptor. A device is refused after that
// non-blocking open, so it has been opened and closed again. With O_APPEND every record goes to
// the end of the file whole, even with other writers of the same file.
//
// Reopen opens the path again, refusing what Open refuses, and puts the new file in place of the
// old on the same descriptor number, in one step (dup3), then closes the spare descriptor. So a
// logger holding the file never needs telling, and the write path costs nothing extra: no lock,
// and no count touched per record. Each write(2) goes whole to the file the descriptor named when
// the write began (the kernel holds a reference to that file for the length of the call): a
// record written while Reopen runs is whole in the old file or in the new one, none is lost, and
// every write that begins after Reopen returns goes to the new file. When the path cannot be
// opened again, Reopen returns the error and the old file stays in use, so nothing is lost then
// either.
//
// Ownership and lifetime: a LogFile is a handle to one open file. Copies share it, and its
// descriptor is closed when the last handle is gone. A Logger made with a LogFile keeps a handle
// for as long as it lives, so the file stays open while any logger writes to it: destroying or
// assigning the caller's LogFile leaves the loggers writing to the file they were given, and no
// logger can write to a descriptor number that was closed and then reused by another open. For
// that reason the number is not handed out: a logger is given the LogFile itself. This costs
// nothing per record (a logger writes to the number it read when it was made); the handle's count
// changes only when a logger is made or destroyed.
//
// Threads: Reopen may be called from any number of threads at once, and while loggers write to
// the file. Handles are shared as std::shared_ptr shares: any number of threads may copy one
// LogFile object or use copies of it at once, but an object that one thread assigns must not be
// used by another at the same time. Reopen allocates nothing on success.
#ifndef NODEPART_INTERNAL_LOGGING_LOG_FILE_HPP_
#define NODEPART_INTERNAL_LOGGING_LOG_FILE_HPP_

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "../errors/error.hpp"

namespace nodepart::logging {

namespace detail {
class Destination;
}  // namespace detail

// The causes of the errors Open and Reopen return: the system refused to open the path (its
// errno's description ends the text), the path is a FIFO with no reader, or of a kind refused
// above, or the reopened file could not be put in place of the old.
inline constexpr errors::Sentinel ErrLogFileOpen{"cannot open log file"};
inline constexpr errors::Sentinel ErrLogFileNoReader{"cannot open log file: a FIFO with no reader"};
inline constexpr errors::Sentinel ErrLogFileKind{
    "cannot open log file: not a regular file or a FIFO"};
inline constexpr errors::Sentinel ErrLogFileReopen{"cannot reopen log file"};

class LogFile {
 public:
  static constexpr mode_t kDefaultMode = 0644;

  // Opens `path` for appending, creating it with `mode` when it does not exist, and sets `out`
  // to it. When it cannot be opened, or is of a kind refused above, leaves `out` alone and
  // returns an error naming the path and the reason, e.g.
  //     cannot open log file "/var/log/app.log": Permission denied     (ErrLogFileOpen)
  //     cannot open log file "/run/app.fifo": a FIFO with no reader    (ErrLogFileNoReader)
  //     cannot open log file "/dev/null": not a regular file or a FIFO (ErrLogFileKind)
  [[nodiscard]] static std::optional<errors::Error> Open(std::string path,
                                                         std::optional<LogFile>& out,
                                                         mode_t mode = kDefaultMode);

  // Opens the path again (created with the same mode) and writes there from now on; on failure,
  // an error as Open's (or, when the new file cannot be put in place, one whose cause is
  // ErrLogFileReopen), and the file in use stays.
  [[nodiscard]] std::optional<errors::Error> Reopen() const;

  [[nodiscard]] const std::string& path() const noexcept;

 private:
  // Reads the descriptor of the file it is made with, and keeps a handle.
  friend class detail::Destination;

  // The open file all handles share: its path, its mode and its descriptor, closed when it goes.
  struct Shared;

  // No file: what a destination on a descriptor of the caller's keeps.
  constexpr LogFile() noexcept = default;
  explicit LogFile(std::shared_ptr<const Shared> shared) noexcept : shared_(std::move(shared)) {}

  // The descriptor; -1 for no file.
  [[nodiscard]] int fd() const noexcept;

  std::shared_ptr<const Shared> shared_;
};

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_LOG_FILE_HPP_
