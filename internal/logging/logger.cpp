// SPDX-License-Identifier: MIT
#include "logger.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <iterator>

namespace nodepart::logging {
namespace {

// The global logger and its destination: standard error, local time to the second.
constinit const detail::Destination kGlobalDestination{2, TimeFormat{}};
constinit const Logger kGlobal{kGlobalDestination, Level::kTrace};

// Each record begins with its level field: {"level":" and the level's name. They are made here,
// at compile time, from the level names, rather than escaped per record: escaping "level" and
// the name per record takes the program's run from 67,100 instructions to 67,920 (TZ=UTC
// valgrind --tool=callgrind build/release/nodepart, measured 2026-12-21), 164 more a record of the
// program's. One more start, after the last level, has the empty name of a value outside the
// enumeration.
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

Logger::Logger(int fd, Level minimum) noexcept : Logger(fd, minimum, TimeFormat{}) {}

Logger::Logger(int fd, Level minimum, TimeFormat time) noexcept
    : minimum_(minimum), own_(detail::Destination::Make(fd, time)), destination_(own_.get()) {}

Logger::Logger(const LogFile& file, Level minimum, TimeFormat time) noexcept
    : minimum_(minimum), own_(detail::Destination::Make(file, time)), destination_(own_.get()) {}

// A child that shares its parent's destination points at it, the top logger's; one with a
// descriptor of its own has a destination of its own there, with the parent's time options,
// written to with writev whatever the parent writes with.
Logger::Logger(const detail::ChildOptions& child) noexcept
    : minimum_(child.minimum.value_or(child.parent.minimum_)),
      fields_(child.parent.fields_.bytes(), child.fields,
              child.parent.fields_.lost() || child.fieldsFailed) {
  const detail::Destination* const shared = child.parent.destination_;
  if (child.fd < 0) {
    destination_ = shared;
    return;
  }
  own_ = detail::Destination::Make(child.fd, shared != nullptr ? shared->time() : TimeFormat{});
  destination_ = own_.get();
}

Record::Record(const detail::Destination* destination, Level level,
               const detail::FixedFields& fixed) noexcept
    : destination_(destination) {
  if (destination_ == nullptr) return;
  const auto index = static_cast<std::size_t>(level);
  const RecordStart& start = kRecordStart[index < kLevels ? index : kLevels];
  buffer_.append(start.text, start.size);
  const std::string_view bytes = fixed.bytes();
  if (!bytes.empty()) buffer_.append(bytes.data(), bytes.size());
  if (fixed.lost()) buffer_.Fail();
}

Record& Record::Str(std::string_view key, std::string_view value) & noexcept {
  if (destination_ == nullptr) return *this;
  detail::AppendStr(buffer_, key, value);
  return *this;
}

Record& Record::Err(const errors::Error& err) & noexcept {
  if (destination_ != nullptr) detail::AppendErr(buffer_, err.text());
  return *this;
}

Record& Record::Err(const std::optional<errors::Error>& err) & noexcept {
  return err ? Err(*err) : *this;
}

Record& Record::Err(const errors::Sentinel& err) & noexcept {
  if (destination_ != nullptr) detail::AppendErr(buffer_, err.text());
  return *this;
}

void Record::AppendTime() noexcept {
  // Written straight into the buffer, whose room is made once for the field at its longest.
  static constexpr std::string_view kTime = R"(,"time":")";
  char* const at = buffer_.Extend(kTime.size() + detail::kMaxTimeLength + 1);
  if (at == nullptr) return;
  std::memcpy(at, kTime.data(), kTime.size());
  const std::size_t length = destination_->FormatTime(detail::Now(), at + kTime.size());
  at[kTime.size() + length] = '"';
  buffer_.Commit(kTime.size() + length + 1);
}

std::string_view Record::Close() noexcept {
  buffer_.append("}\n", 2);
  destination_ = nullptr;
  if (buffer_.failed()) return {};
  return {buffer_.data(), buffer_.size()};
}

std::string_view Record::Finish(std::string_view message) noexcept {
  if (destination_ == nullptr) return {};
  AppendTime();
  if (!message.empty()) {
    static constexpr std::string_view kMessage = R"(,"message":)";
    buffer_.append(kMessage.data(), kMessage.size());
    json::AppendRecordString(buffer_, message);
  }
  return Close();
}

void Record::Msg(std::string_view message) noexcept {
  const detail::Destination* const destination = destination_;
  if (destination == nullptr) return;
  destination->Write(Finish(message));
}

std::string_view Record::FinishPlain(const char* message, std::size_t size) noexcept {
  if (destination_ == nullptr) return {};
  AppendTime();
  static constexpr std::string_view kMessage = R"(,"message":")";
  buffer_.append(kMessage.data(), kMessage.size());
  buffer_.append(message, size);
  buffer_.push_back('"');
  return Close();
}

void Record::MsgPlain(const char* message, std::size_t size) noexcept {
  const detail::Destination* const destination = destination_;
  if (destination == nullptr) return;
  destination->Write(FinishPlain(message, size));
}

const Logger& Global() noexcept { return kGlobal; }

}  // namespace nodepart::logging
