// SPDX-License-Identifier: MIT
// Delivery of records to the journal: each record as one datagram of its entry
// (journal_entry.hpp) to the journal's socket, or, when the entry is too big for a datagram, as a
// sealed memfd holding it, passed with SCM_RIGHTS in an empty datagram, as the journal's native
// protocol has it. Part of the logger's implementation, not of its API; journal.hpp says what
// callers may rely on.
//
// Time: each send waits at most the limit it is made with (SO_SNDTIMEO), for a journal that does
// not read; one that runs out of it sends its record to the fallback, and the journal counts as
// stalled (Stall) until a record goes through.
//
// Threads: Write may be called from any number of threads at once: each record is one sendmsg
// of its own on a socket that never changes.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_JOURNAL_SINK_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_JOURNAL_SINK_HPP_

#include <sys/socket.h>
#include <sys/un.h>

#include <string_view>

#include "destination.hpp"
#include "fd_writer.hpp"
#include "socket_delivery.hpp"

namespace nodepart::logging::detail {

class JournalSink final : public Sink {
 public:
  // A socket for the journal at `path`, asking for a send buffer of `sendBuffer` bytes, whose
  // sends wait at most `sendTimeoutMs`; none (every record to `fallback`) when nothing listens
  // there. errno is left as it was.
  JournalSink(std::string_view path, int sendBuffer, int sendTimeoutMs, int fallback) noexcept;
  JournalSink(const JournalSink&) = delete;
  JournalSink& operator=(const JournalSink&) = delete;
  ~JournalSink();

  void Write(std::string_view line) const noexcept override;

  [[nodiscard]] bool connected() const noexcept { return socket_ >= 0; }

 private:
  // Sends one entry: 0, or the errno of the failure.
  [[nodiscard]] int Send(const char* entry, std::size_t size) const noexcept;
  [[nodiscard]] int SendMemfd(const char* entry, std::size_t size, int flags) const noexcept;

  int socket_ = -1;
  sockaddr_un address_{};
  socklen_t addressLength_ = 0;
  // Whether the journal keeps records waiting past the send's limit.
  mutable Stall stall_;
  // Standard error or the caller's stand-in: records when there is no journal, and the
  // diagnostics of lost ones.
  FdWriter fallback_;
};

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_JOURNAL_SINK_HPP_
