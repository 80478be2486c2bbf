// SPDX-License-Identifier: MIT
// The configuration readers' tables of cases, one harness for them all: a case's files are
// written to a fresh directory and its reader's file is read from there with the case's limit
// and, when it is the case's only file, from its text too. Both readings must agree (text,
// cause, output), a failure must leave the output as it was, and the error's text or the output
// shown must be the case's, with the directory's paths taken out. Test support; one thread.
#ifndef NODEPART_TESTS_CONFIG_READER_CASES_HPP_
#define NODEPART_TESTS_CONFIG_READER_CASES_HPP_

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include <nodepart/errors/error.hpp>
#include <nodepart/nodesets/nodesets.hpp>

#include "temp_dir.hpp"

namespace nodepart::testing {

using Files = std::map<std::string, std::string>;

struct ReadCase {
  const char* name;
  Files files;           // the file read and what it includes
  std::string expected;  // the output shown, or the error's text
  std::uint64_t limit = nodesets::kDefaultLimit;
};

inline void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// The case's name as the test's name.
inline std::string ReadCaseName(const ::testing::TestParamInfo<ReadCase>& info) {
  return info.param.name;
}

// A test of a table of ReadCases, `show` showing an output as one line, as the cases write it.
// `Reader` holds, all static:
//   Output                                   what the reader reads into (equality-comparable)
//   kFile                                    the case's file it reads
//   Earlier()                                an output as it stands before a read
//   kRead(path, out, options)                the reading of a file
//   kReadText(text, path, out, options)      the reading of a text as the file `path`
//   KeepWhatWasRead(out, path)               after a reading into Earlier() that did not fail,
//                                            checks what it kept of it and leaves in `out` only
//                                            what the reading gave
template <class Reader, auto show>
class ReadCaseTest : public ::testing::TestWithParam<ReadCase> {
 protected:
  using Output = typename Reader::Output;

  // Reads the case as said above; the file's reading stays in path_, options_, err_ and read_
  // (what it gave) for the test's own checks. Call it under ASSERT_NO_FATAL_FAILURE.
  void ReadTheCase() {
    const ReadCase& c = GetParam();
    for (const auto& [name, contents] : c.files) dir_.Write(name, contents);
    const std::string dir = dir_.path().string();
    path_ = (dir_.path() / Reader::kFile).string();
    options_ = nodesets::ParseOptions{c.limit};

    const Output earlier = Reader::Earlier();
    read_ = earlier;
    err_ = Reader::kRead(path_, read_, options_);
    if (err_) {
      EXPECT_EQ(Relative(std::string(err_->text()), dir), c.expected);
      EXPECT_EQ(read_, earlier);
    } else {
      ASSERT_NO_FATAL_FAILURE(Reader::KeepWhatWasRead(read_, path_));
      EXPECT_EQ(Relative(show(read_), dir), c.expected);
    }

    if (c.files.size() != 1) return;
    Output fromText = earlier;
    const std::optional<errors::Error> textErr =
        Reader::kReadText(c.files.at(Reader::kFile), path_, fromText, options_);
    ASSERT_EQ(textErr.has_value(), err_.has_value());
    if (err_) {
      EXPECT_EQ(textErr->text(), err_->text());
      EXPECT_EQ(textErr->cause(), err_->cause()) << err_->text();
      EXPECT_EQ(fromText, earlier);
    } else {
      ASSERT_NO_FATAL_FAILURE(Reader::KeepWhatWasRead(fromText, path_));
      EXPECT_EQ(fromText, read_);
    }
  }

  TempDir dir_;
  std::string path_;
  nodesets::ParseOptions options_;
  std::optional<errors::Error> err_;
  Output read_{};
};

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_CONFIG_READER_CASES_HPP_
