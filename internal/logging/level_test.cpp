// SPDX-License-Identifier: MIT
#include "level.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "logger.hpp"
#include "mem_file.hpp"
#include "record_time.hpp"

namespace nodepart::logging {
namespace {

using namespace std::string_view_literals;

struct ParseCase {
  std::string_view text;
  std::optional<Level> level;  // nothing: refused
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

// A value outside the enumeration, which ParseLevel never sets: the out parameter as a failure
// must leave it.
constexpr auto kUntouched = static_cast<Level>(42);

class ParseLevelTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLevelTest, ReadsTheSevenNamesInAnyCaseAndRefusesTheRest) {
  const ParseCase& c = GetParam();
  Level level = kUntouched;
  const std::optional<errors::Error> err = ParseLevel(c.text, level);
  EXPECT_EQ(err ? std::nullopt : std::optional<Level>(level), c.level);
  if (c.level) {
    EXPECT_FALSE(err.has_value());
    // The name read back is the name written, whatever the case it was given in.
    std::string lower(c.text);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(LevelName(level), lower);
  } else {
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(level, kUntouched);
    EXPECT_EQ(err->cause(), &ErrUnknownLevel);
    EXPECT_FALSE(err->Is(ErrUnknownLevel));  // a fresh error of that cause, with its own text
    EXPECT_EQ(err->text(), "unknown level \"" + std::string(c.text) +
                               "\" (want trace, debug, info, warn, error, fatal or panic)");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ParseLevelTest,
    ::testing::Values(ParseCase{"trace", Level::kTrace}, ParseCase{"debug", Level::kDebug},
                      ParseCase{"info", Level::kInfo}, ParseCase{"warn", Level::kWarn},
                      ParseCase{"error", Level::kError}, ParseCase{"fatal", Level::kFatal},
                      ParseCase{"panic", Level::kPanic}, ParseCase{"WARN", Level::kWarn},
                      ParseCase{"Info", Level::kInfo}, ParseCase{"dEbUg", Level::kDebug},
                      ParseCase{"PANIC", Level::kPanic},
                      // Refused: other spellings, blanks, prefixes, bytes that only look alike.
                      ParseCase{"", std::nullopt}, ParseCase{"warning", std::nullopt},
                      ParseCase{"err", std::nullopt}, ParseCase{" info", std::nullopt},
                      ParseCase{"info ", std::nullopt}, ParseCase{"info\n", std::nullopt},
                      ParseCase{"inf", std::nullopt}, ParseCase{"infoo", std::nullopt},
                      ParseCase{"trace\0"sv, std::nullopt}, ParseCase{"\xc4\xb1nfo", std::nullopt},
                      ParseCase{"1", std::nullopt}, ParseCase{"verbose", std::nullopt}));

// A refused text is quoted whole up to kMaxQuotedLevelText bytes; past that it is cut at the end
// of the last whole UTF-8 sequence that fits, marked, and its length given. Bytes that start no
// valid sequence are shown as U+FFFD, so that the error is valid UTF-8 whatever it quotes.
struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;  // what the error shows between `unknown level ` and ` (want`
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class ParseLevelQuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ParseLevelQuoteTest, QuotesABoundedValidPrefix) {
  const QuoteCase& c = GetParam();
  Level level = kUntouched;
  const std::optional<errors::Error> err = ParseLevel(c.text, level);
  EXPECT_EQ(level, kUntouched);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->cause(), &ErrUnknownLevel);
  EXPECT_EQ(err->text(),
            "unknown level " + c.quoted + "want trace, debug, info, warn, error, fatal or panic)");
  EXPECT_LT(err->text().size(), 300U);
}

const std::string kA64(kMaxQuotedLevelText, 'a');
const std::string kMegabyte = std::to_string(1 << 20);

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseLevelQuoteTest,
    ::testing::Values(
        QuoteCase{"FitsWhole", kA64, "\"" + kA64 + "\" ("},
        QuoteCase{"OneByteOver", kA64 + "b", "\"" + kA64 + "…\" (65 bytes; "},
        QuoteCase{"Megabyte", std::string(1 << 20, 'x'),
                  "\"" + std::string(kMaxQuotedLevelText, 'x') + "…\" (" + kMegabyte + " bytes; "},
        // A sequence that would end past the limit is left out whole.
        QuoteCase{"TwoByteSequenceAcrossTheCut", std::string(63, 'a') + "é",
                  "\"" + std::string(63, 'a') + "…\" (65 bytes; "},
        QuoteCase{"ThreeByteSequenceAcrossTheCut", std::string(62, 'a') + "€b",
                  "\"" + std::string(62, 'a') + "…\" (66 bytes; "},
        QuoteCase{"FourByteSequenceEndingAtTheCut", std::string(60, 'a') + "😀b",
                  "\"" + std::string(60, 'a') + "😀…\" (65 bytes; "},
        QuoteCase{"InvalidBytesShort",
                  "\xffin\xe2\x82"
                  "fo\xc0\xaf",
                  "\"\uFFFDin\uFFFD\uFFFDfo\uFFFD\uFFFD\" ("},
        // A sequence broken by the end of the text is no sequence: each byte is its own.
        QuoteCase{"BrokenSequenceAtTheCut", std::string(63, 'a') + "\xe2\x82" + "zz",
                  "\"" + std::string(63, 'a') + "\uFFFD…\" (67 bytes; "},
        QuoteCase{"MegabyteOfInvalidBytes", std::string(1 << 20, '\xff'),
                  [] {
                    std::string shown = "\"";
                    for (std::size_t i = 0; i < kMaxQuotedLevelText; ++i) shown += "\uFFFD";
                    return shown + "…\" (" + kMegabyte + " bytes; ";
                  }()}),
    [](const ::testing::TestParamInfo<QuoteCase>& info) { return info.param.name; });

TEST(ParseLevelTest, SetsTheLevelOnSuccessOnlyAndLeavesAnEarlierOneOnFailure) {
  Level level = Level::kInfo;
  EXPECT_FALSE(ParseLevel("fatal", level).has_value());
  EXPECT_EQ(level, Level::kFatal);
  EXPECT_TRUE(ParseLevel("fatally", level).has_value());
  EXPECT_EQ(level, Level::kFatal);
}

TEST(ParseLevelTest, LoggerWithAParsedMinimumWritesOnlyFromThatLevelUp) {
  Level minimum = Level::kTrace;
  ASSERT_FALSE(ParseLevel("Warn", minimum).has_value());
  const testing::MemFile file;
  {
    const Logger log(file.fd(), minimum);
    log.Debug().Msg("d");
    log.Info().Msg("i");
    log.Warn().Msg("w");
    log.Error().Msg("e");
  }
  EXPECT_EQ(testing::MaskRecordTimes(file.Contents()),
            "{\"level\":\"warn\",\"time\":\"…\",\"message\":\"w\"}\n"
            "{\"level\":\"error\",\"time\":\"…\",\"message\":\"e\"}\n");
}

}  // namespace
}  // namespace nodepart::logging
