// SPDX-License-Identifier: MIT
// Paths that a reader of whole files must refuse at once: a device that never ends, a FIFO with
// no writer, a directory, a file one byte past the most read (sparse, so it costs no disk), a
// symbolic link to /dev/zero. Test support; one thread.
#ifndef NODEPART_TESTS_HOSTILE_FILES_HPP_
#define NODEPART_TESTS_HOSTILE_FILES_HPP_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nodepart/text/files.hpp>

#include <string>

namespace nodepart::testing {

enum class Hostile { kDevZero, kFifo, kDirectory, kOneBytePastTheMost, kLinkToDevZero };
inline constexpr Hostile kEveryHostile[] = {Hostile::kDevZero, Hostile::kFifo, Hostile::kDirectory,
                                            Hostile::kOneBytePastTheMost, Hostile::kLinkToDevZero};

struct HostilePath {
  const char* name;
  std::string path;
  std::string cause;  // the end of the one line of the refusal, after "PATH: "
};

// Makes a file of `kind` named `name` in `dir` (an existing directory) and returns its path and
// the cause of its refusal; for kDevZero makes nothing and returns /dev/zero. `directoryCause` is
// the refusal of a directory, which differs between readers.
inline HostilePath MakeHostile(Hostile kind, const std::string& dir, const std::string& name,
                               const std::string& directoryCause) {
  const std::string path = dir + "/" + name;
  switch (kind) {
    case Hostile::kDevZero:
      return {"DevZero", "/dev/zero", "not a regular file (a character device)"};
    case Hostile::kFifo:
      if (mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path;
      return {"FifoWithoutWriter", path, "not a regular file (a FIFO)"};
    case Hostile::kDirectory:
      if (mkdir(path.c_str(), 0700) != 0) ADD_FAILURE() << "mkdir " << path;
      return {"Directory", path, directoryCause};
    case Hostile::kOneBytePastTheMost: {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ftruncate(fd, static_cast<off_t>(text::kMaxFileBytes + 1)) != 0) {
        ADD_FAILURE() << "cannot make " << path;
      }
      if (fd >= 0) close(fd);
      return {"OneBytePastTheMost", path, "larger than 256 MiB, the most read from one file"};
    }
    case Hostile::kLinkToDevZero:
      if (symlink("/dev/zero", path.c_str()) != 0) ADD_FAILURE() << "symlink " << path;
      return {"LinkToDevZero", path, "not a regular file (a character device)"};
  }
  return {};
}

// For RunOptions::prepare: the program is killed by SIGALRM if it runs past `seconds`, so that
// a reader that blocks fails its test instead of hanging it.
inline void KillAfter(unsigned seconds) { alarm(seconds); }

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_HOSTILE_FILES_HPP_
