// SPDX-License-Identifier: MIT
#include "syslog_sink.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <utility>

#include "../buffer.hpp"
#include "socket_delivery.hpp"
#include "syslog_message.hpp"

namespace nodepart::logging::detail {
namespace {

// The failures after which a stream is connected again before the frame is sent once more.
bool Broken(int err) noexcept {
  return err == EPIPE || err == ECONNRESET || err == ENOTCONN || err == ECONNABORTED ||
         err == ETIMEDOUT || err == EBADF;
}

}  // namespace

SyslogSink::SyslogSink(SyslogSetup setup) noexcept
    : setup_(std::move(setup)), connection_(setup_.socket), fallback_(setup_.fallback, nullptr) {}

SyslogSink::~SyslogSink() {
  if (setup_.delivery == SyslogDelivery::kStream) {
    if (connection_ >= 0) close(connection_);
  } else if (setup_.socket >= 0) {
    close(setup_.socket);
  }
}

int SyslogSink::SendFrame(const char* message, std::size_t size) const noexcept {
  char length[24];
  char* const end = std::to_chars(length, length + sizeof length - 1, size).ptr;
  *end = ' ';
  const std::lock_guard<std::mutex> lock(stream_);
  int err = EPIPE;
  // One more try on a fresh connection when the one in use has broken.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (connection_ < 0) {
      connection_ = ConnectStream(address(), setup_.addressLength, setup_.connectTimeoutMs, err);
      if (connection_ < 0) return err;
    }
    iovec pieces[2] = {{length, static_cast<std::size_t>(end + 1 - length)},
                       {const_cast<char*>(message), size}};
    err = SendAll(connection_, pieces, 2);
    if (err == 0 || !Broken(err)) return err;
    close(connection_);
    connection_ = -1;
  }
  return err;
}

int SyslogSink::Send(const char* message, std::size_t size) const noexcept {
  const iovec piece{const_cast<char*>(message), size};
  switch (setup_.delivery) {
    case SyslogDelivery::kAddressedDatagram:
      return SendDatagram(setup_.socket, address(), setup_.addressLength, &piece, 1);
    case SyslogDelivery::kDatagram:
      return SendDatagram(setup_.socket, nullptr, 0, &piece, 1);
    case SyslogDelivery::kStream:
      return SendFrame(message, size);
  }
  return EINVAL;
}

void SyslogSink::Write(std::string_view line) const noexcept {
  if (line.empty()) {
    fallback_.Write(line);  // reports the record lost for want of memory
    return;
  }
  const int savedErrno = errno;
  Buffer message;
  const SyslogIdentity identity{setup_.facility, setup_.hostname, setup_.appName,
                                setup_.structuredDataId};
  if (!AppendSyslogMessage(message, line, identity, getpid()) || message.failed()) {
    fallback_.Write(line);  // not the logger's record, or no memory to convert it: kept as JSON
  } else if (const int err = Send(message.data(), message.size())) {
    if (NobodyListens(err)) {
      fallback_.Write(line);
    } else {
      ReportLost(fallback_, "syslog send failed", err);
    }
  }
  errno = savedErrno;
}

}  // namespace nodepart::logging::detail
