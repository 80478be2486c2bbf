// SPDX-License-Identifier: MIT
// A sink that hands each record to its receiver in the receiver's own form (the journal's entry,
// syslog's message): what the journal's and syslog's sinks share. Part of the logger's
// implementation, not of its API; journal.hpp and syslog.hpp say what callers may rely on.
//
// Write takes a record's finished line, converts it (Convert), and sends it (Send) waiting at most
// the limit the sink is made with, or not at all while the receiver is stalled (Stall,
// socket_delivery.hpp). Each record the receiver cannot have goes to the fallback descriptor as
// its JSON line: when there is no receiver (Reaches), when the line is no record or its converted
// form's memory cannot be had, when nobody listens any more (NobodyListens), and after the
// stall's note when the send ran out of time; an empty line (a record whose memory could not be
// had) is reported lost there, and so is a record any other failure of Send lost ("WHAT send
// failed: …"). For a receiver that reads invalid UTF-8 back from byte escapes (the journal's,
// Receiver::keepsInvalidBytes), each line written to the fallback gets U+FFFD in their place, as
// a logger on that descriptor would have written it.
//
// Lifetime: the sink owns the Destination its loggers write through, which points at it, so it is
// neither copied nor moved and must outlive them. Threads: Write may be called from any number of
// threads at once, and so may the Convert and Send of every sink made on this one.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_CONVERTING_SINK_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_CONVERTING_SINK_HPP_

#include <cstddef>
#include <string_view>

#include "../buffer.hpp"
#include "../level.hpp"
#include "../logger.hpp"
#include "../time_format.hpp"
#include "destination.hpp"
#include "fd_writer.hpp"
#include "socket_delivery.hpp"

namespace nodepart::logging::detail {

class ConvertingSink : public Sink {
 public:
  // What sets one receiver apart in the shared body: the words the fallback's lines say of it,
  // and whether its loggers keep invalid UTF-8 as byte escapes.
  struct Receiver {
    std::string_view name;        // in the stall's note: "the journal took no record within…"
    std::string_view sendFailed;  // a lost record's cause: "journal send failed"
    bool keepsInvalidBytes;
  };

  ConvertingSink(const ConvertingSink&) = delete;
  ConvertingSink& operator=(const ConvertingSink&) = delete;

  void Write(std::string_view line) const noexcept final;

  // A logger that sends its records at `minimum` or above through the sink, the top of its line.
  [[nodiscard]] logging::Logger Logger(Level minimum) const noexcept {
    return logging::Logger(destination_, minimum, nullptr, receiver_.keepsInvalidBytes);
  }

 protected:
  // Records' times in `time`; each send waits at most `sendTimeoutMs`; `fallback` is the
  // descriptor, which the sink never closes.
  ConvertingSink(const Receiver& receiver, TimeFormat time, int sendTimeoutMs,
                 int fallback) noexcept
      : receiver_(receiver),
        stall_(sendTimeoutMs),
        fallback_(fallback, nullptr),
        destination_(*this, time) {}
  ~ConvertingSink() = default;

  // Appends the receiver's form of the record `line` (Record::Finish's) to `out`; false when
  // `line` is not a record.
  [[nodiscard]] virtual bool Convert(Buffer& out, std::string_view line) const noexcept = 0;
  // Sends the converted record, waiting at most `waitMs` for the receiver to take it (for 0 or
  // less, only what it takes at once): 0, EAGAIN when it did not take it in time, or the errno of
  // the failure.
  [[nodiscard]] virtual int Send(const char* data, std::size_t size, int waitMs) const noexcept = 0;
  // False when there is no receiver: every record then goes to the fallback.
  [[nodiscard]] virtual bool Reaches() const noexcept { return true; }

  // Standard error or the caller's stand-in, for the diagnostics a Send of its own writes.
  [[nodiscard]] const FdWriter& fallback() const noexcept { return fallback_; }

 private:
  // Writes `line` to the fallback as a logger on it would have written it.
  void ToFallback(std::string_view line) const noexcept;

  Receiver receiver_;
  // Whether the receiver keeps records waiting past the send's limit.
  mutable Stall stall_;
  FdWriter fallback_;
  Destination destination_;
};

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_CONVERTING_SINK_HPP_
