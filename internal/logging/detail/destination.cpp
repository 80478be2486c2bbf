// SPDX-License-Identifier: MIT
#include "destination.hpp"

#include <cerrno>
#include <new>

namespace nodepart::logging::detail {
namespace {

// A destination made from `arguments`, or, when its memory cannot be had, nothing, and the loss
// reported with a writer of the moment on `fd`: the one line a logger without a destination
// writes.
template <typename... Arguments>
std::unique_ptr<const Destination> MakeOn(int fd, const Arguments&... arguments) noexcept {
  const int savedErrno = errno;
  std::unique_ptr<const Destination> made;
  try {
    made = std::make_unique<const Destination>(arguments...);
  } catch (const std::bad_alloc&) {
    FdWriter(fd, nullptr).Report("no memory for the logger: every record of it is dropped");
  }
  errno = savedErrno;
  return made;
}

}  // namespace

Destination::Destination(const LogFile& file, TimeFormat time) noexcept
    : Destination(file.fd(), time) {
  file_ = file;
}

std::unique_ptr<const Destination> Destination::Make(int fd, TimeFormat time) noexcept {
  return MakeOn(fd, fd, time);
}

std::unique_ptr<const Destination> Destination::Make(const LogFile& file,
                                                     TimeFormat time) noexcept {
  return MakeOn(file.fd(), file, time);
}

}  // namespace nodepart::logging::detail
