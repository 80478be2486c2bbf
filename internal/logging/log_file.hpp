// SPDX-License-Identifier: MIT
// A log file opened for appending, which can be reopened under the same name when an operator
// rotates it:
//     std::optional<LogFile> file;
//     if (const std::optional<errors::Error> err = LogFile::Open("/var/log/app.log", file)) ...
//     const Logger log(*file, Level::kInfo);
//     if (std::optional<errors::Error> failed = file->Reopen()) ... still writing the old file ...
// It opens a regular file (created with `mode` when it does not exist) or a FIFO that a reader
// has open, without waiting; anything else is refused. Reopen puts the new file on the same
// descriptor in one step (dup3), so loggers need no telling and no record is lost or torn.
// Ownership and lifetime: a LogFile is a shared handle to one open file, closed when the last
// handle goes; a Logger made with it keeps a handle, so the file stays open while any logger
// writes to it. Threads: Reopen may be called from any thread, while loggers write; handles are
// shared as std::shared_ptr shares. The whole contract: docs/logging.md.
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
