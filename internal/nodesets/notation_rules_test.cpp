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

std::string Utf8(std::uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Python 3.11's str.isspace(), as ranges of code points (checked against the interpreter by
// tests/nodeset_differential.py, through nodeset itself).
bool PythonSpace(std::uint32_t cp) {
  static constexpr std::pair<std::uint32_t, std::uint32_t> kRanges[] = {
      {0x09, 0x0D},     {0x1C, 0x20},     {0x85, 0x85},     {0xA0, 0xA0},     {0x1680, 0x1680},
      {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
  };
  for (const auto& [lo, hi] : kRanges) {
    if (cp >= lo && cp <= hi) return true;
  }
  return false;
}

// Every character, alone and between two others: white space exactly when Python says so,
// found from either end, whatever surrounds it.
TEST(SpaceTest, EveryCodePointAsPythonReadsIt) {
  for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string c = Utf8(cp);
    const std::size_t expected = PythonSpace(cp) ? c.size() : 0;
    const std::string text = "a" + c + "\xe2";  // a truncated character after it
    ASSERT_EQ(SpaceAt(text, 1), expected) << std::hex << "U+" << cp;
    ASSERT_EQ(SpaceBefore(text, 1 + c.size()), expected) << std::hex << "U+" << cp;
    ASSERT_EQ(SpaceAt(c, 0), expected) << std::hex << "U+" << cp;
    ASSERT_EQ(SpaceBefore(c, c.size()), expected) << std::hex << "U+" << cp;
  }
}

TEST(SpaceTest, BytesThatAreNotUtf8AreNeverSpace) {
  struct Case {
    std::string_view text;
    std::size_t at;  // SpaceAt(text, at)
    std::size_t expected;
  };
  for (const Case& c : std::vector<Case>{
           {"\xc2", 0, 0},                  // a lead byte at the end
           {"\xe2\x80", 0, 0},              // U+2000 cut short
           {"\x85", 0, 0},                  // the continuation byte of U+0085 alone
           {"\xa0", 0, 0},                  // and of U+00A0
           {"\xe2\x80\xa0", 0, 0},          // U+2020, a dagger: the same first two bytes
           {"\xe2\xc2\xa0", 0, 0},          // a bad lead byte, then U+00A0
           {"\xe2\xc2\xa0", 1, 2},          // which a decoder reads afresh
           {"\xf0\x9f\xe3\x80\x80", 2, 3},  // U+3000 after a cut four-byte sequence
           {" ", 1, 0},                     // past the end
       }) {
    EXPECT_EQ(SpaceAt(c.text, c.at), c.expected) << testing::PrintToString(c.text) << " " << c.at;
  }
  // From the end: U+00A0 ends "\xe2\xc2\xa0", two bytes long; a continuation byte alone does not.
  EXPECT_EQ(SpaceBefore("\xe2\xc2\xa0", 3), 2u);
  EXPECT_EQ(SpaceBefore("x\xa0", 2), 0u);
  EXPECT_EQ(SpaceBefore("\xe2\x80\xa0", 3), 0u);
}

TEST(SpaceTest, TrimLeavesOutSpaceAroundOnly) {
  struct Case {
    std::string_view text;
    std::string_view kept;
  };
  for (const Case& c : std::vector<Case>{
           {"", ""},
           {" \t", ""},
           {"\xc2\xa0\xe3\x80\x80", ""},
           {"n1", "n1"},
           {"\x1f n1\xc2\x85", "n1"},
           {"\xe2\x80\x83n1 n2\xe2\x80\xaf", "n1 n2"},  // white space inside stays
           {"n\xc2", "n\xc2"},                          // a lead byte at the end is kept
       }) {
    const Trimmed t = TrimSpace(c.text, 0, c.text.size());
    EXPECT_EQ(c.text.substr(t.first, t.end - t.first), c.kept) << testing::PrintToString(c.text);
    EXPECT_EQ(IsAllSpace(c.text), c.kept.empty()) << testing::PrintToString(c.text);
  }
  // Within a part of a text only: the bytes of U+00A0 are split by the end given.
  EXPECT_EQ(TrimSpace("a\xc2\xa0", 0, 2).end, 2u);
}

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
