// SPDX-License-Identifier: MIT
#include "python.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utf8.hpp"

namespace nodepart::text {
namespace {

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
    std::string c;
    AppendUtf8(c, cp);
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

TEST(SpaceTest, StripPythonWhiteSpace) {
  EXPECT_EQ(StripSpace(" \u3000a\x1c\u0085 "), "a");
  EXPECT_EQ(StripSpace("\u00a0b\u200b"), "b\u200b");  // U+200B is not white space to Python
  EXPECT_EQ(StripSpace("\xff "), "\xff");             // a stray byte is kept, never read past
  EXPECT_EQ(StripSpaceRight("  a  "), "  a");
}

// str.split(): the words between runs of white space of any kind, none for a text of white space.
TEST(SplitTest, WordsBetweenRunsOfWhiteSpace) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> words;
  };
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {" \t\n\xe3\x80\x80", {}},
           {"n1", {"n1"}},
           {"  n1 n[2-3]\n\nn4\x1c", {"n1", "n[2-3]", "n4"}},
           {"a\xc2\xa0"
            "b\xe2\x80\x8b"
            "c",
            {"a",
             "b\xe2\x80\x8b"
             "c"}},                      // U+200B is no white space
           {"a\xc2 b", {"a\xc2", "b"}},  // nor is a stray byte
       }) {
    EXPECT_EQ(Split(c.text), c.words) << testing::PrintToString(c.text);
  }
}

// float() as nodeset's --autostep and groups.conf's cache_time read it: the cases of both.
TEST(PythonFloatTest, ReadsAsPythonReads) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& [text, value] : std::vector<std::pair<std::string_view, std::optional<double>>>{
           {"10", 10.0},
           {" 7.5\t", 7.5},
           {"\xe3\x80\x80"
            "3"
            "\xc2\xa0",
            3.0},
           {"-2", -2.0},
           {"+.5", 0.5},
           {"5.", 5.0},
           {"1_0.5", 10.5},
           {"1e2", 100.0},
           {"1E+2", 100.0},
           {"2e-1", 0.2},
           {"inf", inf},
           {"-Infinity", -inf},
           {"1e400", inf},
           {"-1e400", -inf},
           {"1e-400", 0.0},
           {"1h", std::nullopt},
           {"", std::nullopt},
           {".", std::nullopt},
           {"1_", std::nullopt},
           {"_1", std::nullopt},
           {"1__0", std::nullopt},
           {"1_e2", std::nullopt},
           {"1e_2", std::nullopt},
           {"1e", std::nullopt},
           {"0x10", std::nullopt},
           {"infinit", std::nullopt},
       }) {
    EXPECT_EQ(PythonFloat(text), value) << testing::PrintToString(text);
  }
  for (const std::string_view nan : {"nan", "NaN", " -nan "}) {
    const std::optional<double> value = PythonFloat(nan);
    ASSERT_TRUE(value.has_value()) << nan;
    EXPECT_TRUE(std::isnan(*value)) << nan;
  }
}

}  // namespace
}  // namespace nodepart::text
