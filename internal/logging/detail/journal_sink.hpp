// SPDX-License-Identifier: MIT
// Delivery of records to the journal: each record as one datagram of its entry
// (journal_entry.hpp) to the journal's socket, or, when the entry is too big for a datagram, as a
// sealed memfd holding it, passed with SCM_RIGHTS in an empty datagram, as the journal's native
// protocol has it. Part of the logger's implementation, not of its API; journal.hpp says what
// callers may rely on.
//
// Time: each send waits at most the limit it is made with (SO_SNDTIMEO), for a journal that does
// not read; what becomes of a record that runs out of it is the converting sink's
// (converting_sink.hpp), as is every record's way to the fallback.
//
// Threads: Write may be called from any number of threads at once: each record is one sendmsg
// of its own on a socket that never changes.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_JOURNAL_SINK_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_JOURNAL_SINK_HPP_

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <string_view>

#include "../buffer.hpp"
#include "../time_format.hpp"
#include "converting_sink.hpp"

namespace nodepart::logging::detail {

class JournalSink final : public ConvertingSink {
 public:
  // A socket for the journal at `path`, asking for a send buffer of `sendBuffer` bytes, whose
  // sends wait at most `sendTimeoutMs`; none (every record to `fallback`) when nothing listens
  // there. Records' times are written in `time`. errno is left as it was.
  JournalSink(std::string_view path, int sendBuffer, int sendTimeoutMs, int fallback,
              TimeFormat time) noexcept;
  JournalSink(const JournalSink&) = delete;
  JournalSink& operator=(const JournalSink&) = delete;
  ~JournalSink();

  [[nodiscard]] bool connected() const noexcept { return socket_ >= 0; }

 private:
  [[nodiscard]] bool Convert(Buffer& out, std::string_view line) const noexcept override;
  [[nodiscard]] int Send(const char* entry, std::size_t size, int waitMs) const noexcept override;
  [[nodiscard]] bool Reaches() const noexcept override { return connected(); }
  [[nodiscard]] int SendMemfd(const char* entry, std::size_t size, int flags) const noexcept;

  int socket_ = -1;
  sockaddr_un address_{};
  socklen_t addressLength_ = 0;
};

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_JOURNAL_SINK_HPP_
