// SPDX-License-Identifier: MIT
// Levels while the program runs: ParseLevels' text, SetMinimum on shared and own cells, named
// children and ApplyLevels, and the level text from an environment variable.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "detail/logger_access.hpp"
#include "level.hpp"
#include "logger.hpp"
#include "mem_file.hpp"
#include "record_time.hpp"

namespace nodepart::logging {
namespace {

using detail::LoggerAccess;
using Named = std::vector<std::pair<std::string_view, Level>>;

struct ParseLevelsCase {
  std::string text;
  std::optional<Level> minimum;             // on success
  Named names;                              // on success
  const errors::Sentinel* cause = nullptr;  // on failure
  std::size_t offset = 0;                   // on failure, for a bad clause
};

void PrintTo(const ParseLevelsCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.text);
}

class ParseLevelsTest : public ::testing::TestWithParam<ParseLevelsCase> {};

TEST_P(ParseLevelsTest, ReadsTheDefaultAndNamedClausesOrRefusesTheText) {
  const ParseLevelsCase& c = GetParam();
  LevelSettings out;
  out.minimum = Level::kPanic;
  out.names = {{"untouched", Level::kPanic}};
  const std::optional<errors::Error> err = ParseLevels(c.text, out);
  if (c.cause == nullptr) {
    ASSERT_FALSE(err.has_value()) << err->text();
    EXPECT_EQ(out.minimum, c.minimum);
    EXPECT_EQ(out.names, c.names);
    return;
  }
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->cause(), c.cause) << err->text();
  EXPECT_EQ(out.minimum, Level::kPanic);  // left alone
  EXPECT_EQ(out.names, (Named{{"untouched", Level::kPanic}}));
  if (c.cause == &ErrBadLevelClause) {
    EXPECT_EQ(err->offset(), c.offset);
    const std::size_t end = c.text.find(',', c.offset);
    const std::string clause =
        c.text.substr(c.offset, end == std::string::npos ? end : end - c.offset);
    // Quoted as ParseLevel quotes: a clause longer than kMaxQuotedLevelText is cut.
    const std::string quoted = clause.size() <= kMaxQuotedLevelText
                                   ? "\"" + clause + "\" ("
                                   : "\"" + clause.substr(0, kMaxQuotedLevelText) + "…\" (" +
                                         std::to_string(clause.size()) + " bytes; ";
    EXPECT_EQ(err->text(), "bad level clause " + quoted +
                               "want LEVEL or NAME=LEVEL, NAME of at most 64 ASCII letters, "
                               "digits, '.', '_', '-' or '/')");
  }
}

const std::string kName64(kMaxLoggerNameLength, 'n');
std::string ManyNames(std::size_t n) {
  std::string text = "info";
  for (std::size_t i = 0; i < n; ++i) text += ",n" + std::to_string(i) + "=debug";
  return text;
}
Named ManyNamed(std::size_t n) {
  static std::vector<std::string> names;
  names.clear();
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) names.push_back("n" + std::to_string(i));
  Named named;
  for (const std::string& name : names) named.emplace_back(name, Level::kDebug);
  return named;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseLevelsTest,
    ::testing::Values(
        ParseLevelsCase{"info", Level::kInfo, {}},
        ParseLevelsCase{"info,partitions=debug,net=warn",
                        Level::kInfo,
                        {{"partitions", Level::kDebug}, {"net", Level::kWarn}}},
        ParseLevelsCase{"net=WARN", std::nullopt, {{"net", Level::kWarn}}},
        // Names are kept as given; a later default, or a later level for a name, wins.
        ParseLevelsCase{
            "Net=debug,net=error", std::nullopt, {{"Net", Level::kDebug}, {"net", Level::kError}}},
        ParseLevelsCase{"info,net=debug,warn,net=error", Level::kWarn, {{"net", Level::kError}}},
        ParseLevelsCase{"a.b/c_d-9=trace", std::nullopt, {{"a.b/c_d-9", Level::kTrace}}},
        ParseLevelsCase{kName64 + "=fatal", std::nullopt, {{kName64, Level::kFatal}}},
        // Refused: empty clauses, blanks, names out of their alphabet or too long.
        ParseLevelsCase{"", std::nullopt, {}, &ErrBadLevelClause, 0},
        ParseLevelsCase{"info,", std::nullopt, {}, &ErrBadLevelClause, 5},
        ParseLevelsCase{",info", std::nullopt, {}, &ErrBadLevelClause, 0},
        ParseLevelsCase{"info,,net=warn", std::nullopt, {}, &ErrBadLevelClause, 5},
        ParseLevelsCase{"info, net=warn", std::nullopt, {}, &ErrBadLevelClause, 5},
        ParseLevelsCase{"=debug", std::nullopt, {}, &ErrBadLevelClause, 0},
        ParseLevelsCase{"info,n\xc3\xa9t=debug", std::nullopt, {}, &ErrBadLevelClause, 5},
        ParseLevelsCase{kName64 + "n=fatal", std::nullopt, {}, &ErrBadLevelClause, 0},
        // A level the clause gives that ParseLevel refuses is ParseLevel's error.
        ParseLevelsCase{"verbose", std::nullopt, {}, &ErrUnknownLevel},
        ParseLevelsCase{"info,net=", std::nullopt, {}, &ErrUnknownLevel},
        ParseLevelsCase{"net=warn ", std::nullopt, {}, &ErrUnknownLevel},
        ParseLevelsCase{"a=b=c", std::nullopt, {}, &ErrUnknownLevel},
        // As many names as a line keeps, and one more.
        ParseLevelsCase{ManyNames(kMaxLoggerNames), Level::kInfo, ManyNamed(kMaxLoggerNames)},
        ParseLevelsCase{ManyNames(kMaxLoggerNames + 1), std::nullopt, {}, &ErrTooManyLoggerNames}));

TEST(ParseLevelsTest, AnUnknownLevelIsParseLevelsErrorWordForWord) {
  LevelSettings out;
  Level unused{};
  const std::optional<errors::Error> err = ParseLevels("info,net=verbose", out);
  const std::optional<errors::Error> same = ParseLevel("verbose", unused);
  ASSERT_TRUE(err.has_value());
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(err->text(), same->text());
}

// Whether each logger writes a record at each level, as a row of seven: "0011111" for warn.
std::string Enabled(const Logger& log) {
  std::string row;
  for (int level = 0; level < 7; ++level) {
    row += log.At(static_cast<Level>(level)).Enabled() ? '1' : '0';
  }
  return row;
}
constexpr std::string_view kFromTrace = "1111111";
constexpr std::string_view kFromDebug = "0111111";
constexpr std::string_view kFromInfo = "0011111";
constexpr std::string_view kFromWarn = "0001111";
constexpr std::string_view kFromError = "0000111";

TEST(SetMinimumTest, SharersFollowTheCellTheyShareAndOwnersKeepTheirs) {
  const testing::MemFile file;
  const Logger root(file.fd(), Level::kInfo);
  const Logger shared = root.With().Str("k", "shared").Logger();
  const Logger sharedChild = shared.With().Logger();
  const Logger own = root.With().Minimum(Level::kWarn).Logger();
  const Logger ownChild = own.With().Logger();
  EXPECT_EQ(Enabled(shared), kFromInfo);
  EXPECT_EQ(Enabled(ownChild), kFromWarn);

  root.SetMinimum(Level::kDebug);
  EXPECT_EQ(Enabled(root), kFromDebug);
  EXPECT_EQ(Enabled(shared), kFromDebug);
  EXPECT_EQ(Enabled(sharedChild), kFromDebug);
  EXPECT_EQ(Enabled(own), kFromWarn);
  EXPECT_EQ(Enabled(ownChild), kFromWarn);

  own.SetMinimum(Level::kError);
  EXPECT_EQ(Enabled(own), kFromError);
  EXPECT_EQ(Enabled(ownChild), kFromError);
  EXPECT_EQ(Enabled(root), kFromDebug);

  // A child that shares a cell sets it for every logger that reads it.
  sharedChild.SetMinimum(Level::kTrace);
  EXPECT_EQ(Enabled(root), kFromTrace);
  EXPECT_EQ(Enabled(shared), kFromTrace);
  EXPECT_EQ(Enabled(own), kFromError);

  shared.Info().Msg("after");
  ownChild.Warn().Msg("dropped");
  EXPECT_EQ(testing::MaskRecordTimes(file.Contents()),
            R"({"level":"info","k":"shared","time":"…","message":"after"})"
            "\n");
}

TEST(SetMinimumTest, GlobalLoggersChildrenFollowIt) {
  const Logger child = Global().With().Str("k", "v").Logger();
  Global().SetMinimum(Level::kError);
  const std::string whileError = Enabled(child) + Enabled(Global());
  Global().SetMinimum(Level::kTrace);
  EXPECT_EQ(whileError, std::string(kFromError) + std::string(kFromError));
  EXPECT_EQ(Enabled(child), kFromTrace);
}

// One thread changes the level while others read it, for each record they start, through the
// top logger and a child: the level is read without a race (TSan), and a record started after a
// change the thread has seen (through `phase`, released after each change; the next change waits
// for every thread to have looked) follows it.
TEST(SetMinimumTest, ChangedFromAThreadWhileOthersLog) {
  const testing::MemFile file;
  const Logger root(file.fd(), Level::kInfo);
  const Logger child = root.With().Str("k", "v").Logger();
  constexpr int kThreads = 4;
  constexpr int kPhases = 200;
  std::atomic<int> phase{0};
  std::atomic<int> looked{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Logger& log = t % 2 == 0 ? root : child;
      for (int seen = 0; seen < kPhases;) {
        const int now = phase.load(std::memory_order_acquire);
        // Odd phases are at error, even ones at debug.
        const bool debugOn = log.Debug().Enabled();
        if (now == seen) continue;
        if (debugOn == (now % 2 == 1)) wrong.fetch_add(1, std::memory_order_relaxed);
        log.Error().Value("phase", now).Msg("");
        seen = now;
        looked.fetch_add(1, std::memory_order_release);
      }
    });
  }
  for (int p = 1; p <= kPhases; ++p) {
    root.SetMinimum(p % 2 == 1 ? Level::kError : Level::kDebug);
    phase.store(p, std::memory_order_release);
    while (looked.load(std::memory_order_acquire) < kThreads * p) std::this_thread::yield();
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Enabled(child), kFromDebug);
}

TEST(ApplyLevelsTest, NamedChildrenTakeTheirNamesLevelThoseMadeLaterToo) {
  const testing::MemFile file;
  const Logger root(file.fd(), Level::kInfo);
  const Logger partitions = root.With().Name("partitions").Logger();
  const Logger partitionsChild = partitions.With().Str("k", "v").Logger();
  const Logger net = root.With().Name("net", NameField::kWritten).Logger();
  const Logger other = root.With().Name("other").Logger();
  const Logger pinned = root.With().Name("net").Minimum(Level::kError).Logger();
  const Logger badName = root.With().Name("not a name").Logger();
  // Before any text, a name follows the top logger.
  root.SetMinimum(Level::kWarn);
  EXPECT_EQ(Enabled(partitions), kFromWarn);
  EXPECT_EQ(Enabled(other), kFromWarn);

  ASSERT_FALSE(root.ApplyLevels("info,partitions=debug,net=warn").has_value());
  const Logger netLater = root.With().Name("net").Logger();
  const Logger unnamedLater = partitions.With().Logger();
  EXPECT_EQ(Enabled(root), kFromInfo);
  EXPECT_EQ(Enabled(partitions), kFromDebug);
  EXPECT_EQ(Enabled(partitionsChild), kFromDebug);
  EXPECT_EQ(Enabled(unnamedLater), kFromDebug);
  EXPECT_EQ(Enabled(net), kFromWarn);
  EXPECT_EQ(Enabled(netLater), kFromWarn);
  EXPECT_EQ(Enabled(other), kFromInfo);
  EXPECT_EQ(Enabled(pinned), kFromError);
  EXPECT_EQ(Enabled(badName), kFromInfo);

  // The top's level moves the names no clause set, not those set.
  root.SetMinimum(Level::kError);
  EXPECT_EQ(Enabled(other), kFromError);
  EXPECT_EQ(Enabled(badName), kFromError);
  EXPECT_EQ(Enabled(partitions), kFromDebug);
  // A name set by SetMinimum stops following, until a text leaves it out.
  other.SetMinimum(Level::kTrace);
  root.SetMinimum(Level::kInfo);
  EXPECT_EQ(Enabled(other), kFromTrace);
  ASSERT_FALSE(
      partitions.ApplyLevels("warn,net=debug").has_value());  // from any logger of the line
  EXPECT_EQ(Enabled(root), kFromWarn);
  EXPECT_EQ(Enabled(other), kFromWarn);
  EXPECT_EQ(Enabled(partitions), kFromWarn);
  EXPECT_EQ(Enabled(net), kFromDebug);
  // Without a default clause, the top's level stays.
  ASSERT_FALSE(root.ApplyLevels("partitions=trace").has_value());
  EXPECT_EQ(Enabled(root), kFromWarn);
  EXPECT_EQ(Enabled(partitions), kFromTrace);
  EXPECT_EQ(Enabled(net), kFromWarn);

  net.Warn().Msg("w");
  EXPECT_EQ(testing::MaskRecordTimes(file.Contents()),
            R"({"level":"warn","logger":"net","time":"…","message":"w"})"
            "\n");
}

TEST(ApplyLevelsTest, ARefusedTextChangesNothing) {
  const testing::MemFile file;
  const Logger root(file.fd(), Level::kInfo);
  const Logger net = root.With().Name("net").Logger();
  ASSERT_FALSE(root.ApplyLevels("info,net=warn").has_value());
  for (const char* text : {"debug,net=verbose", "debug,net=trace,", "trace, net=trace"}) {
    EXPECT_TRUE(root.ApplyLevels(text).has_value()) << text;
    EXPECT_EQ(Enabled(root), kFromInfo) << text;
    EXPECT_EQ(Enabled(net), kFromWarn) << text;
  }
}

// A line keeps kMaxLoggerNames names, those of its children and its texts together: past that a
// named child shares its parent's minimum, and a text with a new name is refused whole.
TEST(ApplyLevelsTest, ALineKeepsABoundedNumberOfNames) {
  const testing::MemFile file;
  const Logger root(file.fd(), Level::kInfo);
  std::vector<std::string> names;
  names.reserve(kMaxLoggerNames);
  std::string text = "warn";
  for (std::size_t i = 0; i < kMaxLoggerNames; ++i) {
    names.push_back("n" + std::to_string(i));
    text += "," + names.back() + "=debug";
  }
  const Logger first = root.With().Name(names.front()).Logger();
  ASSERT_FALSE(root.ApplyLevels(text).has_value());
  EXPECT_EQ(Enabled(first), kFromDebug);
  const Logger last = root.With().Name(names.back()).Logger();
  EXPECT_EQ(Enabled(last), kFromDebug);
  const Logger beyond = root.With().Name("beyond").Logger();
  EXPECT_EQ(Enabled(beyond), kFromWarn);  // its parent's
  const std::optional<errors::Error> err = root.ApplyLevels("error,beyond=trace");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->cause(), &ErrTooManyLoggerNames);
  EXPECT_EQ(Enabled(root), kFromWarn);
  EXPECT_EQ(Enabled(first), kFromDebug);
}

struct EnvironmentCase {
  const char* name;
  std::vector<const char*> environment;  // without its final nullptr
  std::string_view expected;             // root's row after
  const errors::Sentinel* cause;         // nullptr: no error
};

void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

class ApplyLevelsFromEnvironmentTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(ApplyLevelsFromEnvironmentTest, ReadsTheNamedVariableOnly) {
  const EnvironmentCase& c = GetParam();
  const testing::MemFile file;
  const Logger root(file.fd(), Level::kInfo);
  std::vector<const char*> environment = c.environment;
  environment.push_back(nullptr);
  const std::optional<errors::Error> err =
      root.ApplyLevelsFromEnvironment("APP_LOG", environment.data());
  EXPECT_EQ(Enabled(root), c.expected);
  EXPECT_EQ(err.has_value(), c.cause != nullptr);
  if (err) {
    EXPECT_EQ(err->cause(), c.cause);
    EXPECT_EQ(err->text().substr(0, 9), "APP_LOG: ") << err->text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ApplyLevelsFromEnvironmentTest,
    ::testing::Values(
        EnvironmentCase{"Set", {"HOME=/", "APP_LOG=warn,net=debug"}, kFromWarn, nullptr},
        EnvironmentCase{"Unset", {"HOME=/"}, kFromInfo, nullptr},
        EnvironmentCase{"Empty", {"APP_LOG="}, kFromInfo, nullptr},
        EnvironmentCase{"OnlyAVariableWhoseNameItPrefixes",
                        {"APP_LOGS=error", "APP_LO=error", "APP_LOG", "APP_LOG=debug"},
                        kFromDebug,
                        nullptr},
        EnvironmentCase{"FirstOfTwo", {"APP_LOG=error", "APP_LOG=debug"}, kFromError, nullptr},
        EnvironmentCase{"BadLevel", {"APP_LOG=verbose"}, kFromInfo, &ErrUnknownLevel},
        EnvironmentCase{"BadClause", {"APP_LOG=info,,x=debug"}, kFromInfo, &ErrBadLevelClause}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& info) { return info.param.name; });

TEST(ApplyLevelsFromEnvironmentTest, ReadsTheProcessEnvironmentWithoutOne) {
  const testing::MemFile file;
  const Logger root(file.fd(), Level::kInfo);
  ASSERT_EQ(setenv("NODEPART_LEVELS_TEST", "error", 1), 0);
  const std::optional<errors::Error> err = root.ApplyLevelsFromEnvironment("NODEPART_LEVELS_TEST");
  unsetenv("NODEPART_LEVELS_TEST");
  EXPECT_FALSE(err.has_value());
  EXPECT_EQ(Enabled(root), kFromError);
  EXPECT_EQ(LoggerAccess::Minimum(root), Level::kError);
}

}  // namespace
}  // namespace nodepart::logging
