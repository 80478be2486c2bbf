// SPDX-License-Identifier: MIT
// Records to syslog as RFC 5424 messages, with every field kept as structured data, on the local
// /dev/log (a Unix datagram socket) or to a collector over UDP or TCP (RFC 6587 octet counting).
//     std::optional<logging::Syslog> syslog;
//     if (const auto err = logging::Syslog::Open({.transport = logging::SyslogTransport::kTcp,
//                                                  .address = "127.0.0.1:6514"}, syslog)) { ... }
//     const logging::Logger log = syslog->Logger(logging::Level::kInfo);
//     log.Warn().Str("job", "42").Value("nodes", 12).Msg("slow");
// sends <12>1 2026-12-21T08:00:00Z node7 partd 4242 - [fields@32473 job="42" nodes="12"] slow
// Delivery: one datagram a record, or one TCP frame written under a lock, so records never
// interleave. When nobody listens, records go as JSON lines to SyslogOptions::fallback, which
// also reports a record lost otherwise; a send waits at most sendTimeoutMs, so a collector that
// stops reading costs one wait, not one a record. The whole contract: docs/logging.md.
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
