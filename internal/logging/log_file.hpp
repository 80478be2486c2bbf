// SPDX-License-Identifier: MIT
// A log file opened for appending, which can be reopened under the same name when an operator
// rotates it.
//
//     std::optional<errors::Error> err;
//     std::optional<LogFile> file = LogFile::Open("/var/log/app.log", err);
//     if (!file) ... err->text() says which path and why ...
//     const Logger log(file->fd(), Level::kInfo);
//     ...
//     // logrotate renamed the file and sent SIGHUP; the thread that waits for it calls:
//     if (std::optional<errors::Error> failed = file->Reopen()) ... still writing the old file ...
//
// The file is opened write-only with O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, created with
// `mode` (0644 unless told otherwise, less the process's umask). With O_APPEND every record goes
// to the end of the file whole, even with other writers of the same file.
//
// Reopen opens the path again and puts the new file in place of the old on the same descriptor
// number, in one step (dup3), then closes the spare descriptor. So a logger holding fd() never
// needs telling, and the write path costs nothing extra: no lock, no reference count of our
// own. Each write(2) goes whole to the file the descriptor named when the write began (the
// kernel holds a reference to that file for the length of the call): a record written while
// Reopen runs is whole in the old file or in the new one, none is lost, and every write that
// begins after Reopen returns goes to the new file. When the path cannot be opened again, Reopen
// returns the error and the old file stays in use, so nothing is lost then either.
//
// Ownership and lifetime: a LogFile owns its descriptor and closes it when destroyed. Every
// logger writing to fd() must be gone before then (a descriptor number is reused by the next
// open, and records would go there). Moving a LogFile keeps the descriptor number.
//
// Threads: fd() and Reopen may be called from any number of threads at once, and Reopen while
// loggers write to the file. Reopen allocates nothing on success.
#ifndef NODEPART_INTERNAL_LOGGING_LOG_FILE_HPP_
#define NODEPART_INTERNAL_LOGGING_LOG_FILE_HPP_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "../errors/error.hpp"

namespace nodepart::logging {

class LogFile {
 public:
  static constexpr mode_t kDefaultMode = 0644;

  // Opens `path` for appending, creating it with `mode` when it does not exist. When it cannot
  // be opened, returns nothing and sets `err` to an error naming the path and the reason, e.g.
  //     cannot open log file "/var/log/app.log": Permission denied
  [[nodiscard]] static std::optional<LogFile> Open(std::string path,
                                                   std::optional<errors::Error>& err,
                                                   mode_t mode = kDefaultMode);

  LogFile(LogFile&& other) noexcept;
  LogFile& operator=(LogFile&& other) noexcept;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Opens the path again (created with the same mode) and writes there from now on; on failure,
  // an error as Open's, and the file in use stays.
  [[nodiscard]] std::optional<errors::Error> Reopen() const;

  [[nodiscard]] int fd() const noexcept { return fd_; }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  LogFile(std::string path, mode_t mode, int fd) noexcept
      : path_(std::move(path)), mode_(mode), fd_(fd) {}

  std::string path_;
  mode_t mode_;
  int fd_;
};

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_LOG_FILE_HPP_
