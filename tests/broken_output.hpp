// SPDX-License-Identifier: MIT
// Test support: ways to break a standard stream of a child process before it runs, for the
// tests of what a program does when its output cannot be written. Each is called in the child
// (after fork, before exec) and exits with status 120 when it cannot set the fault up.
#ifndef NODEPART_TESTS_BROKEN_OUTPUT_HPP_
#define NODEPART_TESTS_BROKEN_OUTPUT_HPP_

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace nodepart::testing {

// `fd` opened on `path` with `flags` (/dev/full for writes that fail, a read-only descriptor).
inline void PutOn(int fd, const char* path, int flags) {
  const int opened = open(path, flags);
  if (opened < 0) _exit(120);
  dup2(opened, fd);
  close(opened);
}

// `fd` on a pipe whose reader is gone, with SIGPIPE at its default, as a shell leaves it.
inline void PutOnPipeWithoutReader(int fd) {
  signal(SIGPIPE, SIG_DFL);
  int fds[2];
  if (pipe(fds) != 0) _exit(120);
  close(fds[0]);
  dup2(fds[1], fd);
  close(fds[1]);
}

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_BROKEN_OUTPUT_HPP_
