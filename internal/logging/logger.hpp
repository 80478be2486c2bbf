// SPDX-License-Identifier: MIT
// A structured logger that writes JSON records, one object per line, to a file descriptor: one
// of the caller's, which the caller keeps open while the logger lives, or a LogFile's, which the
// logger keeps open itself (log_file.hpp).
//     logging::Global().Error().Err(err).Msg("something went wrong...");
// writes {"level":"error","error":"…","time":"2026-12-21T08:00:00Z","message":"something…"}: the
// level, the fixed fields (context.hpp), the caller's fields in order, the time and the message
// (docs/logging.md has the whole layout). A record below the logger's minimum level, or one its
// limiter refuses, is disabled: every call on it does nothing.
//
// Delivery: a record is handed to the descriptor in one write(2) when it is finished, resumed
// until whole; one that cannot be delivered is lost, and one diagnostic line says so. Nothing in
// the record path throws, aborts or exits, and every call leaves errno as it found it.
// Lifetime and threads: a Logger may be used from any number of threads at once without a lock; a
// Record belongs to the thread that started it and must not outlive its Logger, nor a logger the
// destination it shares (context.hpp).
#ifndef NODEPART_INTERNAL_LOGGING_LOGGER_HPP_
#define NODEPART_INTERNAL_LOGGING_LOGGER_HPP_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "../errors/error.hpp"
#include "../json/encoder.hpp"
#include "../json/escape.hpp"
#include "buffer.hpp"
#include "call_site.hpp"
#include "context.hpp"  // IWYU pragma: export (Logger::With's Context)
#include "detail/destination.hpp"
#include "detail/field_calls.hpp"
#include "detail/fields.hpp"
#include "detail/fixed_fields.hpp"
#include "detail/level_table.hpp"
#include "level.hpp"
#include "limiter.hpp"
#include "log_file.hpp"
#include "time_format.hpp"

namespace nodepart::logging {

class Record;

namespace detail {
template <>
class Chain<Record>;
}  // namespace detail

// A record under construction. Made by Logger::At; finished, and written, by Msg.
//
// A record is used in one of two ways. As a temporary, chained in one expression:
//     log.Info().Str("k", "v").Msg("m");
// where each call on the temporary returns a Record::Chain, which lets the chain go on but cannot
// be kept past its expression. Or named, kept on purpose across statements:
//     Record r = log.Info();
//     r.Str("k", "v");
//     r.Msg("m");
// where each call returns a reference to `r`. A record is neither copied nor moved: its buffer
// stays where it was made.
//
// Its fields: Str (a string), Err (an error's text, under "error"; nothing when there is no
// error), Value (a structured value's JSON encoding, or the record string "marshaling error: "
// and the failure's text when the encoder refuses it) and RawJSON (JSON text the caller has made,
// as it stands: one whole value of valid UTF-8 on one line, as json::Append writes it, which
// nothing checks), each with a key given as a string or as a character array, whose plain
// literals are written without a look at their bytes (detail/field_calls.hpp).
class Record : public detail::FieldCalls<Record, Record, true> {
 public:
  // What a call on a temporary record returns: a value that stands for the record until the end
  // of the expression. It converts to no reference to the record, and its calls can be made on a
  // temporary Chain only, so a chain kept in a name is refused when it is used:
  //     Record& r = log.Info().Str("k", "v");   // does not compile
  //     Record&& r = log.Info().Str("k", "v");  // does not compile
  //     auto&& r = log.Info().Str("k", "v");    // compiles, but then r.Msg("m") does not
  // (only std::move(r).Msg("m") would, which says that the dead record is used on purpose). A
  // Chain is neither copied nor moved. Its calls are Record's, each returning the next Chain; a
  // Chain is one reference, inlined away.
  using Chain = detail::Chain<Record>;

  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() = default;

  // Finishes the record with `message` and writes it. Later calls on the record do nothing.
  void Msg(std::string_view message) noexcept;
  // The same, for a message given as a character array (see detail::KnownPlain).
  template <std::size_t N>
  [[gnu::always_inline]] void Msg(const char (&message)[N]) noexcept {
    if (!detail::KnownPlain(message)) return Msg(std::string_view(message));
    // Tested here rather than in MsgPlain alone, so that a disabled record makes no call.
    if (destination_ != nullptr) MsgPlain(message, N - 1);
  }

  // Finishes the record with `message` like Msg but writes nothing: returns the whole line, line
  // feed included, valid while the record lives. Empty for a disabled record, or one whose
  // memory could not be had.
  //
  // This is the hook for a destination of the caller's own (a queue, a ring kept for a crash
  // report, syslog, a test): the line holds the same bytes Msg would write, fixed fields and
  // time options included, and the caller hands it on. The logger's delivery (resumed writes,
  // torn lines, signals) is then the caller's to provide.
  [[nodiscard]] std::string_view Finish(std::string_view message) noexcept;
  // The same, for a message given as a character array (see detail::KnownPlain).
  template <std::size_t N>
  [[nodiscard, gnu::always_inline]] std::string_view Finish(const char (&message)[N]) noexcept {
    if (!detail::KnownPlain(message)) return Finish(std::string_view(message));
    return FinishPlain(message, N - 1);
  }

  // False for a record below the minimum level, or one already written.
  [[nodiscard]] bool Enabled() const noexcept { return destination_ != nullptr; }

  // A disabled record: what Logger::At makes below the minimum level, or for a record a limiter
  // drops, inline, so that a record no one wants costs a few stores and tests rather than the
  // call of the constructor below (docs/performance.md). Provided rather than defaulted, for
  // `Record()` would then value-initialize, zeroing the 4 KiB buffer.
  Record() noexcept {}  // NOLINT(modernize-use-equals-default): see above
  // A record at `level` for `destination` (nullptr: disabled), begun with the `fixed` fields:
  // what Logger::At makes.
  Record(const detail::Destination* destination, Level level,
         const detail::FixedFields& fixed) noexcept;
  // The same, then "caller" when `caller` is given and "dropped" when `dropped` is not 0: what
  // Logger::At makes for a logger that writes the caller or a record that passed a limiter.
  Record(const detail::Destination* destination, Level level, const detail::FixedFields& fixed,
         const CallSite* caller, std::uint64_t dropped) noexcept;

 private:
  template <typename, typename, bool>
  friend class detail::FieldCalls;

  // What the field calls need of a record (detail/field_calls.hpp).
  [[gnu::always_inline]] Buffer* FieldsOut() noexcept {
    return destination_ != nullptr ? &buffer_ : nullptr;
  }

  // Msg and Finish for a non-empty message that needs no escaping.
  void MsgPlain(const char* message, std::size_t size) noexcept;
  std::string_view FinishPlain(const char* message, std::size_t size) noexcept;
  // Finish's work, for the record's destination (kHanded false: Msg) or for the caller (true:
  // Finish, whose line never holds byte escapes, json/escape.hpp).
  template <bool kHanded>
  std::string_view Complete(std::string_view message) noexcept;
  template <bool kHanded>
  std::string_view CompletePlain(const char* message, std::size_t size) noexcept;
  // The time field, then the end of the record; the line, or empty when its memory could not be
  // had.
  void AppendTime() noexcept;
  template <bool kHanded>
  std::string_view Close() noexcept;
  // The end of a record whose bytes are all written: the line, or empty.
  template <bool kHanded>
  std::string_view End() noexcept;
  // End for a buffer that is not ordinary (failed, or keeping invalid bytes).
  [[gnu::cold]] std::string_view EndUnusual(bool handed) noexcept;

  const detail::Destination* destination_ = nullptr;  // where the record goes, and its clock
  Buffer buffer_;
};

namespace detail {

// Record::Chain: the field calls, then the record's endings, each on the record it stands for.
template <>
class Chain<Record> final : public FieldCalls<Chain<Record>, Record, true> {
 public:
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  ~Chain() = default;

  void Msg(std::string_view message) && noexcept { target_.Msg(message); }
  template <std::size_t N>
  [[gnu::always_inline]] void Msg(const char (&message)[N]) && noexcept {
    target_.Msg(message);
  }
  // The line is valid to the end of the expression, while the record lives.
  [[nodiscard]] std::string_view Finish(std::string_view message) && noexcept {
    return target_.Finish(message);
  }
  template <std::size_t N>
  [[nodiscard, gnu::always_inline]] std::string_view Finish(const char (&message)[N]) && noexcept {
    return target_.Finish(message);
  }
  [[nodiscard]] bool Enabled() const&& noexcept { return target_.Enabled(); }

 private:
  template <typename, typename, bool>
  friend class FieldCalls;
  template <typename T, typename D>
  friend T& TargetOf(D& calls) noexcept;
  explicit Chain(Record& record) noexcept : target_(record) {}

  Record& target_;
};

}  // namespace detail

namespace detail {
// What the tests look at inside a logger (detail/logger_access.hpp).
struct LoggerAccess;
}  // namespace detail

class Logger {
 public:
  // Writes to `fd` every record at `minimum` or above. The logger never closes `fd`.
  explicit Logger(int fd = 2, Level minimum = Level::kTrace) noexcept;
  // The same, with record times written in `time`.
  Logger(int fd, Level minimum, TimeFormat time) noexcept;
  // Writes to `file` every record at `minimum` or above, with times in `time`, and keeps the
  // file open for as long as the logger lives, whatever becomes of the caller's LogFile.
  explicit Logger(const LogFile& file, Level minimum = Level::kTrace,
                  TimeFormat time = {}) noexcept;
  // Writes every record at `minimum` or above to `destination`, which the logger shares and
  // does not own, and which must outlive it: the global logger's, or a test's with a write
  // function of its own.
  // The line's levels are `levels`, made with the same minimum, which must outlive it too (the
  // global logger's); without it, the logger has a minimum of its own and its named children
  // share it. With `keepsInvalidBytes`, its records and its children's that share the
  // destination keep the invalid UTF-8 of their record strings as byte escapes (json/escape.hpp),
  // for a destination that reads them back: the journal's (journal.hpp).
  constexpr Logger(const detail::Destination& destination, Level minimum,
                   detail::LevelTable* levels = nullptr, bool keepsInvalidBytes = false) noexcept
      : minimum_(levels != nullptr ? &levels->top() : &own_),
        own_(minimum),
        levels_(levels),
        destination_(&destination),
        fields_(keepsInvalidBytes) {}
  // The child that Context::Logger makes.
  explicit Logger(const detail::ChildOptions& child) noexcept;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;
  ~Logger() = default;

  // Starts a record at `level`; a disabled one when `level` is below the minimum, or when the
  // logger's limiter refuses it. `site` is the call's place (call_site.hpp), written only by a
  // logger made with Context::Caller.
  [[nodiscard]] Record At(Level level, CallSite site = {}) const noexcept {
    if (level < minimum_->load(std::memory_order_relaxed)) return Record();
    if (__builtin_expect(extras_, 0)) return Start(level, site);
    return Record(destination_, level, fields_);
  }
  // The same, through the call's own limiter in place of the logger's (limiter.hpp).
  [[nodiscard]] Record At(Level level, Limiter& limiter, CallSite site = {}) const noexcept {
    std::uint64_t dropped = 0;
    if (level < minimum_->load(std::memory_order_relaxed) || !limiter.Admit(dropped)) {
      return Record();
    }
    return Start(level, site, dropped);
  }
  [[nodiscard, gnu::always_inline]] Record Trace(CallSite site = {}) const noexcept {
    return At(Level::kTrace, site);
  }
  [[nodiscard, gnu::always_inline]] Record Debug(CallSite site = {}) const noexcept {
    return At(Level::kDebug, site);
  }
  [[nodiscard, gnu::always_inline]] Record Info(CallSite site = {}) const noexcept {
    return At(Level::kInfo, site);
  }
  [[nodiscard, gnu::always_inline]] Record Warn(CallSite site = {}) const noexcept {
    return At(Level::kWarn, site);
  }
  [[nodiscard, gnu::always_inline]] Record Error(CallSite site = {}) const noexcept {
    return At(Level::kError, site);
  }
  [[nodiscard, gnu::always_inline]] Record Fatal(CallSite site = {}) const noexcept {
    return At(Level::kFatal, site);
  }
  [[nodiscard, gnu::always_inline]] Record Panic(CallSite site = {}) const noexcept {
    return At(Level::kPanic, site);
  }
  [[nodiscard]] Record Trace(Limiter& limiter, CallSite site = {}) const noexcept {
    return At(Level::kTrace, limiter, site);
  }
  [[nodiscard]] Record Debug(Limiter& limiter, CallSite site = {}) const noexcept {
    return At(Level::kDebug, limiter, site);
  }
  [[nodiscard]] Record Info(Limiter& limiter, CallSite site = {}) const noexcept {
    return At(Level::kInfo, limiter, site);
  }
  [[nodiscard]] Record Warn(Limiter& limiter, CallSite site = {}) const noexcept {
    return At(Level::kWarn, limiter, site);
  }
  [[nodiscard]] Record Error(Limiter& limiter, CallSite site = {}) const noexcept {
    return At(Level::kError, limiter, site);
  }
  [[nodiscard]] Record Fatal(Limiter& limiter, CallSite site = {}) const noexcept {
    return At(Level::kFatal, limiter, site);
  }
  [[nodiscard]] Record Panic(Limiter& limiter, CallSite site = {}) const noexcept {
    return At(Level::kPanic, limiter, site);
  }

  // Starts a child logger with fixed fields of its own: see context.hpp.
  [[nodiscard]] Context With() const noexcept { return Context(*this); }

  // Levels while the program runs. A logger reads its minimum level from a cell it may share:
  // the top logger's cell, which its children share unless made with a minimum of their own
  // (Context::Minimum) or a name (Context::Name); a named child's, its name's in the line (a
  // line: a top logger made with a descriptor or a LogFile, or the global one, and all its
  // descendants); or a child's own, which its children share. SetMinimum sets the cell the
  // logger reads, for every logger that reads it: the top logger's and so the line's, but for
  // names set or given their own; a name's, which then stops following the top's; or a child's
  // own. It may be called from any thread while others log: a record reads the cell once,
  // relaxed, and records started after SetMinimum returns, in any thread that sees the return,
  // follow it (others may still take the old level for a moment).
  //
  // A top logger made with a descriptor or a LogFile gets its line's levels (a table of 2.5 KiB)
  // when it is made, after its destination; should that memory not be had, it reads a minimum
  // of its own, which SetMinimum and ApplyLevels' default clause set, its named children share
  // their parents', and ApplyLevels refuses a text with names (ErrTooManyLoggerNames).
  void SetMinimum(Level minimum) const noexcept;

  // Sets the line's levels from a text that ParseLevels reads (level.hpp):
  //     log.ApplyLevels("info,partitions=debug,net=warn")
  // sets the top logger's minimum to info (when the text has a default clause), every child
  // named "partitions" to debug and every child named "net" to warn, those made later too. A
  // name the text leaves out follows the top logger's minimum again, even one SetMinimum set. A
  // child given a minimum of its own keeps it. Called on any logger of a line, it applies to
  // the line. On failure (ParseLevels' errors, or ErrTooManyLoggerNames when the line would
  // hold more than kMaxLoggerNames names) nothing changes. Any thread may call it.
  [[nodiscard]] std::optional<errors::Error> ApplyLevels(std::string_view text) const;
  // ApplyLevels with the value of the environment variable `variable`, read from `environment`
  // (an array of "NAME=value" ending in nullptr, as main's third argument or environ), or with
  // getenv when that is nullptr (getenv is not safe against a setenv in another thread). An
  // unset or empty variable changes nothing. An error's text begins with the variable's name:
  //     NODEPART_LOG: unknown level "verbose" (want trace, …)
  [[nodiscard]] std::optional<errors::Error> ApplyLevelsFromEnvironment(
      std::string_view variable, const char* const* environment = nullptr) const;

 private:
  friend struct detail::LoggerAccess;

  // The record of an enabled call that writes the caller or passes the logger's limiter; of
  // one that a call's limiter let through after `dropped` others.
  [[nodiscard]] Record Start(Level level, CallSite site) const noexcept;
  [[nodiscard]] Record Start(Level level, CallSite site, std::uint64_t dropped) const noexcept;

  // The cell the minimum level is read from: the line's (levels_), or own_, or an ancestor's
  // own_ (SetMinimum).
  std::atomic<Level>* minimum_;
  // The cell of a logger made with a minimum of its own, or of a top logger without a table.
  mutable std::atomic<Level> own_;
  // The line's levels: the top logger's, which it owns in ownLevels_ (none for the global one,
  // whose table is logger.cpp's); none when its memory could not be had.
  detail::LevelTable* levels_ = nullptr;
  // The logger's limiter (Context::Limit), and whether its records carry the caller; extras_
  // when either is wanted, so that a record of a logger with neither tests one byte.
  Limiter* limiter_ = nullptr;
  bool caller_ = false;
  bool extras_ = false;
  // The destination this logger owns: none for a child that shares its parent's, or for a
  // logger on a destination it was given.
  std::unique_ptr<const detail::Destination> ownDestination_;
  // Where its records go: ownDestination_'s, or the one it shares. None when its own could not
  // be had.
  const detail::Destination* destination_ = nullptr;
  detail::FixedFields fields_;
  // Made after the destination, whose memory is the one a logger must have.
  std::unique_ptr<detail::LevelTable> ownLevels_;
};

// The process-wide logger: standard error, minimum level trace. It is constant-initialized, so
// it exists before any code of the program runs. Its levels may be set while the program runs
// (SetMinimum, ApplyLevels); nothing else of it changes.
[[nodiscard]] const Logger& Global() noexcept;

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_LOGGER_HPP_
