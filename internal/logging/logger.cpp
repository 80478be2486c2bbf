// SPDX-License-Identifier: MIT
#include "logger.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <iterator>

namespace nodepart::logging {
namespace {

constinit Logger global{2, Level::kTrace};

// Each record begins with its level field: {"level":" and the level's name. They are made here,
// at compile time, from the level names, rather than escaped per record: escaping "level" and
// the name per record takes the program's run from 67,100 instructions to 67,920 (TZ=UTC
// valgrind --tool=callgrind build/release/nodepart), 164 more a record of the program's. One
// more start, after the last level, has the empty name of a value outside the enumeration.
struct RecordStart {
  char text[24];
  std::size_t size;
};
constexpr RecordStart MakeRecordStart(std::string_view name) noexcept {
  constexpr std::string_view kOpen = R"({"level":")";
  RecordStart start{};
  for (const char c : kOpen) start.text[start.size++] = c;
  for (const char c : name) start.text[start.size++] = c;
  start.text[start.size++] = '"';
  return start;
}
constexpr std::size_t kLevels = std::size(kLevelNames);
constexpr auto kRecordStart = [] {
  std::array<RecordStart, kLevels + 1> starts{};
  for (std::size_t i = 0; i <= kLevels; ++i) {
    starts[i] = MakeRecordStart(LevelName(static_cast<Level>(i)));
  }
  return starts;
}();
// Copied as they are, so the names must be record strings that need no escaping.
static_assert([] {
  for (const std::string_view name : kLevelNames) {
    for (const char c : name) {
      if (c < 'a' || c > 'z') return false;
    }
  }
  return true;
}());

}  // namespace

Logger::Logger(const LogFile& file, Level minimum, TimeFormat time) noexcept
    : Logger(file.fd(), minimum, time, nullptr) {
  file_ = file;
}

Record::Record(const Logger* logger, Level level) noexcept
    : logger_(logger != nullptr ? logger->root_ : nullptr) {
  if (logger_ == nullptr) return;
  const auto index = static_cast<std::size_t>(level);
  const RecordStart& start = kRecordStart[index < kLevels ? index : kLevels];
  buffer_.append(start.text, start.size);
  const std::string_view fixed = logger->fields_.bytes();
  if (!fixed.empty()) buffer_.append(fixed.data(), fixed.size());
  if (logger->fields_.lost()) buffer_.Fail();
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

void Record::AppendTime() noexcept {
  // Written straight into the buffer, whose room is made once for the field at its longest.
  static constexpr std::string_view kTime = R"(,"time":")";
  char* const at = buffer_.Extend(kTime.size() + detail::kMaxTimeLength + 1);
  if (at == nullptr) return;
  std::memcpy(at, kTime.data(), kTime.size());
  // To the second, the common case, the cache is read inline.
  const timespec now = detail::Now();
  const std::size_t length =
      logger_->precision_ == Precision::kSeconds
          ? logger_->time_.FormatInline(now.tv_sec, at + kTime.size())
          : detail::FormatPrecise(logger_->time_, logger_->precision_, now, at + kTime.size());
  at[kTime.size() + length] = '"';
  buffer_.Commit(kTime.size() + length + 1);
}

std::string_view Record::Close() noexcept {
  buffer_.append("}\n", 2);
  logger_ = nullptr;
  if (buffer_.failed()) return {};
  return {buffer_.data(), buffer_.size()};
}

std::string_view Record::Finish(std::string_view message) noexcept {
  if (logger_ == nullptr) return {};
  AppendTime();
  if (!message.empty()) {
    static constexpr std::string_view kMessage = R"(,"message":)";
    buffer_.append(kMessage.data(), kMessage.size());
    json::AppendRecordString(buffer_, message);
  }
  return Close();
}

void Record::Msg(std::string_view message) noexcept {
  const Logger* const logger = logger_;
  if (logger == nullptr) return;
  logger->out_.Write(Finish(message));
}

std::string_view Record::FinishPlain(const char* message, std::size_t size) noexcept {
  if (logger_ == nullptr) return {};
  AppendTime();
  static constexpr std::string_view kMessage = R"(,"message":")";
  buffer_.append(kMessage.data(), kMessage.size());
  buffer_.append(message, size);
  buffer_.push_back('"');
  return Close();
}

void Record::MsgPlain(const char* message, std::size_t size) noexcept {
  const Logger* const logger = logger_;
  if (logger == nullptr) return;
  logger->out_.Write(FinishPlain(message, size));
}

const Logger& Global() noexcept { return global; }

}  // namespace nodepart::logging
