// SPDX-License-Identifier: MIT
// Child loggers: fixed fields, their order and encoding, children of children, and what a child
// shares with its parent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "detail/logger_access.hpp"
#include "logger.hpp"
#include "mem_file.hpp"
#include "record_time.hpp"

namespace nodepart::logging {
namespace {

using detail::LoggerAccess;
using testing::MaskRecordTimes;
using testing::MemFile;

// Writes records through parents and children into MemFiles and judges the bytes, masking the
// times where whole lines are compared. LoggerAccess shows what the bytes cannot: descriptor,
// minimum, time options and the destination pointed at. A parameterised test holds fixed fields to
// what a record writes for the same fields; the tests after it cover order, lifetimes, sharing,
// reuse of a Context, the global logger and threads. Files and root loggers are declared before
// the children that use them, so they are destroyed after them.
const errors::Sentinel kFull{"disk \"full\""};

// One set of fields, added to a Context or to a record alike.
struct FieldsCase {
  const char* name;
  // `fix` and `add` must name the same fields in the same order, since the two lines they lead to
  // are compared byte for byte.
  std::function<void(Context&)> fix;
  std::function<void(Record&)> add;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const FieldsCase& c, std::ostream* os) { *os << c.name; }

class FixedFieldsTest : public ::testing::TestWithParam<FieldsCase> {};

// A child's record is byte for byte the record with the same fields added to it first: the
// fixed fields go right after "level", escaped as the record's own would be.
TEST_P(FixedFieldsTest, ChildRecordEqualsTheRecordWithTheFieldsAddedFirst) {
  const MemFile file;
  const Logger parent(file.fd());
  // Named because `fix` takes an lvalue; on a temporary the same calls would give Chains.
  Context context = parent.With();
  GetParam().fix(context);
  const Logger child = context.Logger();
  child.Info().Str("own", "1").Msg("m");
  {
    // The same fields go in by hand before "own", the place where the child puts its fixed ones.
    Record flat = parent.Info();
    GetParam().add(flat);
    flat.Str("own", "1").Msg("m");
  }
  const std::string out = MaskRecordTimes(file.Contents());
  // JSON escapes a newline inside a key or value, so the first raw one ends the child's line; + 1
  // leaves it in the first half, as the second half has its own.
  const std::size_t split = out.find('\n') + 1;
  EXPECT_EQ(out.substr(0, split), out.substr(split));
}

// "None" shows that a child without fields writes what its parent would. The repeated "cluster" is
// there because keys are not merged, and Err(std::nullopt) because it adds nothing. The 10,000
// bytes of "big" exceed Buffer's 4,096 inline, so the child's fields need heap memory.
INSTANTIATE_TEST_SUITE_P(
    Fields, FixedFieldsTest,
    ::testing::Values(
        FieldsCase{"None", [](Context&) {}, [](Record&) {}},
        FieldsCase{"StringsInOrder",
                   [](Context& c) { c.Str("cluster", "frontier").Str("cluster", "again"); },
                   [](Record& r) { r.Str("cluster", "frontier").Str("cluster", "again"); }},
        FieldsCase{"Escaping", [](Context& c) { c.Str("a\"b\n", "x\x7f\xff<&>\t").Str("", ""); },
                   [](Record& r) { r.Str("a\"b\n", "x\x7f\xff<&>\t").Str("", ""); }},
        FieldsCase{"Values",
                   [](Context& c) {
                     // JSON has no number for NaN; the case fixes no spelling for it, just that
                     // child and record agree.
                     c.Value("rack", 12)
                         .Value("list", std::vector<std::string>{"a\x7f", "\u2028"})
                         .Value("none", std::optional<std::vector<int>>{})
                         .Value("nan", std::numeric_limits<double>::quiet_NaN());
                   },
                   [](Record& r) {
                     r.Value("rack", 12)
                         .Value("list", std::vector<std::string>{"a\x7f", "\u2028"})
                         .Value("none", std::optional<std::vector<int>>{})
                         .Value("nan", std::numeric_limits<double>::quiet_NaN());
                   }},
        FieldsCase{"Errors",
                   [](Context& c) { c.Err(kFull).Err(std::nullopt).Err(errors::Error("fresh")); },
                   [](Record& r) { r.Err(kFull).Err(std::nullopt).Err(errors::Error("fresh")); }},
        FieldsCase{"LargerThanARecordsInlineBuffer",
                   [](Context& c) { c.Str("big", std::string(10000, 'x')); },
                   [](Record& r) { r.Str("big", std::string(10000, 'x')); }}));

TEST(ChildLoggerTest, FieldsFollowLevelInTheOrderGiven) {
  const MemFile file;
  const Logger root(file.fd());
  const Logger log = root.With().Str("cluster", "frontier").Value("rack", 12).Logger();
  log.Info().Str("job", "42").Msg("started");
  // An empty message leaves "message" out, so the line ends after the time.
  log.Error().Msg("");
  EXPECT_EQ(MaskRecordTimes(file.Contents()),
            R"({"level":"info","cluster":"frontier","rack":12,"job":"42","time":"…",)"
            R"("message":"started"})"
            "\n"
            R"({"level":"error","cluster":"frontier","rack":12,"time":"…"})"
            "\n");
}

TEST(ChildLoggerTest, ChildrenOfChildrenAppendAndOutliveTheirParents) {
  const MemFile file;
  const Logger root(file.fd());
  {
    const Logger child = root.With().Str("a", "1").Logger();
    const Logger grandchild = child.With().Str("b", "2").Logger();
    grandchild.Info().Msg("g");
    child.Info().Msg("c");
  }
  // A grandchild made from a child that is gone by the time it writes.
  const auto make = [&root] {
    // This child is destroyed when `make` returns. The grandchild carries "a" in its own bytes and
    // writes to root's destination, so root is what must live on. With a Minimum of its own, the
    // child would have to live on too, as its descendants read that level from it.
    const Logger child = root.With().Str("a", "1").Logger();
    return child.With().Str("b", "2").Str("c", "3").Logger();
  };
  const Logger orphan = make();
  orphan.Warn().Msg("o");
  EXPECT_EQ(MaskRecordTimes(file.Contents()),
            R"({"level":"info","a":"1","b":"2","time":"…","message":"g"})"
            "\n"
            R"({"level":"info","a":"1","time":"…","message":"c"})"
            "\n"
            R"({"level":"warn","a":"1","b":"2","c":"3","time":"…","message":"o"})"
            "\n");
}

TEST(ChildLoggerTest, SharesTheParentsDestinationMinimumAndTimeUnlessGivenItsOwn) {
  const MemFile file;
  const MemFile other;
  const Logger root(file.fd(), Level::kWarn, {Zone::kUtc, Precision::kMilliseconds});
  const Logger shared = root.With().Str("k", "shared").Logger();
  EXPECT_EQ(LoggerAccess::Fd(shared), file.fd());
  EXPECT_EQ(LoggerAccess::Minimum(shared), Level::kWarn);
  EXPECT_EQ(LoggerAccess::Time(shared).zone, Zone::kUtc);
  EXPECT_EQ(LoggerAccess::Time(shared).precision, Precision::kMilliseconds);
  // Records that must not appear all say "dropped", so one search of the file covers them.
  shared.Info().Msg("dropped");
  shared.Warn().Msg("kept");

  // A child's minimum may be lower than its parent's: root stops at warn, yet this debug record is
  // written.
  const Logger verbose = root.With().Minimum(Level::kDebug).Str("k", "verbose").Logger();
  EXPECT_EQ(LoggerAccess::Minimum(verbose), Level::kDebug);
  verbose.Trace().Msg("dropped");
  verbose.Debug().Msg("kept");
  // A child of a child with its own minimum has that minimum too.
  EXPECT_EQ(LoggerAccess::Minimum(verbose.With().Logger()), Level::kDebug);

  // Made from `shared`, not root, so "k":"shared" comes before "to" and the warn minimum is still
  // followed; just the destination changes.
  const Logger elsewhere = shared.With().Output(other.fd()).Str("to", "other").Logger();
  EXPECT_EQ(LoggerAccess::Fd(elsewhere), other.fd());
  EXPECT_EQ(LoggerAccess::Minimum(elsewhere), Level::kWarn);
  elsewhere.Error().Msg("moved");
  // A child of the child given its own descriptor writes there.
  elsewhere.With().Str("deeper", "1").Logger().Error().Msg("deeper");

  const std::string out = file.Contents();
  const std::string elsewhereOut = other.Contents();
  EXPECT_EQ(out.find("dropped"), std::string::npos);
  EXPECT_NE(out.find(R"({"level":"warn","k":"shared","time":")"), std::string::npos);
  EXPECT_NE(out.find(R"({"level":"debug","k":"verbose","time":")"), std::string::npos);
  EXPECT_EQ(out.find("moved"), std::string::npos);
  // Position 0: this is the first record in the other file, with nothing of root's before it.
  EXPECT_EQ(elsewhereOut.find(R"({"level":"error","k":"shared","to":"other","time":")"), 0U);
  EXPECT_NE(elsewhereOut.find(R"({"level":"error","k":"shared","to":"other","deeper":"1",)"),
            std::string::npos);
  // Every record, through whichever logger, carries UTC milliseconds: "…T08:00:00.041Z".
  for (const std::string& records : {out, elsewhereOut}) {
    for (std::size_t at = records.find(R"("time":")"); at != std::string::npos;
         at = records.find(R"("time":")", at + 1)) {
      // "time":" is 8 characters long, so at + 8 is the first of the time itself. Date, T and
      // clock take 10 + 1 + 8 = 19, which puts the '.' at 19, three digits at 20 to 22 and Z at
      // 23: 24 in all.
      const std::string time = records.substr(at + 8, 24);
      EXPECT_EQ(time[19], '.') << time;
      EXPECT_EQ(time.substr(23), "Z") << time;
    }
  }
}

// A logger is its level, a pointer to where its records go and its fixed fields: the writer
// and the time cache are the destination's, once, whoever points at them.
static_assert(sizeof(Logger) < sizeof(detail::Destination));

// Children that share a destination point at the top logger's, however deep the line, and so
// write through its one delivery state and time cache; one given a descriptor has its own, and
// its children share that.
TEST(ChildLoggerTest, SharingChildrenPointAtTheTopLoggersDestination) {
  const MemFile file;
  const MemFile other;
  const Logger root(file.fd());
  const detail::Destination* const top = LoggerAccess::DestinationOf(root);
  ASSERT_NE(top, nullptr);
  const Logger child = root.With().Str("a", "1").Logger();
  // A minimum of its own changes the level a child reads, not where it writes, so the destination
  // stays shared.
  const Logger grandchild = child.With().Minimum(Level::kWarn).Logger();
  EXPECT_EQ(LoggerAccess::DestinationOf(child), top);
  EXPECT_EQ(LoggerAccess::DestinationOf(grandchild), top);
  const Logger elsewhere = grandchild.With().Output(other.fd()).Logger();
  const detail::Destination* const own = LoggerAccess::DestinationOf(elsewhere);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, top);
  EXPECT_EQ(own->fd(), other.fd());
  EXPECT_EQ(LoggerAccess::DestinationOf(elsewhere.With().Logger()), own);
  EXPECT_EQ(LoggerAccess::DestinationOf(Global().With().Logger()),
            LoggerAccess::DestinationOf(Global()));
}

TEST(ChildLoggerTest, NamedContextMakesLikeChildrenAgainAndFinishKeepsTheFields) {
  const MemFile file;
  const Logger root(file.fd());
  Context context = root.With();
  context.Str("a", "1");
  const Logger first = context.Logger();
  // Added after `first` was made, which must not show it: a child keeps its own copy of the
  // fields, not a view of the Context's buffer.
  context.Value("b", 2);
  const Logger second = context.Logger();
  Record record = second.Info();
  EXPECT_TRUE(record.Enabled());
  // Finish hands the line back instead of writing it, so the file holds nothing but the record of
  // `first`.
  const std::string line(record.Finish("kept"));
  first.Info().Msg("first");
  EXPECT_EQ(MaskRecordTimes(line), R"({"level":"info","a":"1","b":2,"time":"…","message":"kept"})"
                                   "\n");
  EXPECT_EQ(MaskRecordTimes(file.Contents()),
            R"({"level":"info","a":"1","time":"…","message":"first"})"
            "\n");
  // The minimum passes from a temporary Context through a Chain to the child, whose warn record is
  // then disabled.
  EXPECT_FALSE(root.With().Minimum(Level::kError).Logger().Warn().Enabled());
}

TEST(ChildLoggerTest, GlobalLoggersChildWritesToStandardErrorAndLeavesTheGlobalAlone) {
  const Logger child = Global().With().Str("k", "v").Logger();
  EXPECT_EQ(LoggerAccess::Fd(child), 2);
  EXPECT_EQ(LoggerAccess::Minimum(child), Level::kTrace);
  EXPECT_EQ(LoggerAccess::Fd(Global()), 2);
  // Finish keeps this line off standard error, and the lack of "k" in it shows that the child's
  // field stayed with the child.
  const std::string line(Global().Info().Finish("m"));
  EXPECT_EQ(MaskRecordTimes(line), "{\"level\":\"info\",\"time\":\"…\",\"message\":\"m\"}\n");
}

// Threads making children of one parent while others log through it and through them: every
// record whole, with its own thread's fields.
TEST(ChildLoggerTest, ChildrenAreMadeAndUsedFromManyThreadsAtOnce) {
  const MemFile file;
  const Logger root(file.fd());
  const Logger parent = root.With().Str("service", "np").Logger();
  constexpr int kThreads = 8;
  constexpr int kRecords = 200;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it; `parent` by reference, which
    // holds because the threads are joined before it is destroyed.
    threads.emplace_back([&parent, t] {
      for (int i = 0; i < kRecords; ++i) {
        // Made anew for each record, so that children are being made while other threads write
        // through the same parent.
        const Logger child = parent.With().Value("thread", t).Logger();
        child.Info().Value("i", i).Msg("m");
        parent.Debug().Value("thread", t).Msg("p");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string out = MaskRecordTimes(file.Contents());
  std::vector<int> seen(kThreads, 0);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    // The last line must end in a newline too; a record cut short fails here.
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    ++lines;
    int t = -1;
    int i = -1;
    // Two conversions mean a child's line. A parent's line differs at "debug", before the first
    // %d, so it gives 0 and goes to the other branch.
    if (std::sscanf(line.c_str(), R"({"level":"info","service":"np","thread":%d,"i":%d,)", &t,
                    &i) == 2) {
      ASSERT_TRUE(t >= 0 && t < kThreads) << line;
      // Nothing may follow "i" but the time and the message, so bytes mixed in from another record
      // show up here.
      EXPECT_EQ(line.substr(line.find(",\"time\"")), R"(,"time":"…","message":"m"})") << line;
      // A thread writes its records one after another, so its values of i stand in the file in
      // order even with other threads' lines between them. seen[t] is the next one expected: after
      // 0, 1 and 2 it is 3, and a lost or repeated record breaks the match.
      EXPECT_EQ(i, seen[static_cast<std::size_t>(t)]++) << line;
    } else {
      EXPECT_EQ(std::sscanf(line.c_str(), R"({"level":"debug","service":"np","thread":%d,)", &t), 1)
          << line;
    }
  }
  // 2 × 8 × 200 = 3,200 lines; with 200 child records for each thread checked next, the other
  // 1,600 are the parent's.
  EXPECT_EQ(lines, 2U * kThreads * kRecords);
  for (const int n : seen) EXPECT_EQ(n, kRecords);
}

}  // namespace
}  // namespace nodepart::logging
