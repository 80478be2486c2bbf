// SPDX-License-Identifier: MIT
#include "main.hpp"

#include <gtest/gtest.h>

#include <nodepart/groups/groups.hpp>

#include "pipe.hpp"

#include <limits>
#include <string>
#include <vector>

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

TEST(ToJSONTest, HeldNodeWithAngleBracketIsEscapedTwiceInTheRecord) {
  partitions::Manager<std::string> pm;
  ASSERT_FALSE(pm.CreatePartition("p", std::vector<std::string>{"n<1"}).has_value());
  const groups::Group group{"g", {"n<1"}};
  nodepart::testing::Pipe p;
  const logging::Logger logger(p.fds[1]);
  logger.Info().Value("group", group).Value("ids", ToJSON(group.GetNodeIDs(pm))).Msg("");
  p.CloseWrite();
  const std::string record = p.Drain();
  ASSERT_FALSE(record.empty());
  EXPECT_NE(record.find(R"("group":{"Name":"g","Labels":["n<1"]},"ids":"[\"n\\u003c1\"]")"),
            std::string::npos)
      << record;
}

}  // namespace
}  // namespace nodepart::program
