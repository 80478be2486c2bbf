// SPDX-License-Identifier: MIT
#include "journal_sink.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "journal_entry.hpp"
#include "socket_delivery.hpp"

namespace nodepart::logging::detail {

JournalSink::JournalSink(std::string_view path, int sendBuffer, int sendTimeoutMs, int fallback,
                         TimeFormat time) noexcept
    : ConvertingSink(
          {.name = "the journal", .sendFailed = "journal send failed", .keepsInvalidBytes = true},
          time, sendTimeoutMs, fallback) {
  const int savedErrno = errno;
  if (path.empty() || path.size() >= sizeof address_.sun_path) return;
  address_.sun_family = AF_UNIX;
  std::memcpy(address_.sun_path, path.data(), path.size());
  addressLength_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  // Records are sent to the address each time, so that a journal that restarts is found again;
  // whether one listens now is learnt once, here.
  if (ProbeDatagram(reinterpret_cast<const sockaddr*>(&address_), addressLength_) != 0) {
    errno = savedErrno;
    return;
  }
  socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The kernel caps the buffer at net.core.wmem_max; what it grants bounds a datagram.
  if (socket_ >= 0 && sendBuffer > 0) {
    static_cast<void>(setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer));
  }
  if (socket_ >= 0) BoundSends(socket_, sendTimeoutMs);
  errno = savedErrno;
}

JournalSink::~JournalSink() {
  if (socket_ >= 0) close(socket_);
}

bool JournalSink::Convert(Buffer& out, std::string_view line) const noexcept {
  return AppendJournalEntry(out, line);
}

int JournalSink::Send(const char* entry, std::size_t size, int waitMs) const noexcept {
  const iovec piece{const_cast<char*>(entry), size};
  // A journal stalled gets no wait: only what it takes at once.
  const int flags = waitMs > 0 ? 0 : MSG_DONTWAIT;
  const int err = SendDatagram(socket_, reinterpret_cast<const sockaddr*>(&address_),
                               addressLength_, &piece, 1, flags);
  // Too big for one datagram: the entry goes in a memfd instead.
  if (err == EMSGSIZE || err == ENOBUFS) return SendMemfd(entry, size, flags);
  return err;
}

int JournalSink::SendMemfd(const char* entry, std::size_t size, int flags) const noexcept {
  const int memory = memfd_create("nodepart-journal", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (memory < 0) return errno;
  int err = 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = write(memory, entry + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      err = written < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  // The journal takes a memfd only once it can change no more.
  if (err == 0 &&
      fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    err = errno;
  }
  if (err == 0) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_un*>(&address_);
    message.msg_namelen = addressLength_;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* const header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &memory, sizeof memory);
    while (sendmsg(socket_, &message, MSG_NOSIGNAL | flags) < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
  }
  close(memory);
  return err;
}

}  // namespace nodepart::logging::detail
