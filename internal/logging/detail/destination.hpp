// SPDX-License-Identifier: MIT
// Where a logger's records go: the descriptor and its delivery state (fd_writer.hpp), or a Sink
// that takes the finished lines in its place (the journal's and syslog's, journal.hpp and
// syslog.hpp), the time cache and the precision the records' times are written to (clock.hpp),
// and, for a logger made with a LogFile, the handle that keeps that file open. Part of the
// logger's implementation, not of its API.
//
// A Destination is owned once, by the logger at the top of a line (logger.hpp), or by a child
// given a descriptor of its own (context.hpp); the global logger's is a constant-initialized
// object of logger.cpp. Every child that shares it holds a pointer only, so the owner must
// outlive them. It is neither copied nor moved: loggers point at it.
//
// Threads: any number of threads may write through one Destination at once; its state is the
// writer's and the cache's atomics.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_DESTINATION_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_DESTINATION_HPP_

#include <cstddef>
#include <ctime>
#include <memory>
#include <string_view>

#include "../log_file.hpp"
#include "../time_format.hpp"
#include "clock.hpp"
#include "fd_writer.hpp"

namespace nodepart::logging::detail {

// What takes a destination's finished lines in place of a descriptor: each line is a whole record
// as Record::Finish returns it (empty for a record whose memory could not be had), handed over
// once. Write may be called from any number of threads at once; it never throws, and leaves errno
// as it found it. The owner of a Sink keeps it alive for as long as a destination refers to it.
class Sink {
 public:
  virtual void Write(std::string_view line) const noexcept = 0;

 protected:
  constexpr Sink() noexcept = default;
  Sink(const Sink&) = default;
  Sink& operator=(const Sink&) = default;
  ~Sink() = default;
};

class Destination {
 public:
  // Writes to `fd`, which it never closes, through `write` (nullptr: writev itself).
  constexpr Destination(int fd, TimeFormat time, FdWriter::WriteFunction write = nullptr) noexcept
      : out_(fd, write), time_(time.zone), precision_(time.precision) {}
  // Writes to `file`, and keeps it open for as long as the destination lives.
  Destination(const LogFile& file, TimeFormat time) noexcept;
  // Hands every line to `sink`, which must outlive the destination; fd() is then -1.
  constexpr Destination(const Sink& sink, TimeFormat time) noexcept
      : out_(-1, nullptr), sink_(&sink), time_(time.zone), precision_(time.precision) {}
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;
  ~Destination() = default;

  // A destination of its own for a logger, on `fd` or on `file`; nothing when its memory cannot
  // be had, which is then reported as a lost record on the descriptor. errno is left as it was.
  [[nodiscard]] static std::unique_ptr<const Destination> Make(int fd, TimeFormat time) noexcept;
  [[nodiscard]] static std::unique_ptr<const Destination> Make(const LogFile& file,
                                                               TimeFormat time) noexcept;

  // Hands a finished line to the descriptor (FdWriter::Write), or to the sink.
  void Write(std::string_view line) const noexcept {
    if (sink_ != nullptr) {
      sink_->Write(line);
      return;
    }
    out_.Write(line);
  }

  // Writes `now` in the destination's time format to `out` (kMaxTimeLength bytes, all of which
  // may be written) and returns its length. To the second, the common case, the cache is read
  // inline (TimeCache::FormatInline has the measure).
  [[gnu::always_inline]] std::size_t FormatTime(const timespec& now, char* out) const noexcept {
    return precision_ == Precision::kSeconds ? time_.FormatInline(now.tv_sec, out)
                                             : FormatPrecise(time_, precision_, now, out);
  }

  [[nodiscard]] int fd() const noexcept { return out_.fd(); }
  [[nodiscard]] TimeFormat time() const noexcept { return {time_.zone(), precision_}; }

 private:
  FdWriter out_;
  const Sink* sink_ = nullptr;  // none: the descriptor
  TimeCache time_;
  Precision precision_;
  // The file the destination was made with, held open while it lives; none for a descriptor of
  // the caller's.
  LogFile file_;
};

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_DESTINATION_HPP_
