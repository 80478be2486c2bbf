// SPDX-License-Identifier: MIT
// A record from a child logger allocates nothing, and a logger whose destination cannot be had
// says so: every heap allocation of this test program is counted, and may be refused, by the
// replaced global operator new of counting_new.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "counting_new.hpp"
#include "logger.hpp"
#include "mem_file.hpp"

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
  const std::size_t before = testing::Allocations();
  for (int i = 0; i < 1000; ++i) {
    child.Info().Str("job", job).Value("tasks", i).Msg("started");
    grandchild.Debug().Value("tasks", i).Msg("");
  }
  const std::size_t made = testing::Allocations() - before;
  EXPECT_EQ(made, 0U);
  // The counter does count: making a child with fixed fields allocates their bytes.
  const std::size_t beforeChild = testing::Allocations();
  const Logger another = child.With().Str("k", "v").Logger();
  EXPECT_GT(testing::Allocations(), beforeChild);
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
  const std::size_t before = testing::Allocations();
  for (int i = 0; i < 1000; ++i) {
    named.Debug(everyOther).Value("i", i).Msg("limited");
    limited.Info().Value("i", i).Msg("per second");
    root.SetMinimum(i % 2 == 0 ? Level::kWarn : Level::kInfo);
  }
  EXPECT_EQ(testing::Allocations() - before, 0U);
  const std::string out = file.Contents();
  EXPECT_NE(out.find(R"("dropped":1,"i":2,)"), std::string::npos);
  EXPECT_NE(out.find(R"({"level":"debug","caller":"context_alloc_test.cpp:)"), std::string::npos);
}

// A top logger whose levels' table cannot be had (the allocation after its destination's) writes
// as any other, with a minimum of its own that SetMinimum and a default clause set; its named
// children share their parent's, and a text with names is refused.
TEST(DestinationAllocationTest, LoggerWithoutItsLevelsTableKeepsAMinimumOfItsOwn) {
  const testing::MemFile file;
  testing::RefuseSecondAllocation();
  const Logger root(file.fd(), Level::kInfo);
  ASSERT_FALSE(testing::RefusalPending());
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
  testing::RefuseNextAllocation();
  const Logger refused(file.fd());
  ASSERT_FALSE(testing::RefusalPending());  // the one allocation asked for was refused
  EXPECT_EQ(file.Contents(), said);
  EXPECT_FALSE(refused.Error().Enabled());
  refused.Error().Msg("dropped");
  refused.With().Str("k", "v").Logger().Error().Msg("dropped");

  const Logger root(file.fd());
  testing::RefuseNextAllocation();
  const Logger elsewhere = root.With().Output(file.fd()).Logger();
  ASSERT_FALSE(testing::RefusalPending());
  elsewhere.Error().Msg("dropped");
  root.Info().Msg("kept");
  EXPECT_EQ(file.Contents().substr(0, 2 * said.size()), said + said);
  EXPECT_EQ(file.Contents().find(R"("message":"dropped")"), std::string::npos);
  EXPECT_NE(file.Contents().find(R"("message":"kept")"), std::string::npos);
}

}  // namespace
}  // namespace nodepart::logging
