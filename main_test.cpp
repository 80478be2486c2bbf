// SPDX-License-Identifier: MIT
#include "main.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <nodepart/groups/groups.hpp>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "read_pipe.hpp"

namespace nodepart::program {
namespace {

TEST(ToJSONTest, EscapesHtmlCharactersWhereThePlainEncodingCopiesThem) {
  const groups::Group group{"g<1>", {"a&b", "<"}};
  std::string plain;
  ASSERT_FALSE(json::Append(plain, group).has_value());
  EXPECT_EQ(plain, R"({"Name":"g<1>","Labels":["a&b","<"]})");
  EXPECT_EQ(ToJSON(group), R"({"Name":"g\u003c1\u003e","Labels":["a\u0026b","\u003c"]})");
  EXPECT_EQ(ToJSON(std::vector<std::string>{}), "[]");
}

TEST(ToJSONTest, GivesTheEmptyStringWhenTheEncoderFails) {
  EXPECT_EQ(ToJSON(std::vector<double>{1, std::numeric_limits<double>::infinity()}), "");
}

// Appended to a buffer, each text is a view of its own bytes there; a refused value adds
// nothing and gives an empty view.
TEST(ToJSONTest, AppendsToABufferAndViewsWhatItAppended) {
  logging::Buffer text;
  const std::string_view first = ToJSON(text, std::vector<std::string>{"a<b"});
  const std::string_view refused =
      ToJSON(text, std::vector<double>{std::numeric_limits<double>::quiet_NaN()});
  const std::string_view second = ToJSON(text, groups::Group{"g", {}});
  EXPECT_EQ(first, R"(["a\u003cb"])");
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(second, R"({"Name":"g","Labels":[]})");
  EXPECT_EQ(first.data(), text.data());
  EXPECT_EQ(second.data(), text.data() + first.size());
  EXPECT_EQ(text.size(), first.size() + second.size());
}

// What Value(key, ToJSON(values)) writes for the field: the list's text, encoded as a string.
std::string EncodedTwice(const std::vector<std::string>& values) {
  std::string field;
  EXPECT_FALSE(json::Append(field, ToJSON(values)).has_value());
  return field;
}

// QuotedJSON writes the field Value would, for lists that need no escaping (one pass) and for
// lists with a string that does, in either encoding (encoded twice): quotes, backslashes, HTML
// characters, control bytes, 0x7F, multibyte and line-separator sequences, an invalid byte.
TEST(QuotedJSONTest, WritesTheFieldThatValueWritesForTheListsText) {
  const std::vector<std::vector<std::string>> lists = {
      {},
      {""},
      {"nid0001"},
      {"nid0001", "nid0002"},
      {"test1", "", "a longer partition name than any inline copy"},
      {"a\"b"},
      {"back\\slash", "plain"},
      {"plain", "<b>"},
      {"a&b"},
      {"tab\there", "nl\n"},
      {std::string("nul\0byte", 8)},
      {"del\x7f"},
      {"caf\xc3\xa9"},
      {"line\xe2\x80\xa8sep"},
      {"bad\xff", "nid0001"},
  };
  for (const std::vector<std::string>& list : lists) {
    logging::Buffer text;
    text.append("head", 4);
    const std::string_view field = QuotedJSON(text, list);
    EXPECT_EQ(field, EncodedTwice(list)) << ::testing::PrintToString(list);
    EXPECT_EQ(field.data(), text.data() + 4);
    EXPECT_EQ(text.size(), 4 + field.size());
  }
}

// A resolution's Found, the program's case, gives the same field as the list of its copies.
TEST(QuotedJSONTest, WritesAFoundAsTheListOfItsValues) {
  partitions::Manager<std::string> pm;
  ASSERT_FALSE(pm.CreatePartition("p\"1", std::vector<std::string>{"nid0001", "n<2"}).has_value());
  for (const groups::Group& group :
       {groups::Group{"g", {"nid0001"}}, groups::Group{"g", {"n<2", "nid0001", "other"}},
        groups::Group{"g", {"other"}}}) {
    const groups::Resolution found = group.Find(pm);
    logging::Buffer nodes;
    logging::Buffer partitions;
    EXPECT_EQ(QuotedJSON(nodes, found.nodeIDs), EncodedTwice(group.GetNodeIDs(pm)));
    EXPECT_EQ(QuotedJSON(partitions, found.partitionIDs), EncodedTwice(group.GetPartitions(pm)));
  }
}

TEST(StringsTest, MakesTheListWithRoomForItsStringsOnly) {
  const std::vector<std::string> made = Strings({"nid0001", "", "a longer label than any inline"});
  EXPECT_EQ(made, (std::vector<std::string>{"nid0001", "", "a longer label than any inline"}));
  EXPECT_EQ(made.capacity(), made.size());
  EXPECT_TRUE(Strings({}).empty());
}

TEST(ToJSONTest, HeldNodeWithAngleBracketIsEscapedTwiceInTheRecord) {
  partitions::Manager<std::string> pm;
  ASSERT_FALSE(pm.CreatePartition("p", std::vector<std::string>{"n<1"}).has_value());
  const groups::Group group{"g", {"n<1"}};
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const logging::Logger logger(fds[1]);
  logger.Info().Value("group", group).Value("ids", ToJSON(group.GetNodeIDs(pm))).Msg("");
  close(fds[1]);
  const std::string record = testing::ReadPipe(fds[0]);
  ASSERT_FALSE(record.empty());
  EXPECT_NE(record.find(R"("group":{"Name":"g","Labels":["n<1"]},"ids":"[\"n\\u003c1\"]")"),
            std::string::npos)
      << record;
}

}  // namespace
}  // namespace nodepart::program
