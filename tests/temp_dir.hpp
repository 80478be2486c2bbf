// SPDX-License-Identifier: MIT
// A fresh directory in /tmp for one test, filled with the files given, removed with what it holds
// when the test ends. Test support; one thread.
#ifndef NODEPART_TESTS_TEMP_DIR_HPP_
#define NODEPART_TESTS_TEMP_DIR_HPP_

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace nodepart::testing {

// `text` with every occurrence of `dir` + "/" taken out, so that the paths of a directory's
// files read as the fixtures name them.
inline std::string Relative(std::string text, const std::string& dir) {
  const std::string prefix = dir + "/";
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
    text.erase(at, prefix.size());
  }
  return text;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nodepart-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    // A test may have taken its own write permission away.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // Writes `contents` to the file `name` of the directory (a relative path; its directories are
  // made) and returns the file's path.
  std::string Write(const std::string& name, const std::string& contents) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << contents;
    if (!out) ADD_FAILURE() << "cannot write " << file;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_TEMP_DIR_HPP_
