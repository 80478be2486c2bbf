#include "logger.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>

namespace nodepart::logging {
namespace {

constinit Logger global{2, Level::kTrace};

// Each record begins with its level field, written here once rather than escaped per record.
constexpr std::string_view kRecordStart[] = {
    R"({"level":"trace")", R"({"level":"debug")", R"({"level":"info")",  R"({"level":"warn")",
    R"({"level":"error")", R"({"level":"fatal")", R"({"level":"panic")",
};

char* TwoDigits(char* out, int value) noexcept {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

// Blocks the signals a failed write raises (SIGPIPE: no reader or a reset connection; SIGXFSZ:
// past the file-size limit) in this thread while it lives, so that their dispositions never
// matter. TakeBack, called once a write has failed, discards each of them that is pending now
// but was not before: the logger's own, never the host's.
class SignalGuard {
 public:
  explicit SignalGuard(bool active) noexcept {
    if (!active) return;
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigaddset(&set_, SIGXFSZ);
    active_ = pthread_sigmask(SIG_BLOCK, &set_, &old_) == 0;
    // A signal can wait pending only while it is blocked, so only then can it be the host's.
    if (active_ && (sigismember(&old_, SIGPIPE) == 1 || sigismember(&old_, SIGXFSZ) == 1)) {
      sigset_t pending;
      sigemptyset(&pending);
      if (sigpending(&pending) == 0) {
        pipeWasPending_ = sigismember(&pending, SIGPIPE) == 1;
        sizeWasPending_ = sigismember(&pending, SIGXFSZ) == 1;
      }
    }
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  ~SignalGuard() {
    if (active_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

  void TakeBack() noexcept {
    if (!active_) return;
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) return;
    if (!pipeWasPending_ && sigismember(&pending, SIGPIPE) == 1) Discard(SIGPIPE);
    if (!sizeWasPending_ && sigismember(&pending, SIGXFSZ) == 1) Discard(SIGXFSZ);
  }

 private:
  static void Discard(int signal) noexcept {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    const timespec now{};
    while (sigtimedwait(&one, nullptr, &now) == -1 && errno == EINTR) {
    }
  }

  sigset_t set_;
  sigset_t old_;
  bool active_ = false;
  bool pipeWasPending_ = false;
  bool sizeWasPending_ = false;
};

// Civil time from a count of days since 1970-01-01, in the proleptic Gregorian calendar, for any
// count a time_t can give (H. Hinnant's civil_from_days).
struct CivilDate {
  std::int64_t year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};
CivilDate CivilFromDays(std::int64_t days) noexcept {
  days += 719468;  // days from 0000-03-01, the start of a 400-year era
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;  // 0 to 146096
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // 0 to 399
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;  // 0 to 11
  const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The zone's offset at `when` in whole minutes, as RFC 3339 can write it; 0 for UTC, or when the
// offset cannot be had or written.
long OffsetMinutes(std::time_t when) noexcept {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return 0;
  const long seconds = local.tm_gmtoff;
  const long magnitude = seconds < 0 ? -seconds : seconds;
  const long minutes = (magnitude + 29) / 60;  // to the nearest minute, a half minute down
  if (minutes >= 24 * 60) return 0;
  return seconds < 0 ? -minutes : minutes;
}

// `when` written as its clock fields plus `offset` minutes, with that offset (Z for none).
std::size_t FormatWithOffset(std::time_t when, long offset, char* out) noexcept {
  // The day and second of `when` plus the offset, split first so that no sum can overflow.
  std::int64_t days = when / 86400;
  std::int64_t second = when % 86400;
  if (second < 0) {
    second += 86400;
    --days;
  }
  second += offset * 60;
  if (second < 0) {
    second += 86400;
    --days;
  } else if (second >= 86400) {
    second -= 86400;
    ++days;
  }
  const CivilDate date = CivilFromDays(days);
  char* p = out;
  if (date.year >= 0 && date.year <= 9999) {
    p = TwoDigits(p, static_cast<int>(date.year / 100));
    p = TwoDigits(p, static_cast<int>(date.year % 100));
  } else {
    p = std::to_chars(p, p + 20, date.year).ptr;
  }
  *p++ = '-';
  p = TwoDigits(p, date.month);
  *p++ = '-';
  p = TwoDigits(p, date.day);
  *p++ = 'T';
  p = TwoDigits(p, static_cast<int>(second / 3600));
  *p++ = ':';
  p = TwoDigits(p, static_cast<int>(second / 60 % 60));
  *p++ = ':';
  p = TwoDigits(p, static_cast<int>(second % 60));
  if (offset == 0) {
    *p++ = 'Z';
  } else {
    *p++ = offset < 0 ? '-' : '+';
    const long minutes = offset < 0 ? -offset : offset;
    p = TwoDigits(p, static_cast<int>(minutes / 60));
    *p++ = ':';
    p = TwoDigits(p, static_cast<int>(minutes % 60));
  }
  return static_cast<std::size_t>(p - out);
}

// Puts ".", and the first `digits` digits of the fraction `nanoseconds`, between the seconds and
// the zone of `text` (`length` bytes, as FormatWithOffset wrote it); returns the new length.
std::size_t InsertFraction(char* text, std::size_t length, long nanoseconds,
                           Precision precision) noexcept {
  const auto digits = static_cast<std::size_t>(precision);
  if (digits == 0) return length;
  const std::size_t zone = text[length - 1] == 'Z' ? 1 : 6;  // "Z", or "+hh:mm"
  char* const at = text + length - zone;
  std::memmove(at + 1 + digits, at, zone);
  at[0] = '.';
  for (std::size_t i = 9; i > digits; --i) nanoseconds /= 10;
  for (std::size_t i = digits; i > 0; --i) {
    at[i] = static_cast<char>('0' + nanoseconds % 10);
    nanoseconds /= 10;
  }
  return length + 1 + digits;
}

}  // namespace

std::size_t FormatLocalTime(std::time_t when, char* out) noexcept {
  const int savedErrno = errno;  // localtime_r may load the zone's file, and fail to
  const long offset = OffsetMinutes(when);
  errno = savedErrno;
  return FormatWithOffset(when, offset, out);
}

std::size_t FormatTime(std::time_t when, Zone zone, char* out) noexcept {
  return zone == Zone::kUtc ? FormatWithOffset(when, 0, out) : FormatLocalTime(when, out);
}

std::size_t FormatTime(const std::timespec& when, TimeFormat format, char* out) noexcept {
  constexpr long kBillion = 1'000'000'000;
  std::time_t second = when.tv_sec;
  long nanoseconds = when.tv_nsec;
  if (nanoseconds < 0 || nanoseconds >= kBillion) {
    std::time_t carry = nanoseconds / kBillion;
    nanoseconds %= kBillion;
    if (nanoseconds < 0) {
      nanoseconds += kBillion;
      --carry;
    }
    // A carry past the last second a time_t holds stays in the last second.
    if (__builtin_add_overflow(second, carry, &second)) {
      second = carry < 0 ? std::numeric_limits<std::time_t>::min()
                         : std::numeric_limits<std::time_t>::max();
      nanoseconds = carry < 0 ? 0 : kBillion - 1;
    }
  }
  const std::size_t length = FormatTime(second, format.zone, out);
  return InsertFraction(out, length, nanoseconds, format.precision);
}

void Buffer::resize(std::size_t n) noexcept {
  if (n <= size_) {
    size_ = n;
    return;
  }
  const std::size_t extra = n - size_;
  if (extra > capacity_ - size_ && !Reserve(extra)) return;
  std::memset(data_ + size_, 0, extra);
  size_ = n;
}

namespace {
// `size` bytes of heap, or nothing when they cannot be had; errno is left as it was.
std::unique_ptr<char[]> Allocate(std::size_t size) noexcept {
  const int savedErrno = errno;
  std::unique_ptr<char[]> bytes;
  try {
    bytes = std::make_unique_for_overwrite<char[]>(size);
  } catch (const std::bad_alloc&) {
  }
  errno = savedErrno;
  return bytes;
}
}  // namespace

bool Buffer::Reserve(std::size_t extra) noexcept {
  if (failed_) return false;
  if (extra > SIZE_MAX / 2 - size_) {
    failed_ = true;
    return false;
  }
  // Doubling keeps the cost of many small appends linear; when the doubled size cannot be had,
  // the exact size may still be there.
  const std::size_t needed = size_ + extra;
  std::size_t capacity = capacity_ * 2 > needed ? capacity_ * 2 : needed;
  std::unique_ptr<char[]> grown = Allocate(capacity);
  if (!grown && capacity > needed) {
    capacity = needed;
    grown = Allocate(capacity);
  }
  if (!grown) {
    failed_ = true;  // the record is lost, reported when it is finished
    return false;
  }
  std::memcpy(grown.get(), data_, size_);
  heap_ = std::move(grown);
  data_ = heap_.get();
  capacity_ = capacity;
  return true;
}

Record::Record(const Logger* logger, Level level) noexcept
    : logger_(logger != nullptr ? logger->root_ : nullptr) {
  if (logger_ == nullptr) return;
  const auto index = static_cast<std::size_t>(level);
  // A value outside the enumeration has no name, as LevelName says.
  const std::string_view start =
      index < std::size(kRecordStart) ? kRecordStart[index] : R"({"level":"")";
  buffer_.append(start.data(), start.size());
  const std::string_view fixed = logger->fields_.bytes();
  if (!fixed.empty()) buffer_.append(fixed.data(), fixed.size());
  if (logger->fields_.lost()) buffer_.Fail();
}

namespace detail {

FixedFields::FixedFields(std::string_view bytes, bool failed) noexcept : lost_(failed) {
  if (failed || bytes.empty()) return;
  std::unique_ptr<char[]> copy = Allocate(bytes.size());
  if (!copy) {
    lost_ = true;
    return;
  }
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  data_ = copy.release();
  size_ = bytes.size();
}

FixedFields::~FixedFields() { const std::unique_ptr<char[]> owned(data_); }

}  // namespace detail

Context::Context(const logging::Logger& parent) noexcept
    : parent_(&parent), minimum_(parent.minimum_), fields_(&parent) {
  const std::string_view inherited = parent.fields_.bytes();
  fields_.buffer_.append(inherited.data(), inherited.size());
  if (parent.fields_.lost()) fields_.buffer_.Fail();
}

logging::Logger Context::Logger() const noexcept {
  const Buffer& bytes = fields_.buffer_;
  return logging::Logger(*parent_, minimum_, fd_, {bytes.data(), bytes.size()}, bytes.failed());
}

Logger::Logger(const Logger& parent, Level minimum, int fd, std::string_view fields,
               bool fieldsFailed) noexcept
    : fd_(fd < 0 ? parent.root_->fd_ : fd),
      minimum_(minimum),
      write_(fd < 0 ? parent.root_->write_ : nullptr),
      time_(parent.root_->time_.zone()),
      precision_(parent.root_->precision_),
      root_(fd < 0 ? parent.root_ : this),
      fields_(fields, fieldsFailed) {}

std::size_t Logger::FormatNow(char* out) const noexcept {
  // To the second, time(2): 4 ns a call here against 40 ns for clock_gettime(CLOCK_REALTIME)
  // (20 million calls of each, pinned, on this machine's clock source).
  if (precision_ == Precision::kSeconds) return time_.Format(std::time(nullptr), out);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::size_t length = time_.Format(now.tv_sec, out);
  return InsertFraction(out, length, now.tv_nsec, precision_);
}

void Record::Key(std::string_view key) noexcept {
  buffer_.push_back(',');
  json::AppendRecordString(buffer_, key);
  buffer_.push_back(':');
}

Record& Record::Str(std::string_view key, std::string_view value) & noexcept {
  if (logger_ == nullptr) return *this;
  Key(key);
  json::AppendRecordString(buffer_, value);
  return *this;
}

Record& Record::Err(const errors::Error& err) & noexcept { return Str("error", err.text()); }

Record& Record::Err(const std::optional<errors::Error>& err) & noexcept {
  return err ? Err(*err) : *this;
}

Record& Record::Err(const errors::Sentinel& err) & noexcept { return Str("error", err.text()); }

void Record::MarshalError(const errors::Error& err) noexcept {
  static constexpr std::string_view kPrefix = "\"marshaling error: ";
  buffer_.append(kPrefix.data(), kPrefix.size());
  json::AppendRecordStringContents(buffer_, err.text());
  buffer_.push_back('"');
}

std::string_view Record::Finish(std::string_view message) noexcept {
  if (logger_ == nullptr) return {};
  static constexpr std::string_view kTime = R"(,"time":")";
  buffer_.append(kTime.data(), kTime.size());
  char time[kMaxTimeLength];
  const std::size_t timeLength = logger_->FormatNow(time);
  buffer_.append(time, timeLength);
  buffer_.push_back('"');
  if (!message.empty()) {
    static constexpr std::string_view kMessage = R"(,"message":)";
    buffer_.append(kMessage.data(), kMessage.size());
    json::AppendRecordString(buffer_, message);
  }
  buffer_.append("}\n", 2);
  logger_ = nullptr;
  if (buffer_.failed()) return {};
  return {buffer_.data(), buffer_.size()};
}

void Record::Msg(std::string_view message) noexcept {
  const Logger* const logger = logger_;
  if (logger == nullptr) return;
  logger->Write(Finish(message));
}

std::size_t TimeCache::Format(std::time_t now, char* out) const noexcept {
  // A sequence lock without fences: the text is read with acquire loads, so the second look at
  // the version comes after them, and written with release stores, so the odd version is seen
  // before any of the new text.
  std::uint64_t version = version_.load(std::memory_order_acquire);
  if ((version & 1) == 0 && second_.load(std::memory_order_acquire) == now) {
    std::uint64_t words[kWords];
    for (std::size_t i = 0; i < kWords; ++i) words[i] = text_[i].load(std::memory_order_acquire);
    const std::size_t length = length_.load(std::memory_order_acquire);
    if (version_.load(std::memory_order_relaxed) == version) {
      std::memcpy(out, words, sizeof words);  // all of it: a fixed size copies inline
      return length;
    }
  }
  const std::size_t length = FormatTime(now, zone_, out);
  // Publish the new second unless another thread is doing so; readers never wait.
  if ((version & 1) == 0 &&
      version_.compare_exchange_strong(version, version + 1, std::memory_order_relaxed)) {
    std::uint64_t words[kWords] = {};
    std::memcpy(words, out, length);
    second_.store(now, std::memory_order_release);
    for (std::size_t i = 0; i < kWords; ++i) text_[i].store(words[i], std::memory_order_release);
    length_.store(static_cast<std::uint32_t>(length), std::memory_order_release);
    version_.store(version + 2, std::memory_order_release);
  }
  return length;
}

void Logger::NoteDestination(const struct stat& status) const noexcept {
  // A regular file may end in the fragment of a line written before (by another run, or before
  // a disk filled up); anything else starts with no line open.
  bool inside = false;
  const int flags = S_ISREG(status.st_mode) ? fcntl(fd_, F_GETFL) : -1;
  // The byte before the one the next write lands on: the file's last with O_APPEND, otherwise
  // the one before the descriptor's offset.
  const off_t at = flags < 0                 ? 0
                   : (flags & O_APPEND) != 0 ? status.st_size
                                             : lseek(fd_, 0, SEEK_CUR);
  if (at > 0) {
    char last = '\n';
    if (pread(fd_, &last, 1, at - 1) != 1) {
      // A descriptor opened for writing only cannot be read: read the same file by its name in
      // /proc, once.
      char path[32] = "/proc/self/fd/";
      *std::to_chars(path + 14, path + sizeof path - 1, fd_).ptr = '\0';
      const int reader = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      struct stat same {};
      if (reader < 0 || fstat(reader, &same) != 0 || same.st_dev != status.st_dev ||
          same.st_ino != status.st_ino || pread(reader, &last, 1, at - 1) != 1) {
        last = '\n';  // not known: take the line as closed rather than add an empty one
      }
      if (reader >= 0) close(reader);
    }
    inside = last != '\n';
  }
  lineOpen_.store(inside, std::memory_order_relaxed);
}

int Logger::WriteLine(const char* line, std::size_t size) const noexcept {
  static constexpr char kLineFeed = '\n';
  iovec pieces[2];
  int count = 0;
  if (lineOpen_.load(std::memory_order_relaxed)) {
    pieces[count++] = {const_cast<char*>(&kLineFeed), 1};
  }
  pieces[count++] = {const_cast<char*>(line), size};
  iovec* next = pieces;
  const char* last = nullptr;  // the last byte written, once one is
  int err = 0;
  while (count > 0) {
    // One piece goes by write(2): writev costs more in the kernel (a record to /dev/null took
    // about 580 ns through writev against 480 through write, medians of a pinned loop).
    const ssize_t written = write_ != nullptr ? write_(fd_, next, count)
                            : count == 1      ? ::write(fd_, next->iov_base, next->iov_len)
                                              : ::writev(fd_, next, count);
    if (written > 0) {
      auto done = static_cast<std::size_t>(written);
      while (count > 0 && done >= next->iov_len) {
        done -= next->iov_len;
        last = static_cast<const char*>(next->iov_base) + next->iov_len - 1;
        ++next;
        --count;
      }
      if (count > 0 && done > 0) {
        last = static_cast<const char*>(next->iov_base) + done - 1;
        next->iov_base = static_cast<char*>(next->iov_base) + done;
        next->iov_len -= done;
      }
      continue;
    }
    if (written == 0) {
      err = EIO;  // no progress and no reason: give up rather than spin
      break;
    }
    const int failure = errno;
    if (failure == EINTR) continue;
    if (failure != EAGAIN && failure != EWOULDBLOCK) {
      err = failure;
      break;
    }
    // A non-blocking descriptor is full: wait until it takes more. A hang-up or error shows up
    // in the next write.
    pollfd writable{fd_, POLLOUT, 0};
    if (poll(&writable, 1, -1) < 0 && errno != EINTR) {
      err = errno;
      break;
    }
  }
  // A line is left open exactly when the last byte that reached the descriptor is not a line
  // feed; when none did, it stays as it was.
  if (last != nullptr) lineOpen_.store(*last != '\n', std::memory_order_relaxed);
  return err;
}

void Logger::Diagnose(std::string_view what, int err) const noexcept {
  char line[256];
  std::size_t n = 0;
  const auto add = [&](std::string_view text) {
    const std::size_t room = sizeof line - 1 - n;
    const std::size_t take = text.size() < room ? text.size() : room;
    std::memcpy(line + n, text.data(), take);
    n += take;
  };
  add("nodepart: log record lost: ");
  add(what);
  if (err != 0) {
    add(": ");
    const char* const description = strerrordesc_np(err);
    add(description != nullptr ? description : "unknown error");
  }
  line[n++] = '\n';
  static_cast<void>(WriteLine(line, n));  // one attempt; its failure is not reported again
}

bool Logger::NeedsGuard() const noexcept {
  // The descriptor is examined once, on the first record: an fstat costs about twice a small
  // write to /dev/null and half of one to a file (medians, pinned: fstat 460 ns, write(120 B)
  // 200 ns to /dev/null and 1000 ns to a file in /tmp), too much to pay on every record.
  int kind = kind_.load(std::memory_order_relaxed);
  if (kind == 0) {
    struct stat status {};
    // A descriptor that cannot be examined is not open, and writing to it raises no signal.
    if (fstat(fd_, &status) != 0) return false;
    NoteDestination(status);
    // Guarding costs two sigprocmask calls, about 650 ns: a record to a file in /tmp went from
    // 1.4 to 2.35 us. It is the price of surviving a file-size limit.
    kind = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISREG(status.st_mode) ? 2 : 1;
    kind_.store(kind, std::memory_order_relaxed);
  }
  return kind == 2;
}

void Logger::Write(std::string_view line) const noexcept {
  const int savedErrno = errno;
  {
    SignalGuard guard(NeedsGuard());
    if (line.empty()) {
      Diagnose("no memory for the record", 0);
      guard.TakeBack();
    } else if (const int err = WriteLine(line.data(), line.size())) {
      Diagnose("write failed", err);
      guard.TakeBack();
    }
  }
  errno = savedErrno;
}

const Logger& Global() noexcept { return global; }

}  // namespace nodepart::logging
