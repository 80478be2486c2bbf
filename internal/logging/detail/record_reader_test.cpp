// SPDX-License-Identifier: MIT
// A finished record read back into its level, fields, time and message, and JSON string contents
// decoded: what the journal and syslog destinations build on.
#include "record_reader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../logger.hpp"
#include "mem_file.hpp"

namespace nodepart::logging::detail {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

struct ReadCase {
  std::string line;
  std::optional<Level> level;
  Members fields;
  std::string time;
  std::string message;
};

TEST(RecordReaderTest, FindsLevelFieldsTimeAndMessage) {
  const ReadCase cases[] = {
      {"{\"level\":\"info\",\"time\":\"T\"}\n", Level::kInfo, {}, "T", ""},
      {R"({"level":"warn","a":"1","n":12,"time":"T","message":"m"})",
       Level::kWarn,
       {{"a", "\"1\""}, {"n", "12"}},
       "T",
       "m"},
      // The caller's own "time" and "message" are fields: the record's are at its end.
      {R"({"level":"info","time":"u","message":"um","time":"T"})",
       Level::kInfo,
       {{"time", "\"u\""}, {"message", "\"um\""}},
       "T",
       ""},
      {R"({"level":"info","message":"um","time":"T","message":"m"})",
       Level::kInfo,
       {{"message", "\"um\""}},
       "T",
       "m"},
      // Values whose strings hold the bytes that end members and values elsewhere.
      {R"({"level":"error","o":{"a":[1,{"b":"},]\""}],"c":null},"s":"a,\"b\":c}","time":"T"})",
       Level::kError,
       {{"o", R"({"a":[1,{"b":"},]\""}],"c":null})"}, {"s", R"("a,\"b\":c}")"}},
       "T",
       ""},
      {R"({"level":"debug","k\"ey":"v\\","time":"T","message":"a \"q\""})",
       Level::kDebug,
       {{R"(k\"ey)", R"("v\\")"}},
       "T",
       R"(a \"q\")"},
      // A level outside the enumeration is written with an empty name.
      {R"({"level":"","time":"T"})", std::nullopt, {}, "T", ""},
  };
  for (const ReadCase& c : cases) {
    RecordReader reader(c.line);
    ASSERT_TRUE(reader.valid()) << c.line;
    EXPECT_EQ(reader.level(), c.level) << c.line;
    Members fields;
    RecordMember member;
    while (reader.Next(member)) fields.emplace_back(member.key, member.value);
    EXPECT_EQ(fields, c.fields) << c.line;
    EXPECT_EQ(reader.time(), c.time) << c.line;
    EXPECT_EQ(reader.message(), c.message) << c.line;
  }
}

TEST(RecordReaderTest, RefusesWhatIsNoRecord) {
  const std::string cases[] = {
      "",
      "\n",
      "nodepart: log record lost: no memory\n",
      R"({"time":"T"})",
      R"({"lvl":"info","time":"T"})",
      R"({"level":1,"time":"T"})",
      R"({"level":"info"})",
      R"({"level":"info","message":"m"})",
      R"({"level":"info","time":"T","message":"m","x":"1"})",
      R"({"level":"info","time":1})",
      R"({"level":"info","time":"T","message":2})",
      R"({"level":"info","time":"T)",
      R"({"level":"info","time":"T"} )",
      R"({"level":"info","a":{"b":1,"time":"T"})",
      R"({"level":"info""a":"1","time":"T"})",
      R"({"level":"info","a","time":"T"})",
  };
  for (const std::string& line : cases) {
    EXPECT_FALSE(RecordReader(line).valid()) << line;
  }
}

TEST(RecordReaderTest, ReadsTheLoggersOwnRecords) {
  const testing::MemFile file;
  const Logger log(file.fd(), Level::kTrace, {Zone::kUtc, Precision::kMicroseconds});
  const Logger child = log.With().Str("c", "fixed").Logger();
  Record record = child.Error();
  record.Str("s", "a\"b\n").Value("v", std::vector<int>{1, 2}).Str("time", "mine");
  const std::string line(record.Finish("done\t"));
  RecordReader reader(line);
  ASSERT_TRUE(reader.valid()) << line;
  EXPECT_EQ(reader.level(), Level::kError);
  Members fields;
  RecordMember member;
  while (reader.Next(member)) fields.emplace_back(member.key, member.value);
  EXPECT_EQ(
      fields,
      (Members{{"c", "\"fixed\""}, {"s", R"("a\"b\n")"}, {"v", "[1,2]"}, {"time", "\"mine\""}}));
  EXPECT_EQ(reader.time().size(), std::string("2026-12-21T08:00:00.000000Z").size());
  EXPECT_EQ(reader.message(), R"(done\t)");
}

TEST(RecordReaderTest, UnescapesJsonStringContents) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {R"(a\"b\\c\/d)", "a\"b\\c/d"},
      {R"(\b\f\n\r\t)", "\b\f\n\r\t"},
      {R"(\u0000\u001f\u007f)", std::string("\0\x1f\x7f", 3)},
      {R"(\u00e9\u20AC)", "\u00e9\u20ac"},
      {R"(\ud83d\ude00)", "\U0001F600"},
      {R"(\ud83dx)", "\uFFFDx"},       // a lone high surrogate
      {R"(\ude00)", "\uFFFD"},         // a lone low surrogate
      {R"(\ud83d\u0041)", "\uFFFDA"},  // a high surrogate before no low one
      {R"(\x)", "\uFFFD"},             // no such escape
      {R"(\u12)", "\uFFFD12"},         // too short
      {R"(\u12g4)", "\uFFFD12g4"},     // not hex
      {"end\\", "end\uFFFD"},          // a backslash at the end
      {"caf\u00e9", "caf\u00e9"},      // UTF-8 copied
  };
  for (const auto& [escaped, decoded] : cases) {
    std::string out;
    AppendUnescaped(out, escaped);
    EXPECT_EQ(out, decoded) << escaped;
  }
}

}  // namespace
}  // namespace nodepart::logging::detail
