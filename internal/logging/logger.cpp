// SPDX-License-Identifier: MIT
#include "logger.hpp"

#include <ctime>
#include <iterator>

namespace nodepart::logging {
namespace {

constinit Logger global{2, Level::kTrace};

// Each record begins with its level field, written here once rather than escaped per record.
constexpr std::string_view kRecordStart[] = {
    R"({"level":"trace")", R"({"level":"debug")", R"({"level":"info")",  R"({"level":"warn")",
    R"({"level":"error")", R"({"level":"fatal")", R"({"level":"panic")",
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
  char time[detail::kMaxTimeLength];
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
  logger->out_.Write(Finish(message));
}

const Logger& Global() noexcept { return global; }

}  // namespace nodepart::logging
