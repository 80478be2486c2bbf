// SPDX-License-Identifier: MIT
#include "logger.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>

namespace nodepart::logging {
namespace {

// The global logger and its destination: standard error, local time to the second.
constinit const detail::Destination kGlobalDestination{2, TimeFormat{}};
constinit detail::LevelTable kGlobalLevels{Level::kTrace};
constinit const Logger kGlobal{kGlobalDestination, Level::kTrace, &kGlobalLevels};

// Each record begins with its level field: {"level":" and the level's name. They are made here,
// at compile time, from the level names, rather than escaped by every record. One more start,
// after the last level, has the empty name of a value outside the enumeration.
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

// The time field, written straight into the buffer, whose room is made for it at its longest.
constexpr std::string_view kTime = R"(,"time":")";
constexpr std::size_t kTimeRoom = kTime.size() + detail::kMaxTimeLength + 1;

// Writes the time field for `destination` to `at` (kTimeRoom bytes) and returns its end.
[[gnu::always_inline]] inline char* WriteTime(const detail::Destination& destination,
                                              char* at) noexcept {
  std::memcpy(at, kTime.data(), kTime.size());
  const std::size_t length = destination.FormatTime(detail::Now(), at + kTime.size());
  at[kTime.size() + length] = '"';
  return at + kTime.size() + length + 1;
}

}  // namespace

Logger::Logger(int fd, Level minimum) noexcept : Logger(fd, minimum, TimeFormat{}) {}

// A top logger reads its minimum from its table's top cell, or from its own when the table's
// memory could not be had.
Logger::Logger(int fd, Level minimum, TimeFormat time) noexcept
    : minimum_(&own_),
      own_(minimum),
      ownDestination_(detail::Destination::Make(fd, time)),
      destination_(ownDestination_.get()),
      ownLevels_(detail::LevelTable::Make(minimum)) {
  levels_ = ownLevels_.get();
  if (levels_ != nullptr) minimum_ = &levels_->top();
}

Logger::Logger(const LogFile& file, Level minimum, TimeFormat time) noexcept
    : minimum_(&own_),
      own_(minimum),
      ownDestination_(detail::Destination::Make(file, time)),
      destination_(ownDestination_.get()),
      ownLevels_(detail::LevelTable::Make(minimum)) {
  levels_ = ownLevels_.get();
  if (levels_ != nullptr) minimum_ = &levels_->top();
}

// A child reads the minimum its parent reads, unless given one of its own or a name the line
// keeps a level for. One that shares its parent's destination points at it, the top logger's;
// one with a descriptor of its own has a destination of its own there, with the parent's time
// options, written to with writev whatever the parent writes with.
Logger::Logger(const detail::ChildOptions& child) noexcept
    : minimum_(child.parent.minimum_),
      own_(child.minimum.value_or(Level::kTrace)),
      levels_(child.parent.levels_),
      limiter_(child.limiter != nullptr ? child.limiter : child.parent.limiter_),
      caller_(child.caller || child.parent.caller_),
      extras_(limiter_ != nullptr || caller_),
      // A child that shares its parent's destination writes as the parent does; one with a
      // descriptor of its own writes as any logger on a descriptor.
      fields_(child.parent.fields_.bytes(), child.fields,
              child.parent.fields_.lost() || child.fieldsFailed,
              child.fd < 0 && child.parent.fields_.KeepsInvalidBytes()) {
  if (child.minimum) {
    minimum_ = &own_;
  } else if (!child.name.empty() && levels_ != nullptr) {
    if (std::atomic<Level>* const named = levels_->Named(child.name)) minimum_ = named;
  }
  const detail::Destination* const shared = child.parent.destination_;
  if (child.fd < 0) {
    destination_ = shared;
    return;
  }
  ownDestination_ =
      detail::Destination::Make(child.fd, shared != nullptr ? shared->time() : TimeFormat{});
  destination_ = ownDestination_.get();
}

void Logger::SetMinimum(Level minimum) const noexcept {
  if (levels_ != nullptr) {
    levels_->Set(*minimum_, minimum);
  } else {
    minimum_->store(minimum, std::memory_order_relaxed);
  }
}

std::optional<errors::Error> Logger::ApplyLevels(std::string_view text) const {
  LevelSettings settings;
  if (std::optional<errors::Error> err = ParseLevels(text, settings)) return err;
  if (levels_ != nullptr) return levels_->Apply(settings);
  if (!settings.names.empty()) {
    return errors::Error(ErrTooManyLoggerNames,
                         "too many logger names (this line of loggers keeps none: no memory)");
  }
  if (settings.minimum) minimum_->store(*settings.minimum, std::memory_order_relaxed);
  return std::nullopt;
}

std::optional<errors::Error> Logger::ApplyLevelsFromEnvironment(
    std::string_view variable, const char* const* environment) const {
  const char* value = nullptr;
  if (environment == nullptr) {
    value = std::getenv(std::string(variable).c_str());
  } else {
    for (const char* const* entry = environment; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (text.size() > variable.size() && text.substr(0, variable.size()) == variable &&
          text[variable.size()] == '=') {
        value = *entry + variable.size() + 1;
        break;
      }
    }
  }
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::optional<errors::Error> err = ApplyLevels(value);
  if (!err) return std::nullopt;
  std::string text(variable);
  text.append(": ");
  text.append(err->text());
  return err->cause() != nullptr ? errors::Error(*err->cause(), std::move(text), err->offset())
                                 : errors::Error(std::move(text));
}

Record Logger::Start(Level level, CallSite site) const noexcept {
  std::uint64_t dropped = 0;
  if (limiter_ != nullptr && !limiter_->Admit(dropped)) return Record();
  return Start(level, site, dropped);
}

Record Logger::Start(Level level, CallSite site, std::uint64_t dropped) const noexcept {
  return Record(destination_, level, fields_, caller_ ? &site : nullptr, dropped);
}

Record::Record(const detail::Destination* destination, Level level,
               const detail::FixedFields& fixed) noexcept
    : destination_(destination), buffer_(fixed.flags()) {
  if (destination_ == nullptr) return;
  const auto index = static_cast<std::size_t>(level);
  const RecordStart& start = kRecordStart[index < kLevels ? index : kLevels];
  // Copied whole, all of its bytes, into the new buffer, which has the room: one copy of a known
  // size rather than one of the level's own size.
  static_assert(sizeof start.text <= Buffer::kInlineCapacity);
  char* const at = buffer_.Room(sizeof start.text);
  std::memcpy(at, start.text, sizeof start.text);
  buffer_.Commit(start.size);
  const std::string_view bytes = fixed.bytes();
  if (!bytes.empty()) buffer_.append(bytes.data(), bytes.size());
}

Record::Record(const detail::Destination* destination, Level level,
               const detail::FixedFields& fixed, const CallSite* caller,
               std::uint64_t dropped) noexcept
    : Record(destination, level, fixed) {
  if (destination_ == nullptr) return;
  if (caller != nullptr) {
    static constexpr std::string_view kCaller = R"(,"caller":")";
    buffer_.append(kCaller.data(), kCaller.size());
    const std::string_view file = caller->file();
    if (caller->plain()) {
      buffer_.append(file.data(), file.size());
    } else {
      json::AppendRecordStringContents(buffer_, file);
    }
    // ':', the line's at most 10 digits, '"'; room to spare for Buffer::append's bounds.
    char line[32];
    line[0] = ':';
    const std::to_chars_result end = std::to_chars(line + 1, line + 16, caller->line());
    *end.ptr = '"';
    buffer_.append(line, static_cast<std::size_t>(end.ptr + 1 - line));
  }
  if (dropped != 0) {
    static constexpr std::string_view kDropped = "dropped";
    detail::AppendPlainKey(buffer_, kDropped.data(), kDropped.size());
    detail::AppendValue(buffer_, dropped);
  }
}

void Record::AppendTime() noexcept {
  char* const at = buffer_.Extend(kTimeRoom);
  if (at == nullptr) return;
  buffer_.Commit(static_cast<std::size_t>(WriteTime(*destination_, at) - at));
}

template <bool kHanded>
std::string_view Record::Close() noexcept {
  buffer_.append("}\n", 2);
  return End<kHanded>();
}

// Failed and keeping invalid bytes are told apart only when one of them is so: the end of an
// ordinary record tests one byte, as it did before a buffer kept bytes.
template <bool kHanded>
std::string_view Record::End() noexcept {
  destination_ = nullptr;
  if (!buffer_.ordinary()) [[unlikely]]
    return EndUnusual(kHanded);
  return {buffer_.data(), buffer_.size()};
}

std::string_view Record::EndUnusual(bool handed) noexcept {
  if (buffer_.failed()) return {};
  // A journal record's line handed to the caller, who takes it as any other record's.
  if (handed) json::ReplaceByteEscapes(buffer_.data(), buffer_.size());
  return {buffer_.data(), buffer_.size()};
}

template <bool kHanded>
std::string_view Record::Complete(std::string_view message) noexcept {
  if (destination_ == nullptr) return {};
  AppendTime();
  if (!message.empty()) {
    static constexpr std::string_view kMessage = R"(,"message":)";
    buffer_.append(kMessage.data(), kMessage.size());
    json::AppendRecordString(buffer_, message);
  }
  return Close<kHanded>();
}

std::string_view Record::Finish(std::string_view message) noexcept {
  return Complete<true>(message);
}

void Record::Msg(std::string_view message) noexcept {
  const detail::Destination* const destination = destination_;
  if (destination == nullptr) return;
  destination->Write(Complete<false>(message));
}

// The time, the message and the end of the record written in one piece of room when the buffer
// has it without growing, the common case; else appended one by one, so that the buffer grows
// only for what the record holds: one test of the room instead of one an append.
template <bool kHanded>
std::string_view Record::CompletePlain(const char* message, std::size_t size) noexcept {
  if (destination_ == nullptr) return {};
  static constexpr std::string_view kMessage = R"(,"message":")";
  static constexpr std::string_view kEnd = "\"}\n";
  char* const at = buffer_.Room(kTimeRoom + kMessage.size() + size + kEnd.size());
  if (at == nullptr) {
    AppendTime();
    buffer_.append(kMessage.data(), kMessage.size());
    buffer_.append(message, size);
    buffer_.append(kEnd.data(), kEnd.size());
    return End<kHanded>();
  }
  char* to = WriteTime(*destination_, at);
  std::memcpy(to, kMessage.data(), kMessage.size());
  to += kMessage.size();
  std::memcpy(to, message, size);
  to += size;
  std::memcpy(to, kEnd.data(), kEnd.size());
  buffer_.Commit(static_cast<std::size_t>(to + kEnd.size() - at));
  return End<kHanded>();
}

std::string_view Record::FinishPlain(const char* message, std::size_t size) noexcept {
  return CompletePlain<true>(message, size);
}

void Record::MsgPlain(const char* message, std::size_t size) noexcept {
  const detail::Destination* const destination = destination_;
  if (destination == nullptr) return;
  destination->Write(CompletePlain<false>(message, size));
}

const Logger& Global() noexcept { return kGlobal; }

}  // namespace nodepart::logging
