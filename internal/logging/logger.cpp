// SPDX-License-Identifier: MIT
#include "logger.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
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

// Blocks SIGPIPE in this thread while it lives, and takes back a SIGPIPE raised meanwhile that
// was not pending before, so that the signal's disposition never matters.
class SigpipeGuard {
 public:
  SigpipeGuard() noexcept {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
    // A SIGPIPE can wait pending only while it is blocked, so only then is it the caller's.
    if (blocked_ && sigismember(&old_, SIGPIPE) == 1) {
      sigset_t pending;
      sigemptyset(&pending);
      wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  ~SigpipeGuard() {
    if (!blocked_) return;
    if (raised_ && !wasPending_) {
      const timespec now{};
      while (sigtimedwait(&pipe_, nullptr, &now) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

  void NoteEpipe() noexcept { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
  bool blocked_ = false;
  bool raised_ = false;
};

}  // namespace

std::string_view LevelName(Level level) noexcept {
  switch (level) {
    case Level::kTrace:
      return "trace";
    case Level::kDebug:
      return "debug";
    case Level::kInfo:
      return "info";
    case Level::kWarn:
      return "warn";
    case Level::kError:
      return "error";
    case Level::kFatal:
      return "fatal";
    case Level::kPanic:
      return "panic";
  }
  return "";
}

std::size_t FormatLocalTime(std::time_t when, char* out) noexcept {
  std::tm local{};
  long offset = 0;
  if (localtime_r(&when, &local) != nullptr) {
    offset = local.tm_gmtoff;
  } else if (gmtime_r(&when, &local) == nullptr) {
    local = std::tm{};
    local.tm_year = 70;
    local.tm_mday = 1;
  }
  char* p = out;
  const long year = 1900L + local.tm_year;
  if (year >= 0 && year <= 9999) {
    p = TwoDigits(p, static_cast<int>(year / 100));
    p = TwoDigits(p, static_cast<int>(year % 100));
  } else {
    p = std::to_chars(p, p + 20, year).ptr;
  }
  *p++ = '-';
  p = TwoDigits(p, local.tm_mon + 1);
  *p++ = '-';
  p = TwoDigits(p, local.tm_mday);
  *p++ = 'T';
  p = TwoDigits(p, local.tm_hour);
  *p++ = ':';
  p = TwoDigits(p, local.tm_min);
  *p++ = ':';
  p = TwoDigits(p, local.tm_sec);
  if (offset == 0) {
    *p++ = 'Z';
  } else {
    *p++ = offset < 0 ? '-' : '+';
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    p = TwoDigits(p, static_cast<int>(minutes / 60 % 100));
    *p++ = ':';
    p = TwoDigits(p, static_cast<int>(minutes % 60));
  }
  return static_cast<std::size_t>(p - out);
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

bool Buffer::Reserve(std::size_t extra) noexcept {
  if (failed_) return false;
  if (extra > SIZE_MAX / 2 - size_) {
    failed_ = true;
    return false;
  }
  std::size_t capacity = capacity_ * 2;
  if (capacity < size_ + extra) capacity = size_ + extra;
  std::unique_ptr<char[]> grown;
  try {
    grown = std::make_unique_for_overwrite<char[]>(capacity);
  } catch (const std::bad_alloc&) {
    failed_ = true;  // the record is lost, reported when it is finished
    return false;
  }
  std::memcpy(grown.get(), data_, size_);
  heap_ = std::move(grown);
  data_ = heap_.get();
  capacity_ = capacity;
  return true;
}

Record::Record(const Logger* logger, Level level) noexcept : logger_(logger) {
  if (logger_ == nullptr) return;
  const auto index = static_cast<std::size_t>(level);
  // A value outside the enumeration has no name, as LevelName says.
  const std::string_view start =
      index < std::size(kRecordStart) ? kRecordStart[index] : R"({"level":"")";
  buffer_.append(start.data(), start.size());
}

void Record::Key(std::string_view key) noexcept {
  buffer_.push_back(',');
  json::AppendRecordString(buffer_, key);
  buffer_.push_back(':');
}

Record& Record::Str(std::string_view key, std::string_view value) noexcept {
  if (logger_ == nullptr) return *this;
  Key(key);
  json::AppendRecordString(buffer_, value);
  return *this;
}

Record& Record::Err(const errors::Error& err) noexcept { return Str("error", err.text()); }

Record& Record::Err(const std::optional<errors::Error>& err) noexcept {
  return err ? Err(*err) : *this;
}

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
  const std::size_t timeLength = logger_->time_.Format(std::time(nullptr), time);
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
  const std::string_view line = Finish(message);
  if (line.empty()) {
    logger->Diagnose("no memory for the record", 0);
  } else {
    logger->Write(line.data(), line.size());
  }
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
  const std::size_t length = FormatLocalTime(now, out);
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

bool Logger::NeedsSigpipeGuard() const noexcept {
  int kind = kind_.load(std::memory_order_relaxed);
  if (kind == 0) {
    struct stat status {};
    // A descriptor that cannot be examined is not open, and writing to it raises no signal.
    if (fstat(fd_, &status) != 0) return false;
    kind = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) ? 2 : 1;
    kind_.store(kind, std::memory_order_relaxed);
  }
  return kind == 2;
}

int Logger::Deliver(const char* bytes, std::size_t size) const noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written > 0) {
      bytes += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    if (written == 0) return EIO;  // no progress and no reason: give up rather than spin
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) return err;
    // A non-blocking descriptor is full: wait until it takes more. A hang-up or error shows up
    // in the next write.
    pollfd writable{fd_, POLLOUT, 0};
    if (poll(&writable, 1, -1) < 0 && errno != EINTR) return errno;
  }
  return 0;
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
  static_cast<void>(Deliver(line, n));  // one attempt; its failure is not reported again
}

void Logger::Write(const char* line, std::size_t size) const noexcept {
  if (!NeedsSigpipeGuard()) {
    if (const int err = Deliver(line, size)) Diagnose("write failed", err);
    return;
  }
  SigpipeGuard guard;
  if (const int err = Deliver(line, size)) {
    if (err == EPIPE) guard.NoteEpipe();
    Diagnose("write failed", err);
  }
}

const Logger& Global() noexcept { return global; }

}  // namespace nodepart::logging
