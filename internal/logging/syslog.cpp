// SPDX-License-Identifier: MIT
#include "syslog.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <nodepart/text/shown.hpp>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

#include "detail/socket_delivery.hpp"
#include "detail/syslog_message.hpp"

namespace nodepart::logging {
namespace {

using text::Quoted;

// The cause goes in twice: as the start of the text, for people to read, and as the Sentinel
// itself, which the error keeps.
errors::Error Refused(const errors::Sentinel& cause, std::string_view address,
                      std::string_view reason) {
  std::string text(cause.text());
  text.append(" ");
  text.append(Quoted(address));
  text.append(": ");
  text.append(reason);
  return {cause, std::move(text)};
}

errors::Error Unreachable(std::string_view address, int err) {
  // Null for a number the C library does not know, hence the fallback text.
  const char* const description = strerrordesc_np(err);
  return Refused(ErrSyslogConnect, address, description != nullptr ? description : "unknown error");
}

// A header field RFC 5424 takes: printable US-ASCII, at most `limit` bytes, "-" when empty; each
// other byte an underscore.
std::string HeaderField(std::string_view text, std::size_t limit) {
  std::string field(text.substr(0, limit));
  for (char& c : field) {
    // Bytes from 80 up are caught whether char is signed (negative, so below a space) or unsigned
    // (above '~'). The name "my app" becomes my_app.
    if (c <= ' ' || c > '~') c = '_';
  }
  return field.empty() ? "-" : field;
}

// Reads "IPv4:port" or "[IPv6]:port" into `address`.
bool ReadInetAddress(std::string_view text, sockaddr_storage& address, socklen_t& length) {
  // The last colon, since an IPv6 host has colons of its own: "[::1]:514" splits into "[::1]" and
  // "514".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  const std::string_view portText = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // from_chars stops at the first non-digit without an error, so the end is checked too: "514x" is
  // refused, as are an empty port, 0, 65536 and a number too large for unsigned.
  if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) {
    return false;
  }
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string hostText(host);
  address = {};
  // Without brackets the host is read as IPv4 only, so "::1:514" fails in inet_pton. A name such
  // as localhost fails too, as nothing here asks a resolver.
  if (!bracketed) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof v4;
    return inet_pton(AF_INET, hostText.c_str(), &v4.sin_addr) == 1;
  }
  auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(static_cast<std::uint16_t>(port));
  length = sizeof v6;
  return inet_pton(AF_INET6, hostText.c_str(), &v6.sin6_addr) == 1;
}

}  // namespace

std::optional<errors::Error> Syslog::Open(const SyslogOptions& options,
                                          std::optional<Syslog>& out) {
  if (options.facility < 0 || options.facility > 23) {
    return errors::Error(ErrSyslogOptions, std::string(ErrSyslogOptions.text()) + ": facility " +
                                               std::to_string(options.facility) +
                                               " outside 0 to 23");
  }
  if (!detail::IsSdName(options.structuredDataId)) {
    return errors::Error(
        ErrSyslogOptions,
        std::string(ErrSyslogOptions.text()) + ": SD-ID " + Quoted(options.structuredDataId) +
            " is not 1 to 32 printable ASCII bytes other than '=', ' ', ']', '\"'");
  }
  detail::SyslogSetup setup{};
  setup.connectTimeoutMs = options.connectTimeoutMs;
  setup.sendTimeoutMs = options.sendTimeoutMs;
  setup.facility = options.facility;
  setup.fallback = options.fallback;
  setup.structuredDataId = std::string(options.structuredDataId);
  const std::string_view address = options.address;
  if (options.transport == SyslogTransport::kUnix) {
    auto& local = reinterpret_cast<sockaddr_un&>(setup.address);
    if (address.empty() || address.size() >= sizeof local.sun_path) {
      return Refused(ErrSyslogAddress, address, "not a socket path (1 to 107 bytes)");
    }
    local.sun_family = AF_UNIX;
    std::memcpy(local.sun_path, address.data(), address.size());
    setup.addressLength =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() + 1);
    if (const int err =
            detail::ProbeDatagram(reinterpret_cast<const sockaddr*>(&local), setup.addressLength)) {
      return Unreachable(address, err);
    }
    setup.delivery = detail::SyslogDelivery::kAddressedDatagram;
    setup.socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (setup.socket < 0) return Unreachable(address, errno);
    detail::BoundSends(setup.socket, options.sendTimeoutMs);
  } else {
    if (!ReadInetAddress(address, setup.address, setup.addressLength)) {
      return Refused(ErrSyslogAddress, address, "want IPv4:port or [IPv6]:port");
    }
    const auto* const peer = reinterpret_cast<const sockaddr*>(&setup.address);
    if (options.transport == SyslogTransport::kTcp) {
      int err = 0;
      setup.delivery = detail::SyslogDelivery::kStream;
      setup.socket =
          detail::ConnectStream(peer, setup.addressLength, options.connectTimeoutMs, err);
      if (setup.socket < 0) return Unreachable(address, err);
    } else {
      setup.delivery = detail::SyslogDelivery::kDatagram;
      setup.socket = socket(peer->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (setup.socket < 0) return Unreachable(address, errno);
      detail::BoundSends(setup.socket, options.sendTimeoutMs);
      if (connect(setup.socket, peer, setup.addressLength) != 0) {
        const int err = errno;
        close(setup.socket);
        return Unreachable(address, err);
      }
    }
  }
  char host[256] = {};
  if (options.hostname.empty() && gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  setup.hostname =
      HeaderField(options.hostname.empty() ? std::string_view(host) : options.hostname, 255);
  setup.appName = HeaderField(
      options.appName.empty() ? std::string_view(program_invocation_short_name) : options.appName,
      48);
  out.emplace(Key{}, std::move(setup), options.time);
  return std::nullopt;
}

}  // namespace nodepart::logging
