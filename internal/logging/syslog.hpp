// SPDX-License-Identifier: MIT
// Records to syslog as RFC 5424 messages, with every field kept as structured data, on the socket
// of the caller's choice: the local /dev/log (a Unix datagram socket), or a collector over UDP
// or TCP.
//     std::optional<logging::Syslog> syslog;
//     if (const auto err = logging::Syslog::Open({.transport = logging::SyslogTransport::kTcp,
//                                                  .address = "127.0.0.1:6514"}, syslog)) {
//       ... err->text() says what was refused and why ...
//     }
//     const logging::Logger log = syslog->Logger(logging::Level::kInfo);
//     log.Warn().Str("job", "42").Value("nodes", 12).Msg("slow");
// sends
//     <12>1 2026-12-21T08:00:00Z node7 partd 4242 - [fields@32473 job="42" nodes="12"] slow
// PRI is the facility times 8 plus the level's severity (trace and debug 7, info 6, warn 4, error
// 3, fatal 2, panic 0); then the version 1, the record's time (its fraction cut to six digits),
// the host's name, the application's name, the process id, the message id "-", one
// structured-data element holding each field of the record ("-" when it has none), and the
// message (after a UTF-8 byte-order mark when it is not ASCII; left out when empty).
//
// Structured data: the element's SD-ID is SyslogOptions::structuredDataId, by default
// fields@32473, the enterprise number RFC 5612 sets aside for examples: a site with an enterprise
// number of its own should give it. Each field is a parameter: its name the record's key with
// every byte RFC 5424 refuses in a name (a space, '=', ']', '"', control and non-ASCII bytes) an
// underscore, cut to 32 bytes ("_" for the empty key); its value a string field's text or any
// other value's JSON text, with '"', '\' and ']' escaped by a backslash.
//
// Delivery: one message a record. On a datagram socket (kUnix, kUdp) each message is one datagram,
// sent whole or not at all; over TCP (kTcp) each is one frame counted as RFC 6587 has it (its
// length in decimal, a space, the message), written under a lock so that frames from threads
// never interleave; a connection that breaks is made again, once, for the record that found it
// broken. Before each frame the connection is looked at without waiting: one the collector has
// closed is made again, so that the record is not written into it and lost; one it has reset is
// made again too, and one diagnostic line says that the records sent just before may not have
// arrived ("nodepart: log record lost: syslog collector reset the connection: …"). Sends use
// MSG_NOSIGNAL, so nothing raises SIGPIPE. When nobody listens any more (the local socket is gone,
// or the collector refuses: ENOENT, ECONNREFUSED) the record is written as its JSON line to the
// fallback descriptor, standard error unless told otherwise; a record lost for any other reason (a
// datagram too big: EMSGSIZE) is reported there by one diagnostic line ("nodepart: log record
// lost: syslog send failed: …"). While there is no TCP connection, each record begins one, or
// looks at the one being made; a connection not made within SyslogOptions::connectTimeoutMs
// counts as a send that ran out of time (below).
//
// Time: a record waits at most SyslogOptions::sendTimeoutMs (1 s unless told) for its socket to
// take it (on TCP, after the frame another thread may be sending, itself bounded so). A record
// that runs out of time
// goes to the fallback as its JSON line, after one note ("nodepart: syslog took no record within
// 1000 ms: records go here until it takes one again"), and syslog counts as stalled: the records
// after it are offered without waiting, each sent if the socket takes it at once and written to
// the fallback if not, until one goes through, which ends the stall (a later stall gets its note
// again). So a collector that stops reading costs a logging thread one wait, not one a record. A
// TCP frame cut short by its deadline takes the connection with it (the collector gets a
// truncated frame, then the end of the stream), and the next record connects again, so that no
// fragment runs into the next frame. A record whose message fits in 4 KiB allocates nothing.
//
// Lifetime: a Syslog owns its socket and is neither copied nor moved; the loggers it makes, and
// their children, write through it, so it must outlive them. Threads: any number of threads may
// use it and its loggers at once.
#ifndef NODEPART_INTERNAL_LOGGING_SYSLOG_HPP_
#define NODEPART_INTERNAL_LOGGING_SYSLOG_HPP_

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "../errors/error.hpp"
#include "detail/syslog_sink.hpp"
#include "level.hpp"
#include "logger.hpp"
#include "time_format.hpp"

namespace nodepart::logging {

enum class SyslogTransport : std::uint8_t {
  kUnix,  // a local datagram socket: address is its path
  kUdp,   // address is "IPv4:port" or "[IPv6]:port", numeric
  kTcp,   // the same, over TCP
};

// The local syslog socket.
inline constexpr std::string_view kDevLog = "/dev/log";

// The facilities of RFC 5424 that daemons use most; any number from 0 to 23 is taken.
inline constexpr int kFacilityUser = 1;
inline constexpr int kFacilityDaemon = 3;
inline constexpr int kFacilityLocal0 = 16;

struct SyslogOptions {
  SyslogTransport transport = SyslogTransport::kUnix;
  std::string_view address = kDevLog;
  int facility = kFacilityUser;
  std::string_view appName = {};   // empty: the program's name (program_invocation_short_name)
  std::string_view hostname = {};  // empty: the machine's (gethostname)
  std::string_view structuredDataId = "fields@32473";
  TimeFormat time = {};
  int connectTimeoutMs = 1000;  // for each TCP connection
  int sendTimeoutMs = 1000;     // for each record's send; 0 or less: no wait at all
  int fallback = 2;             // where records go when nobody listens
};

// The causes of the errors Open returns: options it refuses (a facility outside 0 to 23, an
// SD-ID that is not an RFC 5424 SD-NAME), an address it cannot read, and a receiver it cannot
// reach (nothing that takes datagrams at the path: no file, a file that is no socket or one nobody
// holds, a stream socket; a TCP connection refused or timed out; the errno's description ends
// the text).
inline constexpr errors::Sentinel ErrSyslogOptions{"bad syslog options"};
inline constexpr errors::Sentinel ErrSyslogAddress{"bad syslog address"};
inline constexpr errors::Sentinel ErrSyslogConnect{"cannot reach syslog"};

class Syslog {
  struct Key {
    explicit Key() = default;
  };

 public:
  // Opens the socket `options` names and sets `out` to a Syslog on it; on failure leaves `out`
  // alone and returns an error, e.g.
  //     cannot reach syslog "127.0.0.1:6514": Connection refused   (ErrSyslogConnect)
  //     bad syslog address "localhost:514": want IPv4:port or [IPv6]:port (ErrSyslogAddress)
  //     bad syslog options: facility 24 outside 0 to 23             (ErrSyslogOptions)
  [[nodiscard]] static std::optional<errors::Error> Open(const SyslogOptions& options,
                                                         std::optional<Syslog>& out);

  // What Open makes, in place.
  Syslog(Key /*unused*/, detail::SyslogSetup setup, TimeFormat time) noexcept
      : sink_(std::move(setup), time) {}
  Syslog(const Syslog&) = delete;
  Syslog& operator=(const Syslog&) = delete;
  ~Syslog() = default;

  // A logger that sends its records at `minimum` or above to syslog. It is the top of its line:
  // it keeps the level its children read (context.hpp), so keep it in a name while they live.
  [[nodiscard]] logging::Logger Logger(Level minimum = Level::kTrace) const noexcept {
    return sink_.Logger(minimum);
  }

 private:
  detail::SyslogSink sink_;
};

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_SYSLOG_HPP_
