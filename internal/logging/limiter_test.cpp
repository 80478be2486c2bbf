// SPDX-License-Identifier: MIT
// Rate limits: the limiters' decisions step by step on a fake clock, their "dropped" field in
// records, and their counts when many threads meet at one limiter (run under TSan too).
#include "limiter.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "logger.hpp"
#include "mem_file.hpp"
#include "record_time.hpp"

namespace nodepart::logging {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A clock the test sets, in nanoseconds.
struct FakeClock {
  std::atomic<std::int64_t> now{0};
  static std::int64_t Now(const void* context) noexcept {
    return static_cast<const FakeClock*>(context)->now.load(std::memory_order_relaxed);
  }
  [[nodiscard]] Limiter::Clock clock() const noexcept { return {&Now, this}; }
};

// One call: the time it is made at, and what the limiter says (nothing: refused; else the
// number dropped it reports).
struct Step {
  std::int64_t atMilliseconds;
  std::optional<std::uint64_t> admitted;
};

struct LimiterCase {
  const char* name;
  std::uint32_t count;  // per second; 0 with `every` for every-nth
  std::uint64_t every;
  std::vector<Step> steps;
};

void PrintTo(const LimiterCase& c, std::ostream* os) { *os << c.name; }

class LimiterTest : public ::testing::TestWithParam<LimiterCase> {};

TEST_P(LimiterTest, AdmitsAndCountsStepByStep) {
  const LimiterCase& c = GetParam();
  FakeClock fake;
  Limiter limiter = c.every != 0 ? Limiter::EveryNth(c.every)
                                 : Limiter::PerInterval(c.count, seconds(1), fake.clock());
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    fake.now.store(step.atMilliseconds * 1'000'000);
    std::uint64_t dropped = 99;
    const bool admitted = limiter.Admit(dropped);
    EXPECT_EQ(admitted ? std::optional<std::uint64_t>(dropped) : std::nullopt, step.admitted)
        << "step " << i << " at " << step.atMilliseconds << " ms";
    if (!admitted) {
      EXPECT_EQ(dropped, 99U) << "step " << i;
    }
  }
}

constexpr std::nullopt_t kRefused = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Steps, LimiterTest,
    ::testing::Values(
        LimiterCase{"ThreeASecond",
                    3,
                    0,
                    {{0, 0},
                     {1, 0},
                     {2, 0},
                     {3, kRefused},
                     {999, kRefused},
                     // The next window lets three more through, the first with the two dropped.
                     {1000, 2},
                     {1500, 0},
                     {1999, 0},
                     {1999, kRefused},
                     // A window with nothing dropped, after windows with no records at all.
                     {7250, 1},
                     {7300, 0}}},
        LimiterCase{"NoneASecond", 0, 0, {{0, kRefused}, {1000, kRefused}, {5000, kRefused}}},
        LimiterCase{
            "OneASecondAcrossALongQuiet",
            1,
            0,
            {{0, 0}, {10, kRefused}, {20, kRefused}, {86'400'000, 2}, {86'400'001, kRefused}}},
        LimiterCase{"EveryThird",
                    0,
                    3,
                    {{0, 0},
                     {0, kRefused},
                     {0, kRefused},
                     {0, 2},
                     {0, kRefused},
                     {0, kRefused},
                     {5000, 2},
                     {5000, kRefused}}},
        LimiterCase{"EveryOne", 0, 1, {{0, 0}, {0, 0}, {0, 0}}}),
    [](const ::testing::TestParamInfo<LimiterCase>& info) { return info.param.name; });

// Per interval on a clock that jumps: one call at each time, in nanoseconds.
struct ClockStep {
  std::int64_t at;
  std::optional<std::uint64_t> admitted;
};

struct ClockCase {
  const char* name;
  std::uint32_t count;
  std::int64_t interval;  // nanoseconds
  std::vector<ClockStep> steps;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class LimiterClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(LimiterClockTest, AnyGapOpensAWindowAndABackwardClockNeverShutsIt) {
  const ClockCase& c = GetParam();
  FakeClock fake;
  Limiter limiter =
      Limiter::PerInterval(c.count, std::chrono::nanoseconds(c.interval), fake.clock());
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const ClockStep& step = c.steps[i];
    fake.now.store(step.at);
    std::uint64_t dropped = 99;
    const bool admitted = limiter.Admit(dropped);
    EXPECT_EQ(admitted ? std::optional<std::uint64_t>(dropped) : std::nullopt, step.admitted)
        << "step " << i << " at " << step.at << " ns";
  }
}

constexpr std::int64_t kMicrosecond = 1'000;
constexpr std::int64_t kSevenDays = std::int64_t{7} * 86'400 * 1'000'000'000;
constexpr std::int64_t kTwoTo40 = std::int64_t{1} << 40;
constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Clocks, LimiterClockTest,
    ::testing::Values(
        ClockCase{"NoGap", 1, kMicrosecond, {{0, 0}, {0, kRefused}, {999, kRefused}}},
        ClockCase{"OneInterval", 1, kMicrosecond, {{0, 0}, {500, kRefused}, {1000, 1}}},
        ClockCase{"TwoTo40Intervals",
                  1,
                  kMicrosecond,
                  {{0, 0},
                   {1, kRefused},
                   {kTwoTo40 * kMicrosecond, 1},
                   {kTwoTo40 * kMicrosecond + 1, kRefused},
                   {2 * kTwoTo40 * kMicrosecond, 1}}},
        ClockCase{"TwoTo40IntervalsLessOne",
                  1,
                  kMicrosecond,
                  {{0, 0}, {1, kRefused}, {(kTwoTo40 - 1) * kMicrosecond, 1}}},
        ClockCase{"JustPastHalfOfTwoTo40",
                  1,
                  kMicrosecond,
                  {{0, 0}, {((kTwoTo40 >> 1) + 1) * kMicrosecond, 0}}},
        ClockCase{"SevenDaysAtAMicrosecond",
                  1,
                  kMicrosecond,
                  {{0, 0},
                   {10, kRefused},
                   {kSevenDays, 1},
                   {kSevenDays + 10, kRefused},
                   {2 * kSevenDays, 1}}},
        ClockCase{"ThreeAWindowAcrossTwoTo40",
                  3,
                  kMicrosecond,
                  {{0, 0},
                   {1, 0},
                   {2, 0},
                   {3, kRefused},
                   {kTwoTo40 * kMicrosecond, 1},
                   {kTwoTo40 * kMicrosecond, 0},
                   {kTwoTo40 * kMicrosecond, 0},
                   {kTwoTo40 * kMicrosecond, kRefused}}},
        ClockCase{"TheMaximum", 1, 1, {{0, 0}, {0, kRefused}, {kMaxTime, 1}, {kMaxTime, kRefused}}},
        ClockCase{"TheMaximumAtAMicrosecond",
                  1,
                  kMicrosecond,
                  {{1, 0}, {kMaxTime, 0}, {kMaxTime, kRefused}}},
        // Back into the window before the kept one: counted in the kept one.
        ClockCase{"BackALittle",
                  1,
                  kMicrosecond,
                  {{5000, 0}, {5500, kRefused}, {4999, kRefused}, {5999, kRefused}, {6000, 3}}},
        // Back by more: a window of its own at once, and on from there.
        ClockCase{"BackTwoIntervals",
                  1,
                  kMicrosecond,
                  {{5000, 0}, {5001, kRefused}, {3999, 1}, {3999, kRefused}, {5000, 1}}},
        ClockCase{
            "BackALot",
            1,
            kMicrosecond,
            {{kSevenDays, 0}, {kSevenDays + 10, kRefused}, {1000, 1}, {1500, kRefused}, {2000, 1}}},
        ClockCase{"BackByTwoTo40Intervals",
                  1,
                  kMicrosecond,
                  {{(kTwoTo40 + 5) * kMicrosecond, 0},
                   {(kTwoTo40 + 5) * kMicrosecond, kRefused},
                   {5 * kMicrosecond, 1},
                   {5 * kMicrosecond, kRefused}}},
        ClockCase{"BackFromTheMaximum", 1, 1, {{kMaxTime, 0}, {kMaxTime, kRefused}, {0, 1}}}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

// A limited record carries "dropped" where its limiter let it through: after the fixed fields
// for a logger's limiter, in the order of the calls for a call site's; a call site's replaces
// the logger's; a record below the minimum never reaches the limiter.
TEST(LimitedRecordTest, CarriesTheDroppedCountAfterTheFixedFields) {
  const testing::MemFile file;
  FakeClock fake;
  Limiter perLogger = Limiter::PerInterval(1, seconds(1), fake.clock());
  Limiter perSite = Limiter::EveryNth(2);
  const Logger root(file.fd(), Level::kInfo);
  const Logger limited = root.With().Str("k", "v").Limit(perLogger).Logger();
  const Logger limitedChild = limited.With().Value("n", 1).Logger();
  limited.Info().Str("a", "1").Msg("first");
  limited.Info().Msg("dropped");
  limitedChild.Warn().Msg("dropped");
  limited.Debug().Msg("below the minimum");
  fake.now.store(1'000'000'000);
  limitedChild.Error().Str("a", "2").Msg("second");
  // A call site's limiter in place of the logger's, whose window is spent.
  limited.Info(perSite).Msg("site 1");
  limited.Info(perSite).Msg("dropped");
  limited.Info(perSite).Msg("site 3");
  limited.Debug(perSite).Msg("below the minimum");
  limited.Info(perSite).Msg("dropped");
  limited.Info(perSite).Msg("site 5");
  EXPECT_EQ(testing::MaskRecordTimes(file.Contents()),
            R"({"level":"info","k":"v","a":"1","time":"…","message":"first"})"
            "\n"
            R"({"level":"error","k":"v","n":1,"dropped":2,"a":"2","time":"…","message":"second"})"
            "\n"
            R"({"level":"info","k":"v","time":"…","message":"site 1"})"
            "\n"
            R"({"level":"info","k":"v","dropped":1,"time":"…","message":"site 3"})"
            "\n"
            R"({"level":"info","k":"v","dropped":1,"time":"…","message":"site 5"})"
            "\n");
}

// A call site's own limiter, a constant-initialized static as limiter.hpp shows it, counts the
// calls of that site across calls of its function.
void ReportRarely(const Logger& log, int i) {
  constinit static Limiter limit = Limiter::EveryNth(3);
  log.Warn(limit).Value("i", i).Msg("rare");
}

TEST(LimitedRecordTest, ACallSitesStaticLimiterSpansItsCalls) {
  const testing::MemFile file;
  const Logger root(file.fd());
  for (int i = 0; i < 7; ++i) ReportRarely(root, i);
  EXPECT_EQ(testing::MaskRecordTimes(file.Contents()),
            R"({"level":"warn","i":0,"time":"…","message":"rare"})"
            "\n"
            R"({"level":"warn","dropped":2,"i":3,"time":"…","message":"rare"})"
            "\n"
            R"({"level":"warn","dropped":2,"i":6,"time":"…","message":"rare"})"
            "\n");
}

// Threads meeting at one limiter: in one window, exactly `count` go through however many try,
// and every refused record is counted once, in a later record's "dropped".
TEST(LimiterThreadsTest, LetsThroughExactlyTheCountAndCountsEveryDrop) {
  constexpr int kThreads = 8;
  constexpr int kTries = 20000;
  constexpr std::uint32_t kCount = 1000;
  FakeClock fake;
  Limiter perInterval = Limiter::PerInterval(kCount, milliseconds(10), fake.clock());
  Limiter everyNth = Limiter::EveryNth(7);
  std::atomic<std::uint64_t> admitted[2] = {0, 0};
  std::atomic<std::uint64_t> reported[2] = {0, 0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kTries; ++i) {
        Limiter* const limiters[2] = {&perInterval, &everyNth};
        for (int k = 0; k < 2; ++k) {
          std::uint64_t dropped = 0;
          if (limiters[k]->Admit(dropped)) {
            admitted[k].fetch_add(1);
            reported[k].fetch_add(dropped);
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  constexpr std::uint64_t kTotal = std::uint64_t{kThreads} * kTries;
  EXPECT_EQ(admitted[0].load(), kCount);
  // The next window's first record reports every refusal not yet reported.
  fake.now.store(10'000'000);
  std::uint64_t dropped = 0;
  ASSERT_TRUE(perInterval.Admit(dropped));
  EXPECT_EQ(reported[0].load() + dropped, kTotal - kCount);
  EXPECT_EQ(admitted[1].load(), (kTotal + 6) / 7);
  EXPECT_EQ(reported[1].load(), (admitted[1].load() - 1) * 6);
}

// Threads meeting at a limiter whose windows open one after another while they try: no window
// lets more than its count through, however the threads race at its opening.
TEST(LimiterThreadsTest, NoWindowLetsMoreThanItsCountThrough) {
  constexpr int kThreads = 8;
  constexpr std::uint32_t kCount = 2;
  constexpr int kWindows = 3000;
  FakeClock fake;
  Limiter limiter = Limiter::PerInterval(kCount, milliseconds(1), fake.clock());
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> tried{0};
  std::atomic<std::uint64_t> admitted{0};
  std::atomic<std::uint64_t> reported{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!done.load(std::memory_order_relaxed)) {
        std::uint64_t dropped = 0;
        tried.fetch_add(1, std::memory_order_relaxed);
        if (limiter.Admit(dropped)) {
          admitted.fetch_add(1, std::memory_order_relaxed);
          reported.fetch_add(dropped, std::memory_order_relaxed);
        }
      }
    });
  }
  for (int w = 1; w <= kWindows; ++w) {
    // Each window opens once every thread has had a few tries at the one before.
    const std::uint64_t before = tried.load();
    while (tried.load() < before + std::uint64_t{4} * kThreads) std::this_thread::yield();
    fake.now.store(std::int64_t{w} * 1'000'000);
  }
  done.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(admitted.load(), std::uint64_t{kCount} * (kWindows + 1));
  EXPECT_GT(admitted.load(), std::uint64_t{kWindows} / 2);
  fake.now.store(std::int64_t{kWindows + 1} * 1'000'000);
  std::uint64_t dropped = 0;
  ASSERT_TRUE(limiter.Admit(dropped));
  EXPECT_EQ(admitted.load() + reported.load() + dropped, tried.load());
}

// Threads meeting at a limiter whose clock jumps far ahead and back (by 2^40 intervals, by days,
// back to the start): no jump shuts it, and every refused record is counted once.
TEST(LimiterThreadsTest, JumpsOfTheClockNeverShutTheLimiter) {
  constexpr int kThreads = 8;
  constexpr int kSteps = 400;
  FakeClock fake;
  fake.now.store(1'000'000'000);  // a window none of the steps is in
  Limiter limiter = Limiter::PerInterval(1, std::chrono::microseconds(1), fake.clock());
  const std::int64_t times[] = {0, (std::int64_t{1} << 40) * 1000,
                                std::int64_t{7} * 86'400'000'000'000, 3000,
                                std::numeric_limits<std::int64_t>::max() - 1000};
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> tried{0};
  std::atomic<std::uint64_t> admitted{0};
  std::atomic<std::uint64_t> reported{0};
  // Each thread's tries begun and tries whose outcome is counted: a try begun after a jump reads
  // the clock after it, and once every thread has finished one, the window of the jump has been
  // asked for and every admission in it counted.
  std::array<std::atomic<std::uint64_t>, kThreads> begun{};
  std::array<std::atomic<std::uint64_t>, kThreads> finished{};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!done.load()) {
        begun[t].fetch_add(1);
        std::uint64_t dropped = 0;
        tried.fetch_add(1, std::memory_order_relaxed);
        if (limiter.Admit(dropped)) {
          admitted.fetch_add(1);
          reported.fetch_add(dropped, std::memory_order_relaxed);
        }
        finished[t].fetch_add(1);
      }
    });
  }
  std::uint64_t shut = 0;  // steps at whose end nothing had been let through since the jump
  for (int step = 0; step < kSteps; ++step) {
    const std::uint64_t before = admitted.load();
    fake.now.store(times[step % std::size(times)] + (step % 2 == 0 ? 0 : 1000));
    std::array<std::uint64_t, kThreads> marks{};
    for (int t = 0; t < kThreads; ++t) marks[t] = begun[t].load();
    const std::uint64_t triedBefore = tried.load();
    while (tried.load() < triedBefore + std::uint64_t{8} * kThreads) std::this_thread::yield();
    if (admitted.load() == before) {
      // An admitting thread may not have counted its admission yet: wait for it.
      for (int t = 0; t < kThreads; ++t) {
        while (finished[t].load() <= marks[t]) std::this_thread::yield();
      }
      if (admitted.load() == before) ++shut;
    }
  }
  done.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shut, 0U);
  fake.now.store(12'345'000);
  std::uint64_t dropped = 0;
  ASSERT_TRUE(limiter.Admit(dropped));
  EXPECT_EQ(admitted.load() + reported.load() + dropped, tried.load());
}

// Threads logging through a limited logger while the clock moves: every line whole, and the
// records written and the drops they report add up to the records tried.
TEST(LimiterThreadsTest, LimitedLoggerWrittenFromManyThreads) {
  constexpr int kThreads = 6;
  constexpr int kTries = 3000;
  const testing::MemFile file;
  FakeClock fake;
  Limiter limiter = Limiter::PerInterval(50, milliseconds(1), fake.clock());
  const Logger root(file.fd());
  const Logger limited = root.With().Limit(limiter).Logger();
  std::vector<std::thread> threads;
  threads.reserve(kThreads + 1);
  std::atomic<int> done{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kTries; ++i) limited.Info().Msg("m");
      done.fetch_add(1);
    });
  }
  threads.emplace_back([&] {
    while (done.load() < kThreads) fake.now.fetch_add(100'000);
  });
  for (std::thread& thread : threads) thread.join();
  fake.now.fetch_add(1'000'000);
  limited.Info().Msg("last");
  const std::string out = testing::MaskRecordTimes(file.Contents());
  std::uint64_t lines = 0;
  std::uint64_t dropped = 0;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    ++lines;
    unsigned long long n = 0;
    if (std::sscanf(line.c_str(), R"({"level":"info","dropped":%llu,"time")", &n) == 1) {
      dropped += n;
    } else {
      EXPECT_EQ(line.substr(0, 24), R"({"level":"info","time":")") << line;
    }
  }
  EXPECT_EQ(lines + dropped, std::uint64_t{kThreads} * kTries + 1);
  EXPECT_LT(dropped, std::uint64_t{kThreads} * kTries);
}

}  // namespace
}  // namespace nodepart::logging
