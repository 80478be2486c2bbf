// SPDX-License-Identifier: MIT
#include "python_format.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nodepart::text {
namespace {

// Every expected text is Python 3.11's `format % value` for the same format and value.
TEST(PercentFormatTest, FormatsAsPythonFormats) {
  struct Case {
    std::string_view format;
    FormatValue value;
    std::string_view out;
  };
  for (const Case& c : std::vector<Case>{
           {"%s", std::string_view("n1"), "n1"},
           {"<%s>", std::string_view("n1"), "<n1>"},
           {"%-6s|", std::string_view("ab"), "ab    |"},
           {"%6s|", std::string_view("ab"), "    ab|"},
           {"%06s", std::string_view("ab"), "    ab"},
           {"%.1s", std::string_view("ab"), "a"},
           {"%.2s",
            std::string_view("\xc3\xa9"
                             "\xc3\xa9"
                             "\xc3\xa9"
                             ""),
            "\xc3\xa9"
            "\xc3\xa9"
            ""},
           {"%4s|",
            std::string_view("\xc3\xa9"
                             ""),
            "   \xc3\xa9"
            "|"},
           {"%6s|", std::string_view("a\xf5\x80\x80"), "  a\xf5\x80\x80|"},  // four characters
           {"%r", std::string_view("n1"), "'n1'"},
           {"%r", std::string_view("a'b"), "\"a'b\""},
           {"%r", std::string_view("a\"b'c"), "'a\"b\\'c'"},
           {"%r", std::string_view("a\\b\n"), R"('a\\b\n')"},
           {"%a",
            std::string_view("\xc3\xa9"
                             ""),
            "'\\xe9'"},
           {"%a",
            std::string_view("\xe2\x82\xac"
                             ""),
            "'\\u20ac'"},
           {"%s%%", std::string_view("a"), "a%"},
           {"%%%s", std::string_view("a"), "%a"},
           {"%c", std::string_view("x"), "x"},
           {"%5c|", std::string_view("x"), "    x|"},
           {"%d", std::int64_t{3}, "3"},
           {"%i", std::int64_t{3}, "3"},
           {"%u", std::int64_t{3}, "3"},
           {"%05d", std::int64_t{42}, "00042"},
           {"%-5d|", std::int64_t{42}, "42   |"},
           {"%+d", std::int64_t{3}, "+3"},
           {"% d", std::int64_t{3}, " 3"},
           {"%.3d", std::int64_t{5}, "005"},
           {"%x", std::int64_t{255}, "ff"},
           {"%#x", std::int64_t{255}, "0xff"},
           {"%X", std::int64_t{255}, "FF"},
           {"%#X", std::int64_t{255}, "0XFF"},
           {"%o", std::int64_t{8}, "10"},
           {"%#o", std::int64_t{8}, "0o10"},
           {"%08.3f", std::int64_t{3}, "0003.000"},
           {"%e", std::int64_t{3}, "3.000000e+00"},
           {"%.2e", std::int64_t{1234}, "1.23e+03"},
           {"%g", std::int64_t{3}, "3"},
           {"%G", std::int64_t{123456789012}, "1.23457E+11"},
           {"%c", std::int64_t{65}, "A"},
           {"%c", std::int64_t{8364},
            "\xe2\x82\xac"
            ""},
           {"%s", std::int64_t{7}, "7"},
           {"%r", std::int64_t{7}, "7"},
           {"%hd", std::int64_t{3}, "3"},
           {"%ld", std::int64_t{3}, "3"},
           {"%5.1s|", std::string_view("abc"), "    a|"},
           {"%-+6d|", std::int64_t{3}, "+3    |"},
           {"%+05d", std::int64_t{3}, "+0003"},
           {"%#5x|", std::int64_t{255}, " 0xff|"},
           {"%#05x", std::int64_t{255}, "0x0ff"},
           {"%d", std::int64_t{-42}, "-42"},
           {"%05d", std::int64_t{-42}, "-0042"},
           {"%x", std::int64_t{-255}, "-ff"},
       }) {
    std::string error;
    EXPECT_EQ(PercentFormat(c.format, c.value, &error), std::optional<std::string>(c.out))
        << c.format << ": " << error;
  }
}

// Where Python raises, the message is Python's.
TEST(PercentFormatTest, FailsWherePythonRaisesWithItsMessage) {
  struct Case {
    std::string_view format;
    FormatValue value;
    std::string_view error;
  };
  for (const Case& c : std::vector<Case>{
           {"x", std::string_view("n1"), "not all arguments converted during string formatting"},
           {"", std::string_view("n1"), "not all arguments converted during string formatting"},
           {"%s %s", std::string_view("n1"), "not enough arguments for format string"},
           {"%*d", std::int64_t{3}, "not enough arguments for format string"},
           {"%(a)s", std::string_view("n1"), "format requires a mapping"},
           {"%d", std::string_view("n1"), "%d format: a real number is required, not str"},
           {"%x", std::string_view("n1"), "%x format: an integer is required, not str"},
           {"%f", std::string_view("n1"), "must be real number, not str"},
           {"%c", std::string_view("xy"), "%c requires int or char"},
           {"%c", std::int64_t{1114112}, "%c arg not in range(0x110000)"},
           {"%z", std::string_view("n1"), "unsupported format character 'z' (0x7a) at index 1"},
           {"%", std::string_view("n1"), "incomplete format"},
           {"%5", std::string_view("n1"), "incomplete format"},
           {"%.", std::string_view("n1"), "incomplete format"},
           {"abc%\xc3\xa9"
            "",
            std::string_view("n1"), "unsupported format character '?' (0xe9) at index 4"},
       }) {
    std::string error;
    EXPECT_EQ(PercentFormat(c.format, c.value, &error), std::nullopt) << c.format;
    EXPECT_EQ(error, c.error) << c.format;
  }
}

// Python's repr() and ascii() of a string.
TEST(PythonReprTest, QuotesAsPythonQuotes) {
  struct Case {
    std::string_view text;
    bool ascii;
    std::string_view repr;
  };
  for (const Case& c : std::vector<Case>{
           {"n1", false, "'n1'"},
           {"a'b", false, "\"a'b\""},
           {"a\"b'c", false, "'a\"b\\'c'"},
           {"tab\there", false, "'tab\\there'"},
           {"\xc3\xa9"
            "",
            false,
            "'\xc3\xa9"
            "'"},
           {"\xc3\xa9"
            "",
            true, "'\\xe9'"},
           {"\xe2\x82\xac"
            "",
            true, "'\\u20ac'"},
           {"\xf0\x9f\x98\x80"
            "",
            true, "'\\U0001f600'"},
           {"\x7f"
            "",
            false, "'\\x7f'"},
           {"\xc2\xa0"
            "",
            false, "'\\xa0'"},
           // A lead byte past 0xF4 starts no character, whatever follows it: each byte is one.
           {"a\xf5\x80\x80", false, R"('a\udcf5\udc80\udc80')"},
           {"\xff\xbf\xbf\xbf", true, R"('\udcff\udcbf\udcbf\udcbf')"},
       }) {
    EXPECT_EQ(PythonRepr(c.text, c.ascii), c.repr) << c.text;
  }
}

}  // namespace
}  // namespace nodepart::text
