// SPDX-License-Identifier: MIT
#include "escape.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nodepart::json {
namespace {

struct EscapeCase {
  std::string_view input;
  std::string_view record;      // as a record string
  std::string_view structured;  // as a structured string, HTML-safe escaping off
  std::string_view html;        // as a structured string, HTML-safe escaping on
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, WritesEachByteByItsRule) {
  const EscapeCase& c = GetParam();
  std::string record;
  AppendRecordString(record, c.input);
  EXPECT_EQ(record, c.record);
  std::string structured;
  AppendStructuredString(structured, c.input, false);
  EXPECT_EQ(structured, c.structured);
  std::string html;
  AppendStructuredString(html, c.input, true);
  EXPECT_EQ(html, c.html);
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Bytes, EscapeTest,
    ::testing::Values(
        EscapeCase{"", R"("")", R"("")", R"("")"},
        EscapeCase{"nid0001", R"("nid0001")", R"("nid0001")", R"("nid0001")"},
        EscapeCase{R"(a"b\c)", R"("a\"b\\c")", R"("a\"b\\c")", R"("a\"b\\c")"},
        EscapeCase{"\b\t\n\f\r", R"("\b\t\n\f\r")", R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
        EscapeCase{"\x00\x01\x1f"sv, R"("\u0000\u0001\u001f")", R"("\u0000\u0001\u001f")",
                   R"("\u0000\u0001\u001f")"},
        EscapeCase{"\x0b\x1b", R"("\u000b\u001b")", R"("\u000b\u001b")", R"("\u000b\u001b")"},
        EscapeCase{"a\x7f", R"("a\u007f")", "\"a\x7f\"", "\"a\x7f\""},
        EscapeCase{"<a&b>", R"("<a&b>")", R"("<a&b>")", R"("\u003ca\u0026b\u003e")"},
        EscapeCase{"\u2028x\u2029", "\"\u2028x\u2029\"", R"("\u2028x\u2029")",
                   R"("\u2028x\u2029")"},
        // Valid sequences of two, three and four bytes are copied whole.
        EscapeCase{"\u00e9\u20ac\U0001F600", "\"\u00e9\u20ac\U0001F600\"",
                   "\"\u00e9\u20ac\U0001F600\"", "\"\u00e9\u20ac\U0001F600\""},
        // A stray continuation byte, a byte that never starts a sequence, and bytes past the
        // last valid one each become one U+FFFD, and the scan goes on.
        EscapeCase{"a\x80z\xff", R"("a\ufffdz\ufffd")", R"("a\ufffdz\ufffd")",
                   R"("a\ufffdz\ufffd")"},
        // A truncated sequence: each of its bytes is replaced on its own.
        EscapeCase{"\xe2\x82", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},
        EscapeCase{"\xe2\x82z", R"("\ufffd\ufffdz")", R"("\ufffd\ufffdz")", R"("\ufffd\ufffdz")"},
        // Overlong forms, a surrogate and a value above U+10FFFF are not valid UTF-8.
        EscapeCase{"\xc0\xaf", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},
        EscapeCase{"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")",
                   R"("\ufffd\ufffd\ufffd")"},
        EscapeCase{"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")",
                   R"("\ufffd\ufffd\ufffd")"},
        EscapeCase{"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")",
                   R"("\ufffd\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd\ufffd")"},
        // The highest code point, and the last byte of a valid lead cut off.
        EscapeCase{"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\"", "\"\xf4\x8f\xbf\xbf\"",
                   "\"\xf4\x8f\xbf\xbf\""},
        // A lead byte of U+2028 that is cut short is invalid, not a line separator.
        EscapeCase{"\xe2\x80", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"}));

// Long plain runs are scanned eight bytes at a time: a special byte at any offset of a long text
// must come out exactly as it does on its own.
TEST(EscapeTest, SpecialBytesAtEveryOffsetOfALongText) {
  std::vector<std::string> pieces;
  pieces.reserve(0x80 + 6);  // the single bytes, and the six sequences added below
  for (int b = 0; b < 0x80; ++b) pieces.emplace_back(1, static_cast<char>(b));
  pieces.insert(pieces.end(), {"\xff", "\x80", "\u2028", "\u2029", "\u00e9", "\xe2\x82"});
  const auto inner = [](const std::string& quoted) { return quoted.substr(1, quoted.size() - 2); };
  for (const std::string& piece : pieces) {
    std::string alone[3];
    AppendRecordString(alone[0], piece);
    AppendStructuredString(alone[1], piece, false);
    AppendStructuredString(alone[2], piece, true);
    for (std::size_t at = 0; at <= 24; ++at) {
      const std::string before(at, 'a');
      const std::string after(24 - at, 'z');
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): a test, read not timed.
      const std::string text = before + piece + after;
      std::string got[3];
      AppendRecordString(got[0], text);
      AppendStructuredString(got[1], text, false);
      AppendStructuredString(got[2], text, true);
      for (int rules = 0; rules < 3; ++rules) {
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation): as above.
        EXPECT_EQ(got[rules], '"' + before + inner(alone[rules]) + after + '"')
            << "rules " << rules << ", byte 0x" << std::hex
            << static_cast<int>(static_cast<unsigned char>(piece[0])) << " at " << std::dec << at;
      }
    }
  }
}

// A long text is scanned by blocks until its rest is short, which is escaped byte by byte into a
// chunk: two special bytes anywhere in a long text, on either side of that switch or across it,
// must come out exactly as they do on their own.
TEST(EscapeTest, TwoSpecialBytesAnywhereInALongText) {
  const std::vector<std::string> pieces = {"\"", "\\",     "\n",     "\x01", "\x7f",
                                           "<",  "\u2028", "\u00e9", "\xff", "\xe2\x82"};
  const auto escaped = [](const std::string& text, int rules) {
    std::string out;
    if (rules == 0) AppendRecordString(out, text);
    if (rules > 0) AppendStructuredString(out, text, rules == 2);
    return out.substr(1, out.size() - 2);
  };
  constexpr std::size_t kLength = 72;
  for (const std::string& first : pieces) {
    for (const std::string& second : pieces) {
      for (std::size_t at = 0; at + first.size() <= kLength; at += 5) {
        for (std::size_t gap = 0; at + first.size() + gap + second.size() <= kLength; gap += 7) {
          const std::string a(at, 'a');
          const std::string b(gap, 'b');
          const std::string z(kLength - at - first.size() - gap - second.size(), 'z');
          // NOLINTNEXTLINE(performance-inefficient-string-concatenation): a test, read not timed.
          const std::string text = a + first + b + second + z;
          for (int rules = 0; rules < 3; ++rules) {
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): as above.
            const std::string expected = a + escaped(first, rules) + b + escaped(second, rules) + z;
            ASSERT_EQ(escaped(text, rules), expected)
                << "rules " << rules << " at " << at << " gap " << gap;
          }
        }
      }
    }
  }
}

// An output that lends the room at its end in place, as the logger's buffer does: `capacity`
// bytes before it must grow, past which Room refuses and append grows.
class LendingOutput {
 public:
  explicit LendingOutput(std::size_t capacity) : bytes_(capacity, '\0') {}
  void append(const char* bytes, std::size_t n) {
    if (n > bytes_.size() - size_) bytes_.resize(size_ + n);
    bytes_.replace(size_, n, bytes, n);
    size_ += n;
  }
  void push_back(char c) { append(&c, 1); }
  [[nodiscard]] std::size_t size() const { return size_; }
  void resize(std::size_t n) {
    if (n > bytes_.size()) bytes_.resize(n);
    if (n > size_) bytes_.replace(size_, n - size_, n - size_, '\0');
    size_ = n;
  }
  char* Room(std::size_t n) { return n <= bytes_.size() - size_ ? bytes_.data() + size_ : nullptr; }
  void Commit(std::size_t n) { size_ += n; }
  [[nodiscard]] std::string text() const { return bytes_.substr(0, size_); }

 private:
  std::string bytes_;
  std::size_t size_ = 0;
};
static_assert(detail::InPlace<LendingOutput>);

// Written in place, with the room lent or refused, every text comes out as it does appended to a
// std::string: texts of every length up to 40 bytes, the short ones written whole in place, with
// a special byte or sequence at every offset.
TEST(EscapeTest, InPlaceWritesWhatAppendsWrite) {
  const std::vector<std::string> pieces = {"",  "\"",     "\\",     "\n",   "\x01",    "\x7f",
                                           "<", "\u2028", "\u00e9", "\xff", "\xe2\x82"};
  for (const std::string& piece : pieces) {
    for (std::size_t n = piece.size(); n <= 40; ++n) {
      for (std::size_t at = 0; at + piece.size() <= n; ++at) {
        std::string text(n, 'a');
        text.replace(at, piece.size(), piece);
        for (int rules = 0; rules < 3; ++rules) {
          std::string expected = "x";
          // Room for the longest escaping (six bytes a byte), and for a little less than that.
          LendingOutput roomy(6 * n + 3);
          LendingOutput tight(6 * n);
          for (auto* const out : {&roomy, &tight}) out->push_back('x');
          if (rules == 0) {
            AppendRecordString(expected, text);
            AppendRecordString(roomy, text);
            AppendRecordString(tight, text);
          } else {
            AppendStructuredString(expected, text, rules == 2);
            AppendStructuredString(roomy, text, rules == 2);
            AppendStructuredString(tight, text, rules == 2);
          }
          ASSERT_EQ(roomy.text(), expected) << "rules " << rules << " n " << n << " at " << at;
          ASSERT_EQ(tight.text(), expected) << "rules " << rules << " n " << n << " at " << at;
        }
      }
    }
  }
}

// An output that asks for invalid bytes kept, as the logger's buffer of a journal record does,
// lending its room or not.
class KeepingOutput : public LendingOutput {
 public:
  using LendingOutput::LendingOutput;
  [[nodiscard]] bool KeepsInvalidBytes() const { return true; }
};

// A record string for an output that keeps invalid bytes has each as \udcXX, on every path of
// the escaper (short texts in place or not, long ones, the rest of a long one); with those
// escapes replaced, it is the text every other output gets. Structured strings keep U+FFFD.
TEST(EscapeTest, KeptInvalidBytesAreByteEscapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\xff", R"("\udcff")"},
      {"a\xe2\x82", R"("a\udce2\udc82")"},
      {"\xc0\xaf", R"("\udcc0\udcaf")"},
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},
      {"\x80\xe9\u00e9\n", R"("\udc80\udce9é\n")"},
  };
  for (const auto& [text, escaped] : cases) {
    KeepingOutput out(64);
    AppendRecordString(out, text);
    EXPECT_EQ(out.text(), escaped);
    KeepingOutput structured(64);
    AppendStructuredString(structured, text, false);
    std::string plain;
    AppendStructuredString(plain, text, false);
    EXPECT_EQ(structured.text(), plain);
  }
  const std::vector<std::string> pieces = {"\xff", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80",
                                           "\xf4\x90\x80\x80"};
  for (const std::string& piece : pieces) {
    for (std::size_t n = piece.size(); n <= 70; ++n) {
      for (std::size_t at = 0; at + piece.size() <= n; ++at) {
        std::string text(n, 'a');
        text.replace(at, piece.size(), piece);
        std::string expected;
        AppendRecordString(expected, text);
        KeepingOutput roomy(6 * n + 40);
        KeepingOutput tight(6 * n);
        for (KeepingOutput* const out : {&roomy, &tight}) {
          AppendRecordString(*out, text);
          std::string kept = out->text();
          ASSERT_EQ(FindByteEscape(kept), at + 1) << n << " " << at;
          ReplaceByteEscapes(kept.data(), kept.size());
          ASSERT_EQ(kept, expected) << n << " " << at;
        }
        KeepingOutput contents(6 * n + 40);
        AppendRecordStringContents(contents, text);
        ASSERT_EQ(FindByteEscape(contents.text()), at) << n << " " << at;
      }
    }
  }
}

// Only an escape of a byte (\udc80 to \udcff, in either case) is one: not an escaped backslash
// before the same letters, nor the escape of another surrogate.
TEST(EscapeTest, FindsAndReplacesOnlyByteEscapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("\udc80")", R"("\ufffd")"},
      {R"("\uDCFF\udc9a")", R"("\ufffd\ufffd")"},
      {R"("\\udc80")", R"("\\udc80")"},
      {R"("\\\udc80")", R"("\\\ufffd")"},
      {R"("\udc7f\ud800\ufffd\u00dc")", R"("\udc7f\ud800\ufffd\u00dc")"},
      {R"("\udc8")", R"("\udc8")"},
      {R"({"a":"x\"\udcab","b":[1]})", R"({"a":"x\"\ufffd","b":[1]})"},
  };
  for (const auto& [json, replaced] : cases) {
    std::string text(json);
    ReplaceByteEscapes(text.data(), text.size());
    EXPECT_EQ(text, replaced) << json;
    EXPECT_EQ(FindByteEscape(json) == std::string_view::npos, json == replaced) << json;
  }
}

// The scanner finds the first byte that the table does not copy, whatever the length and
// position, and passes over every byte that the table copies: lengths up to 40 bytes, and longer
// ones, which it scans four blocks at a time before the last blocks.
template <detail::Rules rules>
void CheckScanner() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  lengths.insert(lengths.end(), {63, 64, 65, 127, 128, 150});
  for (int byte = 0; byte < 256; ++byte) {
    const bool copied = detail::kTable<rules>[static_cast<std::size_t>(byte)] == detail::kCopy;
    for (const std::size_t n : lengths) {
      for (std::size_t at = 0; at <= n; ++at) {  // at == n: no special byte
        std::vector<unsigned char> text(n, 'a');
        if (at < n) text[at] = static_cast<unsigned char>(byte);
        if (at + 1 < n) text[at + 1] = static_cast<unsigned char>(byte);
        EXPECT_EQ(detail::FirstSpecial<rules>(text.data(), n), copied ? n : at) << byte << " " << n;
      }
    }
  }
}

TEST(FirstSpecialTest, FindsTheFirstByteThatNeedsALook) {
  CheckScanner<detail::kRecordRules>();
  CheckScanner<detail::kStructuredRules>();
  CheckScanner<detail::kStructuredHtmlRules>();
}

// The two ways to find the first flagged byte of a block agree on every position, alone and with
// later bytes flagged too (the portable one is what targets without SSE2 build).
TEST(FirstFlaggedTest, PortableAndTargetFormsAgree) {
  for (std::size_t first = 0; first <= 16; ++first) {
    for (const bool laterToo : {false, true}) {
      detail::Block mask{};
      if (first < 16) mask[first] = -1;
      if (laterToo) {
        for (std::size_t i = first + 1; i < 16; i += 3) mask[i] = -1;
      }
      EXPECT_EQ(detail::FirstFlaggedPortable(mask), first) << first;
      EXPECT_EQ(detail::FirstFlagged(mask), first) << first;
    }
  }
}

// The same for the bits of a whole block: bit i set when byte i is flagged.
TEST(FlaggedBitsTest, PortableAndTargetFormsAgree) {
  for (std::uint32_t bits : {0x0000u, 0x0001u, 0x8000u, 0xFFFFu, 0x1234u, 0xA5A5u, 0x4002u}) {
    detail::Block mask{};
    for (unsigned i = 0; i < 16; ++i) mask[i] = (bits >> i & 1) != 0 ? -1 : 0;
    EXPECT_EQ(detail::FlaggedBitsPortable(mask), bits) << bits;
    EXPECT_EQ(detail::FlaggedBits(mask), bits) << bits;
  }
}

TEST(RecordStringContentsTest, WritesNoQuotes) {
  std::string out = "x";
  AppendRecordStringContents(out, "a\"\n");
  EXPECT_EQ(out, R"(xa\"\n)");
}

}  // namespace
}  // namespace nodepart::json
