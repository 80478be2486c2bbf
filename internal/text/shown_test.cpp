// SPDX-License-Identifier: MIT
#include "shown.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "utf8.hpp"

namespace nodepart::text {
namespace {

using namespace std::string_literals;

struct Case {
  std::string input;
  std::string shown;
  std::string escaped;  // with '"' as the quote
};

// Reads an escaped text back: \\, \" and \xHH.
std::string Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
    } else if (text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += text[++i];
    }
  }
  return out;
}

bool HasControlByte(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

TEST(ShownTest, EachHostileByteAsHexAndTheRestAsItIs) {
  const Case cases[] = {
      {"", "", ""},
      {"nid[01-04],login1 @rack:r1", "nid[01-04],login1 @rack:r1", "nid[01-04],login1 @rack:r1"},
      {R"(a\b "c" 'd')", R"(a\b "c" 'd')", R"(a\\b \"c\" 'd')"},
      {"n1\0,n2"s, R"(n1\x00,n2)", R"(n1\x00,n2)"},
      {"a\nforged\t9\tn1", R"(a\x0aforged\x099\x09n1)", R"(a\x0aforged\x099\x09n1)"},
      {"\r\x1b[31mred\x7f", R"(\x0d\x1b[31mred\x7f)", R"(\x0d\x1b[31mred\x7f)"},
      {"\x01\x1f ~", R"(\x01\x1f ~)", R"(\x01\x1f ~)"},
      // Characters beyond ASCII as they are; a C1 control (U+0085, U+009B) by its bytes.
      {"caf\u00e9 \u00a0\u2028\U0001f600", "caf\u00e9 \u00a0\u2028\U0001f600",
       "caf\u00e9 \u00a0\u2028\U0001f600"},
      {"a\u0085b\u009b", R"(a\xc2\x85b\xc2\x9b)", R"(a\xc2\x85b\xc2\x9b)"},
      // Bytes that start no well-formed sequence: stray, overlong, surrogate, truncated, past
      // U+10FFFF.
      {"\xff\x80x", R"(\xff\x80x)", R"(\xff\x80x)"},
      {"\xc0\xaf\xed\xa0\x80", R"(\xc0\xaf\xed\xa0\x80)", R"(\xc0\xaf\xed\xa0\x80)"},
      {"ab\xe2\x82", R"(ab\xe2\x82)", R"(ab\xe2\x82)"},
      {"\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)", R"(\xf4\x90\x80\x80)"},
      {"\xc2", "\\xc2", "\\xc2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(Shown(c.input), c.shown);
    std::string escaped = "kept:";
    AppendEscaped(escaped, c.input, '"');
    EXPECT_EQ(escaped, "kept:" + c.escaped);
    // Both forms are one line of valid UTF-8; shown text is shown as it is; escaped text reads
    // back to the bytes it came from.
    EXPECT_FALSE(HasControlByte(c.shown));
    EXPECT_TRUE(IsValidUtf8(c.shown));
    EXPECT_TRUE(IsValidUtf8(c.escaped));
    EXPECT_EQ(Shown(c.shown), c.shown);
    EXPECT_EQ(Unescaped(c.escaped), c.input);
  }
}

TEST(ShownTest, QuotedAndEscapedWithoutAQuote) {
  EXPECT_EQ(Quoted("p\x1b"), "\"p\\x1b\"");
  EXPECT_EQ(Quoted("it's", '\''), "'it's'");  // the quote inside as it is, as messages had it
  std::string field;
  AppendEscaped(field, "a\"b\\c\td");
  EXPECT_EQ(field, "a\"b\\\\c\\x09d");
}

// Every byte value, alone and before a continuation byte: the shown form never lets a control
// byte or invalid UTF-8 through, and the escaped form always reads back.
TEST(ShownTest, EveryByteValue) {
  for (int b = 0; b < 256; ++b) {
    for (const std::string& input : {std::string(1, static_cast<char>(b)),
                                     std::string(1, static_cast<char>(b)) + "\x80\x80\x80"}) {
      SCOPED_TRACE(b);
      const std::string shown = Shown(input);
      EXPECT_FALSE(HasControlByte(shown));
      EXPECT_TRUE(IsValidUtf8(shown));
      std::string escaped;
      AppendEscaped(escaped, input, '"');
      EXPECT_EQ(Unescaped(escaped), input);
    }
  }
}

}  // namespace
}  // namespace nodepart::text
