// SPDX-License-Identifier: MIT
#include "logger.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <concepts>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "detail/logger_access.hpp"
#include "read_pipe.hpp"
#include "record_time.hpp"

namespace nodepart::logging {
namespace {

// Everything a logger writes to a pipe, read back once the writer is done.
std::string Capture(const std::function<void(const Logger&)>& write,
                    Level minimum = Level::kTrace) {
  nodepart::testing::Pipe p;
  std::string out;
  // Reads while the logger writes. A pipe holds a bounded number of bytes, so a record larger than
  // that, written with nobody reading, would block in its write for good.
  std::thread reader([&] { out = p.Drain(); });
  {
    // Scoped so that the logger is gone before the write end it was given is closed.
    const Logger logger(p.fds[1], minimum);
    write(logger);
  }
  // Closing the write end lets the reader see the end of the stream. With the join first, the
  // reader would wait for more bytes and the join for the reader.
  p.CloseWrite();
  // `out` belongs to the reader thread until this returns, so it may be read only after it.
  reader.join();
  return out;
}

// Times differ from run to run, so each is masked to the "…" that the expected texts hold in its
// place; the rest stays comparable byte for byte.
std::string WithoutTime(const std::string& records) {
  return nodepart::testing::MaskRecordTimes(records);
}

// One record layout: what to write, and the full text the pipe must then hold, line feeds
// included. The name becomes the end of the test's name, so it must be unique in the suite and
// made of letters, digits and underscores.
struct LayoutCase {
  const char* name;
  std::function<void(const Logger&)> write;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name on a failure;
// without it, a struct it cannot print is shown as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.name); }

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, WritesTheRecordByteForByte) {
  EXPECT_EQ(WithoutTime(Capture(GetParam().write)), GetParam().expected);
}

// The quotes in the text make each case that logs it also check that an error's text is escaped.
const errors::Sentinel kBroken{"broken \"pipe\""};

// Raw literals hold the JSON as it is read, so a backslash in them is one byte of the output; the
// line feed that ends a record stands in an ordinary literal beside them, where \n is a line feed.
INSTANTIATE_TEST_SUITE_P(
    Records, LayoutTest,
    ::testing::Values(
        LayoutCase{"NoCallerFields", [](const Logger& l) { l.Info().Msg("hello"); },
                   R"({"level":"info","time":"…","message":"hello"})"
                   "\n"},
        LayoutCase{"EmptyMessageIsLeftOut", [](const Logger& l) { l.Warn().Str("k", "v").Msg(""); },
                   R"({"level":"warn","k":"v","time":"…"})"
                   "\n"},
        LayoutCase{"KeyWithQuoteAndFieldWithLineFeed",
                   [](const Logger& l) { l.Debug().Str("a\"b", "x\ny").Msg("m\x7f"); },
                   R"({"level":"debug","a\"b":"x\ny","time":"…","message":"m\u007f"})"
                   "\n"},
        LayoutCase{"FieldsInOrderKeysNotDeduplicated",
                   [](const Logger& l) {
                     l.Error().Str("k", "1").Err(errors::Error(kBroken)).Str("k", "2").Msg("<&>");
                   },
                   R"({"level":"error","k":"1","error":"broken \"pipe\"","k":"2","time":"…",)"
                   R"("message":"<&>"})"
                   "\n"},
        LayoutCase{"FixedErrorPassedDirectly",
                   [](const Logger& l) { l.Error().Err(kBroken).Str("k", "v").Msg("x"); },
                   R"({"level":"error","error":"broken \"pipe\"","k":"v","time":"…","message":"x"})"
                   "\n"},
        LayoutCase{"NoErrorAddsNoField",
                   [](const Logger& l) { l.Error().Err(std::nullopt).Msg("x"); },
                   R"({"level":"error","time":"…","message":"x"})"
                   "\n"},
        LayoutCase{"StructuredValuesAreCopiedUnchanged",
                   [](const Logger& l) {
                     l.Info()
                         .Value("list", std::vector<std::string>{"a\x7f", "<b>", "\u2028"})
                         .Value("none", std::optional<std::vector<int>>{})
                         .Value("text", std::string(R"(["x"])"))
                         .Msg("v");
                   },
                   "{\"level\":\"info\",\"list\":[\"a\x7f\",\"<b>\",\"\\u2028\"],\"none\":null,"
                   R"("text":"[\"x\"]","time":"…","message":"v"})"
                   "\n"},
        LayoutCase{"RawJsonIsWrittenAsItStands",
                   [](const Logger& l) {
                     l.Info()
                         .RawJSON("raw", R"({"a":[1,"<\u0026"]})")
                         .RawJSON(std::string_view("k\"ey"), "null")
                         .RawJSON("text", R"("[\"x\"]")")
                         .Msg("m");
                   },
                   R"({"level":"info","raw":{"a":[1,"<\u0026"]},"k\"ey":null,)"
                   R"("text":"[\"x\"]","time":"…","message":"m"})"
                   "\n"},
        LayoutCase{"RefusedValueBecomesMarshalingError",
                   [](const Logger& l) {
                     // JSON has no form for NaN. The failure takes the value's place as a string,
                     // and the time and message still follow, so one bad value does not cost the
                     // record.
                     l.Info().Value("n", std::numeric_limits<double>::quiet_NaN()).Msg("m");
                   },
                   R"({"level":"info","n":"marshaling error: json: unsupported value: NaN",)"
                   R"("time":"…","message":"m"})"
                   "\n"},
        LayoutCase{"EveryLevelByName",
                   [](const Logger& l) {
                     // Fatal and Panic name a level and nothing more: the program runs on past
                     // both, or the comparison would never be reached. The empty messages keep
                     // each line down to its level and time.
                     l.Trace().Msg("");
                     l.Debug().Msg("");
                     l.Info().Msg("");
                     l.Warn().Msg("");
                     l.Error().Msg("");
                     l.Fatal().Msg("");
                     l.Panic().Msg("");
                   },
                   "{\"level\":\"trace\",\"time\":\"…\"}\n{\"level\":\"debug\",\"time\":\"…\"}\n"
                   "{\"level\":\"info\",\"time\":\"…\"}\n{\"level\":\"warn\",\"time\":\"…\"}\n"
                   "{\"level\":\"error\",\"time\":\"…\"}\n{\"level\":\"fatal\",\"time\":\"…\"}\n"
                   "{\"level\":\"panic\",\"time\":\"…\"}\n"},
        LayoutCase{"NamedRecordKeptAcrossStatements",
                   [](const Logger& l) {
                     // Each statement adds to the same record, in the order made. The time and the
                     // message are added by Msg, so they come last, and once.
                     Record r = l.Warn();
                     r.Str("a", "1");
                     r.Err(kBroken).Value("n", 2);
                     r.Msg("named");
                   },
                   R"({"level":"warn","a":"1","error":"broken \"pipe\"","n":2,"time":"…",)"
                   R"("message":"named"})"
                   "\n"},
        LayoutCase{"FinishedRecordIgnoresFurtherCalls",
                   [](const Logger& l) {
                     // The first Msg finishes the record. The calls after it add nothing, so
                     // "late" and "twice" leave no trace and the pipe gets one line, not two.
                     Record r = l.Info();
                     r.Msg("once");
                     r.Str("late", "x").Msg("twice");
                     EXPECT_FALSE(r.Enabled());
                   },
                   R"({"level":"info","time":"…","message":"once"})"
                   "\n"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// A chain on a temporary record hands the record on as a Record::Chain, a value that converts to
// no reference to the record and whose calls work on a temporary only, so that a chain kept in
// a name can do nothing; a named record hands back a reference to itself. Neither copies the
// record: it cannot be copied or moved at all, and nor can a Chain.
template <typename R, typename Result>
concept ChainGives = requires(R&& r) {
  { std::forward<R>(r).Str("k", "v") } -> std::same_as<Result>;
  { std::forward<R>(r).Str(std::string_view("k"), "v") } -> std::same_as<Result>;
  { std::forward<R>(r).Err(kBroken) } -> std::same_as<Result>;
  { std::forward<R>(r).Err(errors::Error(kBroken)) } -> std::same_as<Result>;
  { std::forward<R>(r).Err(std::optional<errors::Error>()) } -> std::same_as<Result>;
  { std::forward<R>(r).Value("k", 1) } -> std::same_as<Result>;
  { std::forward<R>(r).Value(std::string_view("k"), 1) } -> std::same_as<Result>;
  { std::forward<R>(r).RawJSON("k", "1") } -> std::same_as<Result>;
  { std::forward<R>(r).RawJSON(std::string_view("k"), "1") } -> std::same_as<Result>;
};
// Any call at all on a Chain of that kind.
template <typename C>
concept ChainUsable = requires(C&& c) {
  // The alternatives are joined by ||, so the concept holds if one call compiles, and its negation
  // proves that not one of those listed does. Each call has a requires of its own because within a
  // single one all would have to hold.
  std::forward<C>(c).Str("k", "v");
}
|| requires(C&& c) { std::forward<C>(c).Err(kBroken); }
|| requires(C&& c) { std::forward<C>(c).Value("k", 1); }
|| requires(C&& c) { std::forward<C>(c).Msg("m"); }
|| requires(C&& c) { std::forward<C>(c).Msg(std::string_view("m")); }
|| requires(C&& c) { std::forward<C>(c).Finish("m"); }
|| requires(C&& c) { std::forward<C>(c).Enabled(); };
// R&& collapses with the type given: Record& makes r an lvalue, a named record, while Record and
// Record::Chain make it a temporary. same_as tells a reference from a value, so returning Record&&
// where a Chain is due would fail.
static_assert(ChainGives<Record&, Record&>);
static_assert(ChainGives<Record, Record::Chain>);
static_assert(ChainGives<Record::Chain, Record::Chain>);
static_assert(ChainUsable<Record::Chain>);
// The lvalue forms stand for a chain kept in a name, as auto&& or const auto& would keep it.
static_assert(!ChainUsable<Record::Chain&> && !ChainUsable<const Record::Chain&>);
// If one of these held, a reference to a record could be made from a chain and outlive the
// temporary record behind it.
static_assert(!std::is_constructible_v<Record&, Record::Chain> &&
              !std::is_constructible_v<Record&&, Record::Chain> &&
              !std::is_constructible_v<const Record&, Record::Chain>);
static_assert(!std::is_copy_constructible_v<Record> && !std::is_move_constructible_v<Record>);
// Chains are still returned by value: a returned temporary initializes its target directly, with
// no copy or move needed.
static_assert(!std::is_copy_constructible_v<Record::Chain> &&
              !std::is_move_constructible_v<Record::Chain>);

// The same for a Context.
template <typename C>
concept ContextChainUsable = requires(C&& c) {
  // Logger() is among the calls because on a kept chain it would build a logger from a context
  // that has already ended.
  std::forward<C>(c).Str("k", "v");
}
|| requires(C&& c) { std::forward<C>(c).Err(kBroken); }
|| requires(C&& c) { std::forward<C>(c).Value("k", 1); }
|| requires(C&& c) { std::forward<C>(c).Minimum(Level::kInfo); }
|| requires(C&& c) { std::forward<C>(c).Output(1); }
|| requires(C&& c) { std::forward<C>(c).Logger(); };
// Logger() is absent here because it ends a chain with a logger instead of handing the chain on.
template <typename C, typename Result>
concept ContextChainGives = requires(C&& c) {
  { std::forward<C>(c).Str("k", "v") } -> std::same_as<Result>;
  { std::forward<C>(c).Err(kBroken) } -> std::same_as<Result>;
  { std::forward<C>(c).Value("k", 1) } -> std::same_as<Result>;
  { std::forward<C>(c).Minimum(Level::kInfo) } -> std::same_as<Result>;
  { std::forward<C>(c).Output(1) } -> std::same_as<Result>;
};
// The same three cases as for a record: named, temporary, and a chain in mid-expression.
static_assert(ContextChainGives<Context&, Context&>);
static_assert(ContextChainGives<Context, Context::Chain>);
static_assert(ContextChainGives<Context::Chain, Context::Chain>);
static_assert(ContextChainUsable<Context::Chain>);
static_assert(!ContextChainUsable<Context::Chain&> && !ContextChainUsable<const Context::Chain&>);
static_assert(!std::is_constructible_v<Context&, Context::Chain> &&
              !std::is_constructible_v<Context&&, Context::Chain> &&
              !std::is_constructible_v<const Context&, Context::Chain>);
static_assert(!std::is_copy_constructible_v<Context::Chain> &&
              !std::is_move_constructible_v<Context::Chain>);

TEST(LoggerTest, RecordsBelowTheMinimumAreDisabled) {
  const std::string out = Capture(
      [](const Logger& l) {
        // The record is disabled from the start, yet takes the calls below without effect, so
        // callers need not test the level first. A single byte from it would break the comparison
        // at the end.
        Record info = l.Info();
        EXPECT_FALSE(info.Enabled());
        info.Str("k", "v").Value("n", 1).RawJSON("r", "1").Err(errors::Error(std::string("e")));
        info.Msg("dropped");
        l.Warn().Msg("kept");
      },
      Level::kWarn);
  EXPECT_EQ(WithoutTime(out), R"({"level":"warn","time":"…","message":"kept"})"
                              "\n");
}

TEST(LoggerTest, LargeRecordsGrowPastTheInlineBuffer) {
  // The field alone is over three times the inline capacity, so the buffer must grow, and the
  // level and key written before the growth must survive it.
  const std::string big(3 * Buffer::kInlineCapacity + 17, 'x');
  const std::string out = Capture([&](const Logger& l) { l.Info().Str("big", big).Msg("m"); });
  EXPECT_EQ(WithoutTime(out), R"({"level":"info","big":")" + big +
                                  R"(","time":"…","message":"m"})"
                                  "\n");
}

// A record that ends near the end of the inline buffer, or past it, is written whole: a plain key,
// and the time, message and end, each written in one piece where the buffer has the room for it
// at its longest, and one by one, the buffer growing, where it has not.
TEST(LoggerTest, RecordsEndingNearTheInlineCapacityFinishWhole) {
  // The text is preceded by {"level":"info","f":" which is 21 bytes, so it ends 99 bytes short of
  // the inline capacity in the first round (21 - 120) and 21 past it in the last. Steps of one
  // move the boundary byte by byte through what follows the text.
  for (std::size_t fill = Buffer::kInlineCapacity - 120; fill <= Buffer::kInlineCapacity; ++fill) {
    const std::string text(fill, 'x');
    const std::string out = Capture([&](const Logger& l) {
      // Two ways to end a record: Msg sends the line to the descriptor, while Finish hands it back
      // as a view and sends nothing, which is why the pipe is expected to hold the info record
      // alone.
      l.Info().Str("f", text).Err(errors::Error(std::string("e"))).Msg("near the end");
      Record r = l.Warn();
      r.Str("f", text);
      const std::string_view line = r.Finish("finished");
      // A view owns no bytes, so it is copied into a string while r still lives.
      EXPECT_EQ(WithoutTime(std::string(line)), R"({"level":"warn","f":")" + text +
                                                    R"(","time":"…","message":"finished"})"
                                                    "\n")
          << fill;
    });
    // ASSERT stops at the first length that fails instead of repeating one failure for up to 121
    // of them. Inside the lambda above it would leave only the lambda.
    ASSERT_EQ(WithoutTime(out), R"({"level":"info","f":")" + text +
                                    R"(","error":"e","time":"…","message":"near the end"})"
                                    "\n")
        << fill;
  }
}

// The global logger writes records from trace up to whatever descriptor 2 is when they are
// written.
TEST(LoggerTest, GlobalLoggerWritesEveryLevelToStandardError) {
  // No reader thread is needed: two short records fit in the pipe's own buffer, so the writes
  // return before anything is read.
  nodepart::testing::Pipe p;
  // Keeps the real standard error reachable through a second descriptor until it is put back.
  const int saved = dup(2);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(p.fds[1], 2), 2);
  Global().Trace().Str("k", "v").Msg("trace to standard error");
  Global().Panic().Msg("panic to standard error");
  // Until this call descriptor 2 is a second write end of the pipe. It must be put back before the
  // Drain, which would otherwise wait for an end that closing the pipe's own write end does not
  // bring.
  ASSERT_EQ(dup2(saved, 2), 2);
  close(saved);
  p.CloseWrite();
  EXPECT_EQ(WithoutTime(p.Drain()),
            R"({"level":"trace","k":"v","time":"…","message":"trace to standard error"})"
            "\n"
            R"({"level":"panic","time":"…","message":"panic to standard error"})"
            "\n");
}

// Finished while the program's objects are made, before main: the global logger is
// constant-initialized, so it serves records whatever the order objects are made in.
const std::string kBeforeMain = [] {
  // The record has a name so that it lives until the view Finish returns has been copied into the
  // string.
  Record record = Global().Trace();
  return std::string(record.Finish("before main"));
}();

TEST(LoggerTest, GlobalLoggerServesRecordsBeforeMain) {
  EXPECT_EQ(WithoutTime(kBeforeMain), R"({"level":"trace","time":"…","message":"before main"})"
                                      "\n");
}

TEST(LevelNameTest, NamesEveryLevel) {
  EXPECT_EQ(LevelName(Level::kTrace), "trace");
  EXPECT_EQ(LevelName(Level::kWarn), "warn");
  EXPECT_EQ(LevelName(Level::kPanic), "panic");
  // A value outside the named levels gives an empty name, not a failure.
  EXPECT_EQ(LevelName(static_cast<Level>(42)), "");
  // Such a record passes the trace minimum and is still written, with the empty name as its level.
  const std::string out = Capture([](const Logger& l) { l.At(static_cast<Level>(42)).Msg("m"); });
  EXPECT_EQ(WithoutTime(out), R"({"level":"","time":"…","message":"m"})"
                              "\n");
}

// Keys and messages given as character arrays may be written without a look at their bytes,
// when the compiler can tell they need none (an optimized build; otherwise they take the path of
// a string_view). Either way the record is the one the string_view gives.
TEST(LoggerTest, CharacterArraysWriteAsTheirStringViews) {
  // The zeroed array is longer than the eight bytes copied in, so the text must be taken up to the
  // first zero, not to the end of the array. Its quote, put there at run time, must still be
  // escaped.
  char filled[16] = {};
  std::string("run\"time").copy(filled, 8);
  const std::vector<int> value{1, 2};
  const auto byArrays = [&](const Logger& l) {
    l.Info().Str("plain", "v").Value("list", value).Msg("done");
    // Escapes are needed in each place a text can stand: quotes in one key, a tab in the other, a
    // line feed and byte 7f in the message.
    l.Info().Str("needs \"escaping\"", "v").Value("tab\there", value).Msg("line\nfeed\x7f");
    // A zero byte inside a literal ends the text, so the matching line of byViews has "cut" and
    // "ends".
    l.Info().Str("cut\0short", "v").Value("", value).Msg("ends\0here");
    l.Info().Str(filled, "v").Msg(filled);
    l.Info().Str("k", "v").Msg("");
    // A named record goes through the lvalue forms of the same calls.
    Record r = l.Info();
    r.Str("named", "v").Value("named list", value);
    static_cast<void>(r.Finish("finished"));
    l.Info().Msg("a message of sixty-four bytes, the longest written as it stands...");
    l.Info().Msg("a message of sixty-five bytes, one more than is written as it stands");
  };
  const auto byViews = [&](const Logger& l) {
    using std::string_view;
    l.Info()
        .Str(string_view("plain"), "v")
        .Value(string_view("list"), value)
        .Msg(string_view("done"));
    l.Info()
        .Str(string_view("needs \"escaping\""), "v")
        .Value(string_view("tab\there"), value)
        .Msg(string_view("line\nfeed\x7f"));
    l.Info().Str(string_view("cut"), "v").Value(string_view(""), value).Msg(string_view("ends"));
    l.Info().Str(string_view("run\"time"), "v").Msg(string_view("run\"time"));
    l.Info().Str(string_view("k"), "v").Msg(string_view(""));
    Record r = l.Info();
    r.Str(string_view("named"), "v").Value(string_view("named list"), value);
    static_cast<void>(r.Finish(string_view("finished")));
    l.Info().Msg(string_view("a message of sixty-four bytes, the longest written as it stands..."));
    l.Info().Msg(
        string_view("a message of sixty-five bytes, one more than is written as it stands"));
  };
  // The string_view path is the reference. Equality alone would also hold if both paths were wrong
  // alike, so the last check looks for one line with its escapes spelled out.
  const std::string expected = WithoutTime(Capture(byViews));
  EXPECT_EQ(WithoutTime(Capture(byArrays)), expected);
  EXPECT_NE(expected.find(R"({"level":"info","needs \"escaping\"":"v","tab\there":[1,2],)"
                          R"("time":"…","message":"line\nfeed\u007f"})"),
            std::string::npos)
      << expected;
}

}  // namespace
}  // namespace nodepart::logging
