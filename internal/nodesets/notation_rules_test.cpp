// SPDX-License-Identifier: MIT
#include "notation_rules.hpp"

#include <gtest/gtest.h>

#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/node_set.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nodepart::nodesets {
namespace {

// The parser and NodeSet::Add read white space by the same rule.
TEST(SpaceTest, AroundItemsTheParserSkipsItAndANameMayNotHoldIt) {
  for (std::string_view text : {"n1,n2", "\xc2\xa0n1,\xe3\x80\x80n2\x1f",
                                "n1\xe2\x80\xa8,\t\xc2\x85n2", "n[1-2]\xe1\x9a\x80"}) {
    NodeSet set;
    ASSERT_EQ(Parse(text, set), std::nullopt) << testing::PrintToString(text);
    EXPECT_EQ(set.Fold(), "n[1-2]") << testing::PrintToString(text);
  }
  NodeSet set;
  ASSERT_EQ(Parse("\xe3\x80\x80", set), std::nullopt);  // all white space: the empty set
  EXPECT_TRUE(set.empty());
  ASSERT_EQ(Parse("a\xc2\xa0"
                  "b",
                  set),
            std::nullopt);  // inside a name it is part of the name
  EXPECT_EQ(set.Fold(),
            "a\xc2\xa0"
            "b");
  NodeSet names;
  for (std::string_view name : {"n1\xc2\xa0", "\xe2\x80\x80n1", "n1\x1f"}) {
    EXPECT_NE(names.Add(name), std::nullopt) << testing::PrintToString(name);
  }
  EXPECT_EQ(names.Add("n1\xc2\xa0"
                      "x"),
            std::nullopt);
  EXPECT_EQ(names.Fold(),
            "n1\xc2\xa0"
            "x");
}

// ReadDigits against the rule read digit by digit (DigitRunEnd, DigitsValue): runs of every
// length up to past 20 digits, at every offset of texts shorter and longer than eight bytes,
// next to the bytes either side of the digits ('/', ':') and the bytes whose carry could spill.
TEST(DigitsTest, ReadDigitsIsTheRunOfDigitsAndItsValue) {
  const std::vector<std::string> around = {"",  "/", ":", "n", "\xfa", "\xff", std::string(1, '\0'),
                                           "-n"};
  const std::string digits = "98765432109876543210123456";
  for (std::size_t length = 0; length <= digits.size(); ++length) {
    for (const std::string& before : around) {
      for (const std::string& after : around) {
        for (const std::string& tail : {std::string(), std::string("1x"), std::string(9, 'y')}) {
          std::string text = before;
          text.append(digits, 0, length).append(after).append(tail);
          for (std::size_t at = 0; at <= text.size(); ++at) {
            const std::size_t end = DigitRunEnd(text, at);
            std::uint64_t value = 0;
            const bool fits = DigitsValue(std::string_view(text).substr(at, end - at), value);
            const Digits got = ReadDigits(text, at);
            SCOPED_TRACE(testing::PrintToString(text) + " at " + std::to_string(at));
            EXPECT_EQ(got.end, end);
            EXPECT_EQ(got.fits, fits);
            if (fits) {
              EXPECT_EQ(got.value, value);
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace nodepart::nodesets
