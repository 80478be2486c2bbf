// SPDX-License-Identifier: MIT
#include "syslog_sink.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <utility>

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

SyslogSink::SyslogSink(SyslogSetup setup, TimeFormat time) noexcept
    : ConvertingSink(
          {.name = "syslog", .sendFailed = "syslog send failed", .keepsInvalidBytes = false}, time,
          setup.sendTimeoutMs, setup.fallback),
      setup_(std::move(setup)),
      connection_(setup_.socket) {}

SyslogSink::~SyslogSink() {
  if (setup_.delivery == SyslogDelivery::kStream) {
    if (connection_ >= 0) close(connection_);
  } else if (setup_.socket >= 0) {
    close(setup_.socket);
  }
}

void SyslogSink::Drop() const noexcept {
  close(connection_);
  connection_ = -1;
  connecting_ = false;
}

int SyslogSink::SendFrame(const char* message, std::size_t size, int waitMs) const noexcept {
  char length[24];
  char* const end = std::to_chars(length, length + sizeof length - 1, size).ptr;
  *end = ' ';
  // Another thread's frame comes first; its own wait is bounded as this one's is.
  const std::lock_guard<std::mutex> lock(stream_);
  // A collector that has closed its end still lets a write through, and the write is lost: its
  // reset comes back only later. So the connection is looked at first.
  if (connection_ >= 0 && !connecting_) {
    const Peer peer = PeerOf(connection_);
    if (peer != Peer::kThere) Drop();
    if (peer == Peer::kReset) {
      fallback().Report(
          "syslog collector reset the connection: the records sent just before may "
          "not have arrived");
    }
  }
  int err = EPIPE;
  // One more try on a fresh connection when the one in use has broken.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (connection_ < 0) {
      connection_ = StartStream(address(), setup_.addressLength, err);
      if (connection_ < 0) return err;
      connecting_ = true;
      connectingSinceMs_ = MonotonicMs();
    }
    if (connecting_) {
      // A connection being made waits its limit in the normal course; while the collector is
      // stalled, records only look at how it stands, so that one slow to answer costs no wait.
      const auto waitedMs = static_cast<int>(MonotonicMs() - connectingSinceMs_);
      err = AwaitStream(connection_, waitMs > 0 ? setup_.connectTimeoutMs - waitedMs : 0);
      if (err == EINPROGRESS) {
        if (MonotonicMs() - connectingSinceMs_ >= setup_.connectTimeoutMs) Drop();
        return EAGAIN;
      }
      if (err != 0) {
        Drop();
        return err;
      }
      connecting_ = false;
    }
    iovec pieces[2] = {{length, static_cast<std::size_t>(end + 1 - length)},
                       {const_cast<char*>(message), size}};
    std::size_t sent = 0;
    err = SendAll(connection_, pieces, 2, waitMs, sent);
    if (err == 0) return 0;
    // A frame cut short would run into the next one: the connection goes with its fragment.
    if (err == EAGAIN) {
      if (sent > 0) Drop();
      return err;
    }
    if (!Broken(err)) return err;
    Drop();
  }
  return err;
}

bool SyslogSink::Convert(Buffer& out, std::string_view line) const noexcept {
  const SyslogIdentity identity{setup_.facility, setup_.hostname, setup_.appName,
                                setup_.structuredDataId};
  return AppendSyslogMessage(out, line, identity, getpid());
}

int SyslogSink::Send(const char* message, std::size_t size, int waitMs) const noexcept {
  const iovec piece{const_cast<char*>(message), size};
  // A socket stalled gets no wait: only what it takes at once.
  const int flags = waitMs > 0 ? 0 : MSG_DONTWAIT;
  switch (setup_.delivery) {
    case SyslogDelivery::kAddressedDatagram:
      return SendDatagram(setup_.socket, address(), setup_.addressLength, &piece, 1, flags);
    case SyslogDelivery::kDatagram:
      return SendDatagram(setup_.socket, nullptr, 0, &piece, 1, flags);
    case SyslogDelivery::kStream:
      return SendFrame(message, size, waitMs);
  }
  return EINVAL;
}

}  // namespace nodepart::logging::detail
