// SPDX-License-Identifier: MIT
// The caller: CallSite's base name and line, and "caller" in the records of a logger that asks
// for it.
#include "call_site.hpp"

#include <gtest/gtest.h>

#include <string>

#include "logger.hpp"
#include "mem_file.hpp"
#include "record_time.hpp"

namespace nodepart::logging {
namespace {

// Tests CallSite by itself, then through the records of loggers. The first two tests read name,
// line and plain() from sites given or defaulted. The last writes through a plain child, one made
// with Caller and a child of that one to a single MemFile, and compares the whole text with times
// masked. Expected lines come from __LINE__ + 1, so each such statement must stay directly above
// the call it stands for.
TEST(CallSiteTest, KeepsTheBaseNameAndTheLine) {
  struct Case {
    CallSite site;
    std::string_view file;
    std::uint32_t line;
    bool plain;
  };
  // For "dir/" the constructor's scan ends with size 4 and base 4: the name is empty and, with no
  // byte to look up, plain stays true.
  const Case cases[] = {
      {CallSite("internal/logging/logger.cpp", 42), "logger.cpp", 42, true},
      {CallSite("logger.cpp", 1), "logger.cpp", 1, true},
      {CallSite("/abs/x.cpp", 4294967295U), "x.cpp", 4294967295U, true},
      {CallSite("dir/", 7), "", 7, true},
      {CallSite("a/we\"ird\\.cpp", 9), "we\"ird\\.cpp", 9, false},
      {CallSite("a/tab\t.cpp", 9), "tab\t.cpp", 9, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.site.file(), c.file);
    EXPECT_EQ(c.site.line(), c.line) << c.file;
    EXPECT_EQ(c.site.plain(), c.plain) << c.file;
  }
}

// The default argument is the place of the call, not of the declaration.
CallSite Here(CallSite site = {}) { return site; }

TEST(CallSiteTest, DefaultIsTheCallersPlace) {
  const std::uint32_t line = __LINE__ + 1;
  const CallSite site = Here();
  EXPECT_EQ(site.file(), "call_site_test.cpp");
  EXPECT_EQ(site.line(), line);
  // The right side is the 1 given, the left this line's own number.
  EXPECT_NE(Here().line(), Here(CallSite("x", 1)).line());
}

TEST(CallerFieldTest, WrittenAfterTheFixedFieldsOnlyByALoggerThatAsks) {
  const testing::MemFile file;
  const Logger root(file.fd());
  const Logger plain = root.With().Str("k", "v").Logger();
  const Logger withCaller = plain.With().Caller().Value("n", 1).Logger();
  const Logger grandchild = withCaller.With().Str("g", "1").Logger();
  // Of the three records started with it below, the second is dropped, and the third reports that
  // as "dropped":1.
  Limiter everyOther = Limiter::EveryNth(2);
  const int first = __LINE__ + 1;
  withCaller.Info().Str("a", "b").Msg("m");
  plain.Info().Msg("no caller");
  const int second = __LINE__ + 1;
  grandchild.Warn().Msg("");
  // Cut to its base name, the site still holds a quote, so it is not plain and is written escaped.
  grandchild.Error(CallSite("src/we\"ird.cpp", 7)).Msg("given");
  grandchild.Info(everyOther).Msg("limited");
  grandchild.Info(everyOther).Msg("dropped");
  const int third = __LINE__ + 1;
  grandchild.Info(everyOther).Msg("limited");
  const std::string f = R"("caller":"call_site_test.cpp:)";
  // The first limited record starts three lines above the one that `third` names, hence third - 3:
  // keep that distance.
  EXPECT_EQ(
      testing::MaskRecordTimes(file.Contents()),
      R"({"level":"info","k":"v","n":1,)" + f + std::to_string(first) +
          R"(","a":"b","time":"…","message":"m"})"
          "\n"
          R"({"level":"info","k":"v","time":"…","message":"no caller"})"
          "\n"
          R"({"level":"warn","k":"v","n":1,"g":"1",)" +
          f + std::to_string(second) +
          R"(","time":"…"})"
          "\n"
          R"({"level":"error","k":"v","n":1,"g":"1","caller":"we\"ird.cpp:7","time":"…","message":"given"})"
          "\n"
          R"({"level":"info","k":"v","n":1,"g":"1",)" +
          f + std::to_string(third - 3) +
          R"(","time":"…","message":"limited"})"
          "\n"
          R"({"level":"info","k":"v","n":1,"g":"1",)" +
          f + std::to_string(third) +
          R"(","dropped":1,"time":"…","message":"limited"})"
          "\n");
}

}  // namespace
}  // namespace nodepart::logging
