// A structured logger that writes JSON records, one object per line, to a file descriptor.
//
// A record is started at a level, given fields, and finished with a message:
//     logging::Global().Error().Err(err).Msg("something went wrong...");
// which writes
//     {"level":"error","error":"…","time":"2026-12-21T08:00:00Z","message":"something…"}
// Fields appear in this order: "level", the logger's fixed fields (below), the caller's fields in
// the order they were added (keys are not de-duplicated), "time" (the wall-clock time when the
// record was finished, RFC 3339: local time to the second unless the logger's TimeFormat says
// UTC or a fraction of a second), and "message" (left out when the message is empty). No
// whitespace stands outside strings. Keys, level names, string fields, error texts and messages are
// record strings (escape.hpp); structured values are written by the JSON encoder (encoder.hpp).
//
// A record below the logger's minimum level is disabled: every call on it does nothing, so calls
// can be chained without testing. Fatal and panic are levels only: writing a record at them does
// not end the process.
//
// Child loggers: Logger::With makes a Context, which gathers fields and makes a child logger:
//     const Logger log = Global().With().Str("cluster", "frontier").Value("rack", 12).Logger();
//     log.Info().Str("job", "42").Msg("started");
// writes {"level":"info","cluster":"frontier","rack":12,"job":"42","time":"…","message":"started"}.
// The fixed fields are encoded once, when the child is made, and kept as bytes: a record from
// a child copies them after "level" and allocates nothing more than a record of any logger. A
// child of a child has its parent's fixed fields, then its own. A child writes to its parent's
// destination (the same descriptor, the same delivery state, the same time cache) with its
// parent's minimum level and time options, unless the Context gave it a minimum level or a
// descriptor of its own.
//
// Lifetime of a child: it refers to the logger at the top of its line, the one that owns the
// destination it shares (the global logger, or one made with a descriptor, or a child given
// one with Context::Output), never to an intermediate child. That top logger must outlive the
// child, as a Logger must outlive its records; the global logger lives until the process ends,
// so children of it, and their children, can never dangle. Intermediate children may go first.
//
// Delivery: a record is assembled in a buffer of its own (4 KiB inline, growing on the heap
// beyond that) and handed to the descriptor in one write(2) when it is finished. Interrupted
// and short writes are resumed, and a non-blocking descriptor that is full is waited on until it
// takes the rest, so a record that can be delivered arrives whole. A record that cannot be
// delivered (closed descriptor, full disk, file-size limit, no reader, reset connection) is
// lost: the logger makes one attempt to write a one-line diagnostic to the same descriptor and
// returns. Nothing in the record path throws, aborts or exits, and every call leaves errno as
// it found it.
//
// Torn lines: when a write stops part-way through a line (a disk that fills up, a file-size
// limit), the fragment stays a line of its own: the next line the logger writes begins with a
// line feed. The same holds for a regular file that, when the logger first writes to it, does
// not end in a line feed before the write position (the fragment of an earlier run). A record
// another thread writes at the very moment a fragment is left may still land after it on the same
// line, and two threads that both close the same fragment leave an empty line.
//
// Signals: when the descriptor is a pipe, a socket or a regular file, the logger blocks SIGPIPE
// and SIGXFSZ in the writing thread for the length of its writes (diagnostic included) and takes
// back each of them its writes raised, so a reader that has gone, a reset connection or a
// file-size limit costs a lost record rather than the process. A signal of the host's that was
// already pending stays pending, and the signals' dispositions are never changed. The kind of
// descriptor is learnt on the first record written; a host that later puts a pipe, a socket or
// a regular file in place of a descriptor of another kind with dup2 must handle SIGPIPE and
// SIGXFSZ itself.
//
// Threads: a Logger may be used from any number of threads at once without a lock. Each record
// owns its buffer and reaches the descriptor in one write, so records never interleave: on a
// pipe up to PIPE_BUF (4096 bytes on Linux), which the kernel writes whole. A pipe may split a
// larger write, and records from other threads (or processes) may then land between its pieces. A
// Record belongs to the thread that started it and must not outlive its Logger. A child
// logger, once made, is as immutable as any other: it may be made from a logger that other
// threads are using, and used by any number of threads at once.
#ifndef NODEPART_INTERNAL_LOGGING_LOGGER_HPP_
#define NODEPART_INTERNAL_LOGGING_LOGGER_HPP_

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "../errors/error.hpp"
#include "../json/encoder.hpp"
#include "../json/escape.hpp"
#include "level.hpp"

struct iovec;
struct stat;

namespace nodepart::logging {

// Appends `when` as local wall-clock time, e.g. 2026-12-21T08:00:00Z or 2026-12-21T02:00:00-06:00.
// Returns the number of bytes written to `out`, which must hold kMaxTimeLength bytes. Leaves
// errno as it found it.
//
// The text always names the instant `when` exactly. RFC 3339 writes offsets in whole minutes,
// so the zone's offset (from localtime_r) is rounded to the nearest minute, a half minute toward
// zero, and the clock fields are those of `when` plus the rounded offset: a zone of local mean
// time such as +00:19:32 is written +00:20. An offset that rounds to zero is written Z. An
// offset RFC 3339 cannot write (a day or more) and a time the C library cannot convert (a year
// beyond its range) are written as UTC, with Z. The fields are computed here, for any time_t, so
// no time is ever written as another; a year outside 0000 to 9999 is written with as many digits
// as it needs and a leading '-' when negative.
inline constexpr std::size_t kMaxTimeLength = 48;
std::size_t FormatLocalTime(std::time_t when, char* out) noexcept;

// How a logger writes record times: the zone, and the digits of a second's fraction. The
// default is local time to the second, as FormatLocalTime writes it.
enum class Zone : std::uint8_t {
  kLocal,  // the process's zone (TZ), as FormatLocalTime
  kUtc,    // always Z, whatever the process's zone
};
// Digits after the seconds, as RFC 3339 writes a fraction (.sss, .ssssss or .sssssssss).
enum class Precision : std::uint8_t {
  kSeconds = 0,
  kMilliseconds = 3,
  kMicroseconds = 6,
  kNanoseconds = 9,
};
struct TimeFormat {
  Zone zone = Zone::kLocal;
  Precision precision = Precision::kSeconds;
};

// `when` to the second in `zone`: FormatLocalTime for kLocal; for kUtc the same fields with a
// zero offset, ending in Z. `out` must hold kMaxTimeLength bytes; leaves errno alone.
std::size_t FormatTime(std::time_t when, Zone zone, char* out) noexcept;

// `when` in `format`: the text to the second, then, unless the precision is kSeconds, "." and
// the fraction of the second to that many digits, cut rather than rounded (a time never names a
// later instant than the clock read), before the zone: 2026-12-21T08:00:00.041Z. A tv_nsec
// outside 0 to 999,999,999 is carried into the seconds. `out` must hold kMaxTimeLength bytes.
std::size_t FormatTime(const std::timespec& when, TimeFormat format, char* out) noexcept;

// The bytes of one record: kInlineCapacity inline, more on the heap. When memory for a larger
// record cannot be had, the buffer marks itself as failed and ignores further bytes.
class Buffer {
 public:
  static constexpr std::size_t kInlineCapacity = 4096;

  Buffer() noexcept = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  void append(const char* bytes, std::size_t n) noexcept {
    if (n > capacity_ - size_ && !Reserve(n)) return;
    CopySmall(data_ + size_, bytes, n);
    size_ += n;
  }
  void push_back(char c) noexcept {
    if (size_ == capacity_ && !Reserve(1)) return;
    data_[size_++] = c;
  }
  // Shrinks, or grows with zero bytes.
  void resize(std::size_t n) noexcept;
  // Marks the buffer as failed, as when memory could not be had.
  void Fail() noexcept { failed_ = true; }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] const char* data() const noexcept { return data_; }
  [[nodiscard]] bool failed() const noexcept { return failed_; }

 private:
  // Records are made of many short pieces: copy those inline with two overlapping moves of a
  // Word each (head and tail) rather than through a call to memcpy.
  template <typename Word>
  static void CopyOverlapping(char* to, const char* from, std::size_t n) noexcept {
    Word head;
    Word tail;
    __builtin_memcpy(&head, from, sizeof head);
    __builtin_memcpy(&tail, from + n - sizeof tail, sizeof tail);
    __builtin_memcpy(to, &head, sizeof head);
    __builtin_memcpy(to + n - sizeof tail, &tail, sizeof tail);
  }
  static void CopySmall(char* to, const char* from, std::size_t n) noexcept {
    if (n >= 8 && n <= 16) {
      CopyOverlapping<std::uint64_t>(to, from, n);
    } else if (n >= 4 && n < 8) {
      CopyOverlapping<std::uint32_t>(to, from, n);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      __builtin_memcpy(to, from, n);
    }
  }

  // Makes room for `extra` more bytes; false (and failed) when that memory cannot be had.
  bool Reserve(std::size_t extra) noexcept;

  char* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInlineCapacity;
  bool failed_ = false;
  std::unique_ptr<char[]> heap_;
  char inline_[kInlineCapacity];
};

class Logger;
class Context;

// The formatted time, in one zone, of the latest second seen, shared by all threads of one
// logger without a lock (a sequence lock of atomics): a record finished in the same second
// reuses the text instead of converting the clock again. A change of the process's time zone
// (TZ and tzset) shows from the next second on. A fraction of a second is no part of the cache:
// the logger puts it in after (FormatTime's rule), so the cache serves every precision.
class TimeCache {
 public:
  constexpr explicit TimeCache(Zone zone = Zone::kLocal) noexcept : zone_(zone) {}
  TimeCache(const TimeCache&) = delete;
  TimeCache& operator=(const TimeCache&) = delete;

  // Writes FormatTime(now, zone) to `out` (kMaxTimeLength bytes) and returns its length.
  std::size_t Format(std::time_t now, char* out) const noexcept;

  [[nodiscard]] Zone zone() const noexcept { return zone_; }

 private:
  static constexpr std::size_t kWords = kMaxTimeLength / 8;
  mutable std::atomic<std::uint64_t> version_{0};  // odd while the text is being replaced
  mutable std::atomic<std::int64_t> second_{INT64_MIN};
  mutable std::atomic<std::uint32_t> length_{0};
  mutable std::atomic<std::uint64_t> text_[kWords] = {};
  Zone zone_;
};

// A record under construction. Made by Logger; finished, and written, by Msg.
//
// A record is used in one of two ways. As a temporary, chained in one expression:
//     log.Info().Str("k", "v").Msg("m");
// where each call on the temporary returns it as an rvalue, so that the chain cannot be kept
// past its expression: `Record& r = log.Info().Str("k", "v");` does not compile. Or named, kept
// on purpose across statements:
//     Record r = log.Info();
//     r.Str("k", "v");
//     r.Msg("m");
// where each call returns a reference to `r`. A record is neither copied nor moved: its buffer
// stays where it was made.
class Record {
 public:
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() = default;

  // A string field.
  Record& Str(std::string_view key, std::string_view value) & noexcept;
  Record&& Str(std::string_view key, std::string_view value) && noexcept {
    return std::move(Str(key, value));
  }

  // An error field: key "error", value the error's text. Adds nothing when there is no error.
  Record& Err(const errors::Error& err) & noexcept;
  Record& Err(const std::optional<errors::Error>& err) & noexcept;
  Record& Err(const errors::Sentinel& err) & noexcept;
  Record&& Err(const errors::Error& err) && noexcept { return std::move(Err(err)); }
  Record&& Err(const std::optional<errors::Error>& err) && noexcept { return std::move(Err(err)); }
  Record&& Err(const errors::Sentinel& err) && noexcept { return std::move(Err(err)); }

  // A structured-value field: the JSON encoding of `value`, or the record string
  // "marshaling error: " and the failure's text when the encoder refuses it.
  template <json::Encodable V>
  Record& Value(std::string_view key, const V& value) & noexcept {
    if (logger_ == nullptr) return *this;
    Key(key);
    if (const std::optional<errors::Error> err = json::Append(buffer_, value)) MarshalError(*err);
    return *this;
  }
  template <json::Encodable V>
  Record&& Value(std::string_view key, const V& value) && noexcept {
    return std::move(Value(key, value));
  }

  // Finishes the record with `message` and writes it. Later calls on the record do nothing.
  void Msg(std::string_view message) noexcept;

  // Finishes the record with `message` like Msg but writes nothing: returns the whole line, line
  // feed included, valid while the record lives. Empty for a disabled record, or one whose
  // memory could not be had.
  //
  // This is the hook for a destination of the caller's own (a queue, a ring kept for a crash
  // report, syslog, a test): the line holds the same bytes Msg would write, fixed fields and
  // time options included, and the caller hands it on. The logger's delivery (resumed writes,
  // torn lines, signals) is then the caller's to provide.
  [[nodiscard]] std::string_view Finish(std::string_view message) noexcept;

  // False for a record below the minimum level, or one already written.
  [[nodiscard]] bool Enabled() const noexcept { return logger_ != nullptr; }

 private:
  friend class Logger;
  friend class Context;
  // A record at `level` from `logger` (nullptr: disabled), begun with its fixed fields.
  Record(const Logger* logger, Level level) noexcept;
  // No level and no fields yet: the fixed fields a Context gathers.
  explicit Record(const Logger* logger) noexcept : logger_(logger) {}

  void Key(std::string_view key) noexcept;
  void MarshalError(const errors::Error& err) noexcept;

  const Logger* logger_;  // the logger whose destination and clock serve the record
  Buffer buffer_;
};

// The fields a child logger is made with (Logger::With), each added as to a record:
//     const Logger log = Global().With().Str("cluster", "frontier").Value("rack", 12).Logger();
// Minimum and Output give the child a minimum level or a descriptor of its own; without them it
// shares its parent's. A Context is used like a record, chained or named, in one thread; it
// refers to its parent, which must outlive it (the child it makes need not: see Logger).
class Context {
 public:
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Fixed fields, encoded now as Record's methods of the same names encode them.
  Context& Str(std::string_view key, std::string_view value) & noexcept {
    fields_.Str(key, value);
    return *this;
  }
  Context& Err(const errors::Error& err) & noexcept {
    fields_.Err(err);
    return *this;
  }
  Context& Err(const std::optional<errors::Error>& err) & noexcept {
    fields_.Err(err);
    return *this;
  }
  Context& Err(const errors::Sentinel& err) & noexcept {
    fields_.Err(err);
    return *this;
  }
  template <json::Encodable V>
  Context& Value(std::string_view key, const V& value) & noexcept {
    fields_.Value(key, value);
    return *this;
  }
  // The child's own minimum level, in place of its parent's.
  Context& Minimum(Level minimum) & noexcept {
    minimum_ = minimum;
    return *this;
  }
  // The child's own destination, in place of its parent's: `fd`, which the logger never closes,
  // with the parent's time options and a delivery state (torn lines) of its own.
  Context& Output(int fd) & noexcept {
    fd_ = fd;
    return *this;
  }

  // On a temporary, each returns it as an rvalue, as Record's do.
  Context&& Str(std::string_view key, std::string_view value) && noexcept {
    return std::move(Str(key, value));
  }
  Context&& Err(const errors::Error& err) && noexcept { return std::move(Err(err)); }
  Context&& Err(const std::optional<errors::Error>& err) && noexcept { return std::move(Err(err)); }
  Context&& Err(const errors::Sentinel& err) && noexcept { return std::move(Err(err)); }
  template <json::Encodable V>
  Context&& Value(std::string_view key, const V& value) && noexcept {
    return std::move(Value(key, value));
  }
  Context&& Minimum(Level minimum) && noexcept { return std::move(Minimum(minimum)); }
  Context&& Output(int fd) && noexcept { return std::move(Output(fd)); }

  // The child logger: the parent's fixed fields, then these. The Context may be used again.
  [[nodiscard]] logging::Logger Logger() const noexcept;

 private:
  friend class logging::Logger;
  explicit Context(const logging::Logger& parent) noexcept;

  const logging::Logger* parent_;
  Level minimum_;
  int fd_ = -1;  // none of its own
  Record fields_;
};

namespace detail {
// The encoded fixed fields of a logger (",\"key\":value" each), owned. They are freed without
// writing to the holder, so that a logger without fields (the global one, destroyed at exit
// while other threads may still log through it) is only ever read.
class FixedFields {
 public:
  constexpr FixedFields() noexcept = default;
  // A copy of `bytes`; when memory for it cannot be had, `lost` says so.
  FixedFields(std::string_view bytes, bool failed) noexcept;
  FixedFields(const FixedFields&) = delete;
  FixedFields& operator=(const FixedFields&) = delete;
  ~FixedFields();

  [[nodiscard]] std::string_view bytes() const noexcept { return {data_, size_}; }
  // True when the fields could not be kept: every record of the logger is then lost, and
  // reported as such, rather than written without them.
  [[nodiscard]] bool lost() const noexcept { return lost_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  bool lost_ = false;
};
}  // namespace detail

namespace detail {
// Lets the delivery tests and fuzzers make a logger whose writes fail at chosen points.
struct WriteHook;
}  // namespace detail

class Logger {
 public:
  // Writes to `fd` every record at `minimum` or above. The logger never closes `fd`.
  constexpr explicit Logger(int fd = 2, Level minimum = Level::kTrace) noexcept
      : Logger(fd, minimum, TimeFormat{}, nullptr) {}
  // The same, with record times written in `time`.
  constexpr Logger(int fd, Level minimum, TimeFormat time) noexcept
      : Logger(fd, minimum, time, nullptr) {}
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Starts a record at `level`; a disabled one when `level` is below the minimum.
  [[nodiscard]] Record At(Level level) const noexcept {
    return Record(level >= minimum_ ? this : nullptr, level);
  }
  [[nodiscard]] Record Trace() const noexcept { return At(Level::kTrace); }
  [[nodiscard]] Record Debug() const noexcept { return At(Level::kDebug); }
  [[nodiscard]] Record Info() const noexcept { return At(Level::kInfo); }
  [[nodiscard]] Record Warn() const noexcept { return At(Level::kWarn); }
  [[nodiscard]] Record Error() const noexcept { return At(Level::kError); }
  [[nodiscard]] Record Fatal() const noexcept { return At(Level::kFatal); }
  [[nodiscard]] Record Panic() const noexcept { return At(Level::kPanic); }

  // Starts a child logger: see Context.
  [[nodiscard]] Context With() const noexcept { return Context(*this); }

  // The descriptor records are written to (for a child that shares it, its parent's).
  [[nodiscard]] int fd() const noexcept { return root_->fd_; }
  [[nodiscard]] Level minimum() const noexcept { return minimum_; }
  [[nodiscard]] TimeFormat time() const noexcept {
    return {root_->time_.zone(), root_->precision_};
  }

 private:
  friend class Record;
  friend class Context;
  friend struct detail::WriteHook;

  // writev(2), or a stand-in for it; nullptr is writev itself.
  using WriteFunction = ssize_t (*)(int fd, const ::iovec* pieces, int count);
  constexpr Logger(int fd, Level minimum, WriteFunction write) noexcept
      : Logger(fd, minimum, TimeFormat{}, write) {}
  constexpr Logger(int fd, Level minimum, TimeFormat time, WriteFunction write) noexcept
      : fd_(fd),
        minimum_(minimum),
        write_(write),
        time_(time.zone),
        precision_(time.precision),
        root_(this) {}
  // A child of `parent`: on `fd`, or on the parent's destination when `fd` is negative.
  Logger(const Logger& parent, Level minimum, int fd, std::string_view fields,
         bool fieldsFailed) noexcept;

  // Writes the time of now, in the time options, to `out` (kMaxTimeLength bytes).
  std::size_t FormatNow(char* out) const noexcept;

  // Hands a finished line to the descriptor, or, for an empty `line` (a record whose memory
  // could not be had), only reports it lost; on failure, the lost record is reported by one
  // diagnostic line. Leaves errno as it found it.
  void Write(std::string_view line) const noexcept;
  // Writes all of `line`, after a line feed when a line was left open; 0, or the errno of the
  // failure.
  int WriteLine(const char* line, std::size_t size) const noexcept;
  // Reports a lost record with one diagnostic line; `err` is an errno value, or 0.
  void Diagnose(std::string_view what, int err) const noexcept;
  // Notes whether the file the descriptor is on ends inside a line.
  void NoteDestination(const struct ::stat& status) const noexcept;
  // Whether writes to the descriptor must be guarded against SIGPIPE and SIGXFSZ; learnt, with
  // the state of the file's last line, on the first record.
  bool NeedsGuard() const noexcept;

  int fd_;
  Level minimum_;
  WriteFunction write_;
  // What the descriptor was found to be: 0 not yet known, 1 no guard needed, 2 guarded.
  mutable std::atomic<int> kind_{0};
  // True when the bytes written so far end inside a line.
  mutable std::atomic<bool> lineOpen_{false};
  TimeCache time_;
  Precision precision_;
  // The logger whose descriptor, delivery state and clock serve this one's records: itself, or
  // for a child that shares its parent's destination, the parent's.
  const Logger* root_;
  detail::FixedFields fields_;
};

// The process-wide logger: standard error, minimum level trace. It is constant-initialized, so
// it exists before any code of the program runs, and it is never reconfigured.
[[nodiscard]] const Logger& Global() noexcept;

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_LOGGER_HPP_
