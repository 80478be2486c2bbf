// SPDX-License-Identifier: MIT
#include "layout_json.hpp"

#include <gtest/gtest.h>

#include <nodepart/json/encoder.hpp>
#include <nodepart/text/files.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using nodepart::layouts::ParseLayoutJson;
using nodepart::layouts::PartitionEntry;
using Names = std::vector<std::string>;

struct Good {
  const char* name;
  std::string text;
  std::vector<PartitionEntry> entries;
};

void PrintTo(const Good& c, std::ostream* os) { *os << c.name; }

class LayoutJsonGood : public ::testing::TestWithParam<Good> {};

TEST_P(LayoutJsonGood, GivesTheEntriesInOrderWithTheirLines) {
  const Good& c = GetParam();
  std::vector<PartitionEntry> out{{"before", std::nullopt, {"x", 1}}};
  ASSERT_EQ(ParseLayoutJson(c.text, "l.json", out), std::nullopt);
  std::vector<PartitionEntry> expected{{"before", std::nullopt, {"x", 1}}};
  expected.insert(expected.end(), c.entries.begin(), c.entries.end());
  EXPECT_EQ(out, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutJsonGood,
    ::testing::Values(
        Good{"null is an empty manager", " null\n", {}}, Good{"an empty array", "[]", {}},
        Good{"absent, empty and full lists",
             R"([{"ID":"a","Members":null},{"ID":"b","Members":[]},)"
             "\n"
             R"({"Members":["n1","n2"],"ID":"c"}])",
             {{"a", std::nullopt, {"l.json", 1}},
              {"b", Names{}, {"l.json", 1}},
              {"c", Names{"n1", "n2"}, {"l.json", 2}}}},
        Good{"no Members key is an absent list",
             "[\n\n  {\"ID\":\"\"}\n]",
             {{"", std::nullopt, {"l.json", 3}}}},
        // Duplicates go to Load as they stand: the manager refuses them, not the reader.
        Good{"a duplicate ID and a node twice are kept for the manager",
             R"([{"ID":"a","Members":["n1","n1"]},{"ID":"a","Members":null}])",
             {{"a", Names{"n1", "n1"}, {"l.json", 1}}, {"a", std::nullopt, {"l.json", 1}}}},
        Good{"escapes and UTF-8",
             R"([{"ID":"\u00e9t\u00e9","Members":["n\"1","caf\u00e9"]}])",
             {{"\xc3\xa9t\xc3\xa9", Names{"n\"1", "caf\xc3\xa9"}, {"l.json", 1}}}}));

struct Bad {
  const char* name;
  std::string text;
  std::string error;  // the whole text
};

void PrintTo(const Bad& c, std::ostream* os) { *os << c.name; }

class LayoutJsonBad : public ::testing::TestWithParam<Bad> {};

TEST_P(LayoutJsonBad, NamesTheFileTheLineAndTheCauseAndAddsNothing) {
  const Bad& c = GetParam();
  std::vector<PartitionEntry> out{{"kept", std::nullopt, {"x", 1}}};
  const auto err = ParseLayoutJson(c.text, "l.json", out);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), c.error);
  EXPECT_EQ(out.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutJsonBad,
    ::testing::Values(
        Bad{"empty text", "",
            "l.json:1: syntax error while parsing value - unexpected end of input; expected '[', "
            "'{', or a literal"},
        Bad{"trailing garbage", "[]\n\n x",
            "l.json:3: syntax error while parsing value - invalid literal; last read: "
            "'[]<U+000A><U+000A> x'; expected end of input"},
        Bad{"a second value", "null null",
            "l.json:1: syntax error while parsing value - unexpected null literal; expected end "
            "of input"},
        Bad{"unterminated array", "[\n{\"ID\":\"a\"}",
            "l.json:2: syntax error while parsing array - unexpected end of input; expected ']'"},
        Bad{"not an array", "{}",
            "l.json:1: an object where a layout is null or an array of partitions"},
        Bad{"an entry that is a string", "[\n\"a\"]",
            "l.json:2: a string where a partition object was expected"},
        Bad{"no ID", "[{\"Members\":[]}\n]", "l.json:1: a partition without \"ID\""},
        Bad{"an ID that is a number", "[{\"ID\":\n 7}]", "l.json:2: the ID is not a string"},
        Bad{"an ID that is null", "[{\"ID\":null}]", "l.json:1: the ID is not a string"},
        Bad{"an ID that is an array", "[{\"ID\":[]}]", "l.json:1: the ID is not a string"},
        Bad{"a member that is a number", "[{\"ID\":\"a\",\"Members\":[\"n1\",\n2]}]",
            "l.json:2: a member is not a string: a number"},
        Bad{"a member that is null", "[{\"ID\":\"a\",\"Members\":[null]}]",
            "l.json:1: a member is not a string: null"},
        Bad{"a member that is an array", "[{\"ID\":\"a\",\"Members\":[[]]}]",
            "l.json:1: a member is not a string: an array"},
        Bad{"Members that is a string", "[{\"ID\":\"a\",\"Members\":\"n1\"}]",
            "l.json:1: \"Members\" is neither null nor an array"},
        Bad{"a key twice", "[{\"ID\":\"a\",\"ID\":\"b\"}]", "l.json:1: \"ID\" given twice"},
        Bad{"an unknown key", "[{\"ID\":\"a\",\"Name\":\"b\"}]",
            "l.json:1: unknown key \"Name\" (a partition has \"ID\" and \"Members\")"},
        Bad{"invalid UTF-8 in a member", "[{\"ID\":\"a\",\"Members\":[\"n\xff\"]}]",
            "l.json:1: syntax error while parsing value - invalid string: ill-formed UTF-8 "
            "byte; last read: '\"n\\xff'"}));  // the byte shown, not written

// Each error the reader makes carries its cause; a file that cannot be read keeps the reading's.
TEST(LayoutJson, ErrorsCarryTheirCause) {
  for (const std::string text : {"", "{}", R"([{"ID":7}])", R"([{"ID":"a","ID":"b"}])"}) {
    std::vector<PartitionEntry> out;
    const auto err = ParseLayoutJson(text, "l.json", out);
    ASSERT_TRUE(err.has_value()) << text;
    EXPECT_TRUE(err->HasCause(nodepart::layouts::ErrBadLayout)) << err->text();
  }
  std::vector<PartitionEntry> out;
  const auto err = nodepart::layouts::ReadLayoutJson("/dev/zero", out);
  ASSERT_TRUE(err.has_value());
  EXPECT_TRUE(err->HasCause(nodepart::text::ErrNotRegularFile)) << err->text();
  EXPECT_EQ(err->text(), "/dev/zero: not a regular file (a character device)");
}

// What export writes reads back to the same entries, and they encode to the same text.
TEST(LayoutJson, ReadsBackWhatTheEncoderWrites) {
  nodepart::partitions::IndexedManager<std::string> manager;
  ASSERT_EQ(manager.CreatePartition("p1", Names{"n1", "n2"}), std::nullopt);
  ASSERT_EQ(manager.CreatePartition("p2", std::nullopt), std::nullopt);
  ASSERT_EQ(manager.CreatePartition("p<3>", Names{}), std::nullopt);
  ASSERT_EQ(manager.AddNodeToPartition("p2", "caf\xc3\xa9\t"), std::nullopt);
  std::string text;
  ASSERT_EQ(nodepart::json::Append(text, manager.GetPartitions()), std::nullopt);
  std::vector<PartitionEntry> entries;
  ASSERT_EQ(ParseLayoutJson(text, "l.json", entries), std::nullopt);
  ASSERT_EQ(entries.size(), 3U);
  nodepart::partitions::IndexedManager<std::string> again;
  for (const PartitionEntry& e : entries) {
    ASSERT_EQ(again.CreatePartition(e.id, e.nodes), std::nullopt);
  }
  std::string back;
  ASSERT_EQ(nodepart::json::Append(back, again.GetPartitions()), std::nullopt);
  EXPECT_EQ(back, text);
}

}  // namespace
