// SPDX-License-Identifier: MIT
// A record from a child logger allocates nothing, and a logger whose destination cannot be had
// says so: every heap allocation of this test program is counted, and may be refused, by a
// replaced global operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "logger.hpp"
#include "mem_file.hpp"

namespace {
std::atomic<std::size_t> allocations{0};
std::atomic<bool> refuseNext{false};  // the next allocation fails
std::atomic<int> refuseSecond{0};     // when 2, the allocation after the next fails
bool Refused() {
  if (refuseNext.exchange(false)) return true;
  int second = refuseSecond.load();
  while (second > 0 && !refuseSecond.compare_exchange_weak(second, second - 1)) {
  }
  return second == 1;
}
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (Refused()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (Refused()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace nodepart::logging {
namespace {

TEST(ChildAllocationTest, RecordsFromAChildAllocateNothing) {
  const testing::MemFile file;
  const Logger root(file.fd(), Level::kTrace, {Zone::kUtc, Precision::kMicroseconds});
  const Logger child =
      root.With().Str("cluster", "frontier").Value("rack", 12).Str("node", "nid0001").Logger();
  const Logger grandchild = child.With().Value("slot", 3).Logger();
  const std::string job = "job-42";
  child.Info().Msg("warm");  // the first record of a descriptor learns what it is
  const std::size_t before = allocations.load();
  for (int i = 0; i < 1000; ++i) {
    child.Info().Str("job", job).Value("tasks", i).Msg("started");
    grandchild.Debug().Value("tasks", i).Msg("");
  }
  const std::size_t made = allocations.load() - before;
  EXPECT_EQ(made, 0U);
  // The counter does count: making a child with fixed fields allocates their bytes.
  const std::size_t beforeChild = allocations.load();
  const Logger another = child.With().Str("k", "v").Logger();
  EXPECT_GT(allocations.load(), beforeChild);
  EXPECT_NE(file.Contents().find(R"({"level":"info","cluster":"frontier","rack":12,)"
                                 R"("node":"nid0001","job":"job-42","tasks":999,"time":")"),
            std::string::npos);
}

// Neither a limiter, letting records through or dropping them, nor the caller, nor a named
// child's level, nor a change of level allocates per record.
TEST(ChildAllocationTest, LimitedNamedAndCallerRecordsAllocateNothing) {
  const testing::MemFile file;
  const Logger root(file.fd(), Level::kInfo);
  Limiter everyOther = Limiter::EveryNth(2);
  Limiter perSecond = Limiter::PerInterval(10, std::chrono::seconds(1));
  const Logger named = root.With().Name("net").Caller().Logger();
  const Logger limited = root.With().Limit(perSecond).Logger();
  ASSERT_FALSE(root.ApplyLevels("info,net=debug").has_value());
  named.Info().Msg("warm");
  const std::size_t before = allocations.load();
  for (int i = 0; i < 1000; ++i) {
    named.Debug(everyOther).Value("i", i).Msg("limited");
    limited.Info().Value("i", i).Msg("per second");
    root.SetMinimum(i % 2 == 0 ? Level::kWarn : Level::kInfo);
  }
  EXPECT_EQ(allocations.load() - before, 0U);
  const std::string out = file.Contents();
  EXPECT_NE(out.find(R"("dropped":1,"i":2,)"), std::string::npos);
  EXPECT_NE(out.find(R"({"level":"debug","caller":"context_alloc_test.cpp:)"), std::string::npos);
}

// A top logger whose levels' table cannot be had (the allocation after its destination's) writes
// as any other, with a minimum of its own that SetMinimum and a default clause set; its named
// children share their parent's, and a text with names is refused.
TEST(DestinationAllocationTest, LoggerWithoutItsLevelsTableKeepsAMinimumOfItsOwn) {
  const testing::MemFile file;
  refuseSecond.store(2);
  const Logger root(file.fd(), Level::kInfo);
  ASSERT_EQ(refuseSecond.load(), 0);
  const Logger named = root.With().Name("net").Logger();
  EXPECT_FALSE(root.Debug().Enabled());
  root.SetMinimum(Level::kDebug);
  EXPECT_TRUE(named.Debug().Enabled());
  ASSERT_FALSE(root.ApplyLevels("warn").has_value());
  EXPECT_FALSE(named.Info().Enabled());
  const std::optional<errors::Error> err = root.ApplyLevels("error,net=trace");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->cause(), &ErrTooManyLoggerNames);
  EXPECT_TRUE(named.Warn().Enabled());
  root.Warn().Msg("written");
  EXPECT_NE(file.Contents().find(R"("message":"written")"), std::string::npos);
}

// A logger made with a descriptor, and a child given one, gets its destination when it is made;
// when that memory cannot be had, it says so in one line and every record of it is disabled.
TEST(DestinationAllocationTest, LoggerWithoutItsDestinationSaysSoOnceAndWritesNothing) {
  const testing::MemFile file;
  const std::string said =
      "nodepart: log record lost: no memory for the logger: every record of it is dropped\n";
  refuseNext.store(true);
  const Logger refused(file.fd());
  ASSERT_FALSE(refuseNext.load());  // the one allocation asked for was refused
  EXPECT_EQ(file.Contents(), said);
  EXPECT_FALSE(refused.Error().Enabled());
  refused.Error().Msg("dropped");
  refused.With().Str("k", "v").Logger().Error().Msg("dropped");

  const Logger root(file.fd());
  refuseNext.store(true);
  const Logger elsewhere = root.With().Output(file.fd()).Logger();
  ASSERT_FALSE(refuseNext.load());
  elsewhere.Error().Msg("dropped");
  root.Info().Msg("kept");
  EXPECT_EQ(file.Contents().substr(0, 2 * said.size()), said + said);
  EXPECT_EQ(file.Contents().find(R"("message":"dropped")"), std::string::npos);
  EXPECT_NE(file.Contents().find(R"("message":"kept")"), std::string::npos);
}

}  // namespace
}  // namespace nodepart::logging
