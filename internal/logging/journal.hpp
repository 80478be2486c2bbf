// SPDX-License-Identifier: MIT
// Records to the system journal (systemd-journald), in its native protocol, with every field kept
// as a journal field: PRIORITY (the level's syslog severity), each fixed and caller's field under
// its journal name, TIME and MESSAGE. A key's journal name is its ASCII letters in upper case and
// every other byte but a digit as '_', with FIELD_ in front when it would not begin with a letter
// or would pass for PRIORITY, MESSAGE or TIME. Values go as their bytes, whatever they hold.
//     const logging::Journal journal;  // /run/systemd/journal/socket
//     const logging::Logger log = journal.Logger(logging::Level::kInfo);
//     log.Warn().Str("job-id", "42").Value("nodes", 12).Msg("slow");  // JOB_ID=42, NODES=12, ...
// Delivery: one datagram a record (a sealed memfd for an entry too big for one), sent whole or
// not at all. With no journal, records go as JSON lines to JournalOptions::fallback; a send waits
// at most sendTimeoutMs, so a journal that stops reading costs one wait, not one a record. The
// whole contract: docs/logging.md.
// Lifetime: a Journal owns its socket and is neither copied nor moved; the loggers it makes, and
// their children, write through it, so it must outlive them. Threads: any number of threads may
// use it and its loggers at once.
#ifndef NODEPART_INTERNAL_LOGGING_JOURNAL_HPP_
#define NODEPART_INTERNAL_LOGGING_JOURNAL_HPP_

#include <string_view>

#include "detail/journal_sink.hpp"
#include "level.hpp"
#include "logger.hpp"
#include "time_format.hpp"

namespace nodepart::logging {

// Where journald listens for its native protocol.
inline constexpr std::string_view kJournalSocket = "/run/systemd/journal/socket";

struct JournalOptions {
  std::string_view path = kJournalSocket;  // the journal's socket
  TimeFormat time = {};                    // how the TIME field is written
  int sendBuffer = 8 << 20;                // SO_SNDBUF asked for; 0 leaves the system's
  int sendTimeoutMs = 1000;                // for each record's send; 0 or less: no wait at all
  int fallback = 2;                        // where records go when there is no journal
};

class Journal {
 public:
  explicit Journal(const JournalOptions& options = {}) noexcept
      : sink_(options.path, options.sendBuffer, options.sendTimeoutMs, options.fallback,
              options.time) {}
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal() = default;

  // False when there was no journal when it was made: every record goes to the fallback.
  [[nodiscard]] bool connected() const noexcept { return sink_.connected(); }

  // A logger that sends its records at `minimum` or above to the journal. It is the top of its
  // line: it keeps the level its children read (context.hpp), so keep it in a name while they live.
  [[nodiscard]] logging::Logger Logger(Level minimum = Level::kTrace) const noexcept {
    return sink_.Logger(minimum);
  }

 private:
  detail::JournalSink sink_;
};

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_JOURNAL_HPP_
