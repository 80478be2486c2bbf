// SPDX-License-Identifier: MIT
#include "utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nodepart::text {
namespace {

std::size_t Length(std::string_view bytes) {
  return Utf8SequenceLength(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(Utf8SequenceLengthTest, BoundsOfEachLeadByte) {
  const auto length = [](std::string_view bytes) { return Length(bytes); };
  EXPECT_EQ(length("\x7f"), 1u);
  EXPECT_EQ(length("\xc1\xbf"), 0u);  // overlong
  EXPECT_EQ(length("\xc2\x80"), 2u);
  EXPECT_EQ(length("\xdf\xbf"), 2u);
  EXPECT_EQ(length("\xe0\x9f\xbf"), 0u);  // overlong
  EXPECT_EQ(length("\xe0\xa0\x80"), 3u);
  EXPECT_EQ(length("\xed\x9f\xbf"), 3u);  // U+D7FF, the last before the surrogates
  EXPECT_EQ(length("\xee\x80\x80"), 3u);
  EXPECT_EQ(length("\xf0\x8f\xbf\xbf"), 0u);  // overlong
  EXPECT_EQ(length("\xf0\x90\x80\x80"), 4u);
  EXPECT_EQ(length("\xf5\x80\x80\x80"), 0u);
  EXPECT_EQ(length("\xe1\x80\x7f"), 0u);  // third byte not a continuation
}

// Every scalar value written and read back, with the length its range gives; a surrogate is
// written, but what is written is no valid UTF-8.
TEST(Utf8Test, EveryCodePointWrittenAndReadBack) {
  for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    std::string bytes = "x";
    AppendUtf8(bytes, cp);
    const std::string_view written = std::string_view(bytes).substr(1);
    const std::size_t want = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    ASSERT_EQ(written.size(), want) << std::hex << cp;
    const CodePoint read = DecodeUtf8(bytes, 1);
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      ASSERT_FALSE(read.valid) << std::hex << cp;
      ASSERT_EQ(read.length, 1u) << std::hex << cp;
      ASSERT_EQ(read.value, static_cast<unsigned char>(written[0])) << std::hex << cp;
      ASSERT_FALSE(IsValidUtf8(written)) << std::hex << cp;
      continue;
    }
    ASSERT_TRUE(read.valid) << std::hex << cp;
    ASSERT_EQ(read.value, cp);
    ASSERT_EQ(read.length, want) << std::hex << cp;
    ASSERT_EQ(Length(written), want) << std::hex << cp;
    ASSERT_TRUE(IsValidUtf8(bytes)) << std::hex << cp;
  }
  // The bytes themselves, for one character of each length.
  for (const auto& [cp, want] : std::vector<std::pair<std::uint32_t, std::string_view>>{
           {0x41, "A"},
           {0xE9, "\xc3\xa9"},
           {0x20AC, "\xe2\x82\xac"},
           {0x1F600, "\xf0\x9f\x98\x80"},
       }) {
    char bytes[4] = {};
    EXPECT_EQ(std::string_view(bytes, EncodeUtf8(cp, bytes)), want) << std::hex << cp;
  }
}

// A byte that starts no well-formed sequence is one invalid byte, whatever follows it; the
// reading goes on at the next byte.
TEST(Utf8Test, ABadByteIsOneInvalidByte) {
  struct Case {
    std::string_view text;
    std::size_t at;
    CodePoint read;
  };
  for (const Case& c : std::vector<Case>{
           {"\x80", 0, {0x80, 1, false}},                 // a continuation byte alone
           {"\xc0\x80", 0, {0xc0, 1, false}},             // overlong
           {"\xe0\x80\x80", 0, {0xe0, 1, false}},         // overlong
           {"\xed\xa0\x80", 0, {0xed, 1, false}},         // a surrogate
           {"\xf4\x90\x80\x80", 0, {0xf4, 1, false}},     // past U+10FFFF
           {"\xf5\x80\x80", 0, {0xf5, 1, false}},         // no lead byte past 0xF4
           {"\xff\xbf\xbf\xbf", 0, {0xff, 1, false}},     // nor 0xFF
           {"\xe2\x82", 0, {0xe2, 1, false}},             // cut at the end
           {"\xe2\xc3\xa9", 0, {0xe2, 1, false}},         // cut by another character
           {"\xe2\xc3\xa9", 1, {0xe9, 2, true}},          // which is read afresh
           {"a\xf0\x9f\x98\x80", 1, {0x1F600, 4, true}},  // at an offset
       }) {
    const CodePoint read = DecodeUtf8(c.text, c.at);
    EXPECT_EQ(read.value, c.read.value) << testing::PrintToString(c.text) << " " << c.at;
    EXPECT_EQ(read.length, c.read.length) << testing::PrintToString(c.text) << " " << c.at;
    EXPECT_EQ(read.valid, c.read.valid) << testing::PrintToString(c.text) << " " << c.at;
  }
  for (const auto& [text, valid] : std::vector<std::pair<std::string_view, bool>>{
           {"", true},
           {"nid[01-04]", true},
           {"n\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
           {"n\xc3", false},
           {"n\xc3x", false},
           {"\xc3\xa9\xf5\x80\x80\xc3\xa9", false},
       }) {
    EXPECT_EQ(IsValidUtf8(text), valid) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace nodepart::text
