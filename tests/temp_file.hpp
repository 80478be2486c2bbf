// SPDX-License-Identifier: MIT
// A file in /tmp for one test: made with the contents given, read back whole, removed when the
// test ends. Test support; one thread.
#ifndef NODEPART_TESTS_TEMP_FILE_HPP_
#define NODEPART_TESTS_TEMP_FILE_HPP_

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "read_pipe.hpp"

namespace nodepart::testing {

struct TempFile {
  explicit TempFile(const std::string& contents = "") {
    char name[] = "/tmp/nodepart-test-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) ADD_FAILURE() << "mkstemp failed";
    close(fd);
    path = name;
    Replace(contents);
  }
  ~TempFile() { unlink(path.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  [[nodiscard]] std::string Read() const { return ReadPipe(open(path.c_str(), O_RDONLY)); }
  void Replace(const std::string& contents) const {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 ||
        write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
      ADD_FAILURE() << "cannot write " << path;
    }
    if (fd >= 0) close(fd);
  }

  std::string path;
};

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_TEMP_FILE_HPP_
