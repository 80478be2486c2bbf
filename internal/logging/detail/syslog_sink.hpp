// SPDX-License-Identifier: MIT
// Delivery of records to syslog: each record as one RFC 5424 message (syslog_message.hpp), one
// datagram on a local socket or UDP, or an octet-counted frame on TCP (RFC 6587: the message's
// length in decimal, a space, the message). Part of the logger's implementation, not of its API;
// syslog.hpp says what callers may rely on.
//
// Time: each record's send waits at most SyslogSetup::sendTimeoutMs for its socket (SO_SNDTIMEO
// on a datagram socket, one deadline for a whole frame on the non-blocking stream); what becomes
// of a record that runs out of it is the converting sink's (converting_sink.hpp), as is every
// record's way to the fallback. A frame cut short by its deadline takes its connection with it, so
// that the next frame starts on a fresh connection rather than inside the fragment. Before each
// frame the connection is looked at (a poll that does not wait): one the collector closed is made
// again, so the record is not written into it and lost; one it reset is reported, as records sent
// on it before may not have arrived. A connection is made without blocking and may outlast a
// record: one not made within SyslogSetup::connectTimeoutMs counts as a send that ran out of time,
// and while the collector is stalled, records only look whether the connection being made is there
// yet, so that a collector whose host does not answer costs no wait a record either.
//
// Threads: Write may be called from any number of threads at once. A datagram socket never
// changes and each record is one sendmsg; the TCP connection, and its reconnection after a
// failure, is held under a mutex for the length of a record's frame, so that frames never
// interleave (a stream socket may take a large write in pieces, between which another thread's
// write could land). A thread may wait for the mutex while another's frame is sent, which is
// bounded in time as its own is.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_SYSLOG_SINK_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_SYSLOG_SINK_HPP_

#include <sys/socket.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "../buffer.hpp"
#include "../time_format.hpp"
#include "converting_sink.hpp"

namespace nodepart::logging::detail {

// How a SyslogSink reaches its receiver.
enum class SyslogDelivery : std::uint8_t {
  kAddressedDatagram,  // an unconnected datagram socket, each message sent to the address
  kDatagram,           // a connected datagram socket
  kStream,             // a connected stream socket, frames counted
};

// What a SyslogSink is made of: the socket (its own from then on), the receiver's address, and
// the header's fields, each already valid for RFC 5424.
struct SyslogSetup {
  SyslogDelivery delivery;
  int socket;
  sockaddr_storage address;
  socklen_t addressLength;
  int connectTimeoutMs;  // for reconnecting a stream
  int sendTimeoutMs;     // for each record's send
  int facility;
  std::string hostname;
  std::string appName;
  std::string structuredDataId;
  int fallback;
};

class SyslogSink final : public ConvertingSink {
 public:
  // Records' times are written in `time`.
  SyslogSink(SyslogSetup setup, TimeFormat time) noexcept;
  SyslogSink(const SyslogSink&) = delete;
  SyslogSink& operator=(const SyslogSink&) = delete;
  ~SyslogSink();

 private:
  [[nodiscard]] bool Convert(Buffer& out, std::string_view line) const noexcept override;
  [[nodiscard]] int Send(const char* message, std::size_t size, int waitMs) const noexcept override;
  [[nodiscard]] int SendFrame(const char* message, std::size_t size, int waitMs) const noexcept;
  // Closes the stream's connection, for the next record to make another; under `stream_`.
  void Drop() const noexcept;
  [[nodiscard]] const sockaddr* address() const noexcept {
    return reinterpret_cast<const sockaddr*>(&setup_.address);
  }

  SyslogSetup setup_;
  // The stream's connection: setup_.socket, or another after a reconnection, or none (-1)
  // after one failed; changed and used under `stream_`. A datagram socket is setup_.socket.
  mutable std::mutex stream_;
  mutable int connection_;
  // Whether connection_ is still being made, and since when (MonotonicMs).
  mutable bool connecting_ = false;
  mutable std::int64_t connectingSinceMs_ = 0;
};

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_SYSLOG_SINK_HPP_
