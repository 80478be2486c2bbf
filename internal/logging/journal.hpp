// SPDX-License-Identifier: MIT
// Records to the system journal (systemd-journald), in its native protocol, with every field kept
// as a journal field:
//     const logging::Journal journal;  // /run/systemd/journal/socket
//     const logging::Logger log = journal.Logger(logging::Level::kInfo);
//     log.Warn().Str("job-id", "42").Value("nodes", 12).Msg("slow");
// sends one datagram holding the entry
//     PRIORITY=4
//     JOB_ID=42
//     NODES=12
//     TIME=2026-12-21T08:00:00Z
//     MESSAGE=slow
// (`journalctl -o verbose` shows them). The fields: PRIORITY, the level's syslog severity (trace
// and debug 7, info 6, warn 4, error 3, fatal 2, panic 0); each fixed and caller's field under
// its journal name, a string field by its text, a structured value by its JSON text; TIME, the
// record's time as the logger writes it (journald stamps its own times besides); MESSAGE, the
// message, left out when it is empty. A value goes as its bytes: in the text form, which the
// journal reads up to its line feed and which carries any other byte (NUL, a carriage return,
// bytes that are not UTF-8, as RawJSON may hold), or, for a value that holds a line feed, in the
// protocol's binary-safe form (the name, a line feed, the length as 64-bit little-endian, the
// bytes, a line feed), so it arrives as it was. That holds for the bytes that are not UTF-8 in
// a string field, an error's text, the message, a fixed field of a child that writes here and a
// key (where each becomes an underscore, as any byte that is not a letter or a digit): a record
// for the journal keeps each as a byte escape, \udcXX, in its JSON line (json/escape.hpp), which
// the entry reads back as the byte. Every other line keeps U+FFFD, as a file logger writes it:
// the fallback's, Record::Finish's, and a child's on a descriptor of its own (Context::Output). A
// structured value is JSON text, whose strings keep U+FFFD; a RawJSON string's lone \udc80 to
// \udcff is read as that byte.
//
// Journal names: the journal takes names of uppercase letters, digits and underscores, at most 64
// bytes, beginning with a letter. A key becomes one by putting its ASCII letters in upper case
// and every byte other than a letter or a digit as an underscore ("job-id" JOB_ID, "rack.slot"
// RACK_SLOT, "é" FIELD___: two bytes); one that does not begin with a letter then gets "FIELD_"
// in front ("2fa" FIELD_2FA, "_pid" FIELD__PID: a client cannot set the journal's own fields,
// which begin with an underscore), and so does one that maps to a name the entry writes itself
// ("priority" FIELD_PRIORITY, "Message" FIELD_MESSAGE, "time" FIELD_TIME:
// detail::kJournalOwnNames), so that no field of a record can pass for its priority, its message or
// its time; the whole is cut to 64 bytes. Every other name is the caller's, those the journal reads
// a meaning into included: "syslog_identifier" is SYSLOG_IDENTIFIER, the usual way to set the
// entry's identifier, and "code_file", "errno", "unit" are CODE_FILE, ERRNO, UNIT. Keys that map to
// the same name give the entry that name more than once, which the journal keeps as values of one
// field.
//
// Delivery: one datagram a record, sent whole or not at all, so records never interleave, from
// any number of threads. An entry too big for a datagram (over the socket's send buffer, which is
// asked for at JournalOptions::sendBuffer and capped by net.core.wmem_max) is written to a memfd,
// sealed, and passed in an empty datagram, as the protocol has it. Sends use MSG_NOSIGNAL, so
// nothing raises SIGPIPE. When there is no journal (nothing that takes datagrams at the path when
// the Journal is made, found by connecting a socket of the moment there: no file, a file that is
// no socket or one nobody holds, a stream socket; or a send that finds nobody there any more:
// ENOENT, ECONNREFUSED), each record is written as its
// JSON line to the fallback descriptor, standard error unless told otherwise, as a Logger on that
// descriptor would write it. A record the journal refuses otherwise is lost, and one diagnostic
// line says so on the fallback ("nodepart: log record lost: journal send failed: …").
//
// Time: a record waits at most JournalOptions::sendTimeoutMs (1 s unless told) for the journal to
// take it: a journal that does not read fills its socket's queue (net.unix.max_dgram_qlen
// datagrams) or the send buffer, and a send would then wait for it. A record that runs out of
// time goes to the fallback as its JSON line, after one note ("nodepart: the journal took no
// record within 1000 ms: records go here until it takes one again"), and the journal counts as
// stalled: the records after it are offered without waiting, each sent if the socket takes it at
// once and written to the fallback if not, until one goes through, which ends the stall (a later
// stall gets its note again). So a journal that stops reading costs a logging thread one wait,
// not one a record. A record
// whose entry fits in 4 KiB allocates nothing; a larger entry grows on the heap, as a larger
// record does.
//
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
