// SPDX-License-Identifier: MIT
#include "journal_entry.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

#include "record_reader.hpp"

namespace nodepart::logging::detail {
namespace {

// The entry's own fields, which no key can take.
constexpr char kPriorityField[] = "PRIORITY=0\n";  // its digit set per record
constexpr std::string_view kTimeName = "TIME";
constexpr std::string_view kMessageName = "MESSAGE";
static_assert(IsJournalOwnName(std::string_view(kPriorityField, 8)) && kPriorityField[8] == '=' &&
              IsJournalOwnName(kTimeName) && IsJournalOwnName(kMessageName));

// One field: NAME=value, or NAME, the length and the value when the value holds a line feed.
// `value` is JSON text.
[[gnu::always_inline]] inline void AppendField(Buffer& out, std::string_view name,
                                               std::string_view value) noexcept {
  const std::optional<std::string_view> contents = StringContents(value);
  const std::size_t start = out.size();
  out.append(name.data(), name.size());
  out.push_back('=');
  if (!contents) {
    out.append(value.data(), value.size());  // one line of JSON: no line feed
    out.push_back('\n');
    return;
  }
  const std::size_t valueStart = out.size();
  AppendUnescaped(out, *contents, true);
  const std::size_t length = out.size() - valueStart;
  if (length > 0 && std::memchr(out.data() + valueStart, '\n', length) != nullptr) {
    // The binary-safe form, decoded again after its length.
    out.resize(start + name.size());
    out.push_back('\n');
    char size[8];
    for (std::size_t i = 0; i < sizeof size; ++i) {
      size[i] = static_cast<char>((static_cast<std::uint64_t>(length) >> (8 * i)) & 0xFF);
    }
    out.append(size, sizeof size);
    AppendUnescaped(out, *contents, true);
  }
  out.push_back('\n');
}

}  // namespace

bool AppendJournalEntry(Buffer& out, std::string_view line) noexcept {
  RecordReader record(line);
  if (!record.valid()) return false;
  const int severity = Severity(record.level().value_or(static_cast<Level>(0xFF)));
  char priority[sizeof kPriorityField];
  std::memcpy(priority, kPriorityField, sizeof priority);
  priority[9] = static_cast<char>('0' + severity);
  out.append(priority, sizeof priority - 1);
  RecordMember field;
  while (record.Next(field)) {
    const JournalName name(field.key);
    AppendField(out, name.text(), field.value);
  }
  // The time and the message are the contents of strings: given their quotes back.
  const std::string_view time = record.time();
  AppendField(out, kTimeName, {time.data() - 1, time.size() + 2});
  const std::string_view message = record.message();
  if (!message.empty()) {
    AppendField(out, kMessageName, {message.data() - 1, message.size() + 2});
  }
  return true;
}

}  // namespace nodepart::logging::detail
