// SPDX-License-Identifier: MIT
#include "record_reader.hpp"

#include <cstring>
#include <iterator>

namespace nodepart::logging::detail {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The position after the string that opens at `at` (a quote), or kNone. Its closing quote is
// the first one after an even number of backslashes, found with memchr rather than byte by byte,
// which costs more on every string of a journal record.
std::size_t SkipString(std::string_view text, std::size_t at) noexcept {
  if (at >= text.size() || text[at] != '"') return kNone;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* from = begin + at + 1;
  while (from < end) {
    const auto* const quote =
        static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
    if (quote == nullptr) return kNone;
    std::size_t backslashes = 0;
    for (const char* p = quote; p > from && p[-1] == '\\'; --p) ++backslashes;
    if (backslashes % 2 == 0) return static_cast<std::size_t>(quote - begin) + 1;
    from = quote + 1;
  }
  return kNone;
}

// The position after the JSON value that starts at `at`, or kNone. Only the value's extent is
// found: strings, and the nesting of objects and arrays; the logger wrote the value.
std::size_t SkipValue(std::string_view text, std::size_t at) noexcept {
  if (at >= text.size()) return kNone;
  if (text[at] == '"') return SkipString(text, at);
  std::size_t depth = 0;
  std::size_t i = at;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = SkipString(text, i);
      if (i == kNone) return kNone;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) break;
      --depth;
    } else if (c == ',' && depth == 0) {
      break;
    }
    ++i;
  }
  return depth == 0 && i > at ? i : kNone;
}

// The member that starts at `at` ("key":value), and the position after it; kNone when there is
// none.
std::size_t ReadMember(std::string_view text, std::size_t at, RecordMember& out) noexcept {
  const std::size_t keyEnd = SkipString(text, at);
  if (keyEnd == kNone || keyEnd >= text.size() || text[keyEnd] != ':') return kNone;
  const std::size_t valueEnd = SkipValue(text, keyEnd + 1);
  if (valueEnd == kNone) return kNone;
  out.key = text.substr(at + 1, keyEnd - at - 2);
  out.value = text.substr(keyEnd + 1, valueEnd - keyEnd - 1);
  return valueEnd;
}

std::optional<Level> LevelNamed(std::string_view name) noexcept {
  for (std::size_t i = 0; i < std::size(kLevelNames); ++i) {
    if (kLevelNames[i] == name) return static_cast<Level>(i);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> StringContents(std::string_view value) noexcept {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  return value.substr(1, value.size() - 2);
}

RecordReader::RecordReader(std::string_view line) noexcept {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (line.size() < 2 || line.front() != '{' || line.back() != '}') return;
  const std::string_view body = line.substr(0, line.size() - 1);
  RecordMember first;
  std::size_t at = ReadMember(body, 1, first);
  const std::optional<std::string_view> levelName = StringContents(first.value);
  if (at == kNone || first.key != "level" || !levelName) return;
  level_ = LevelNamed(*levelName);
  const std::size_t fieldsStart = at;
  // The last two members: the time, or the time and the message.
  RecordMember last;
  RecordMember before;
  std::size_t lastStart = kNone;
  std::size_t beforeStart = kNone;
  while (at < body.size()) {
    if (body[at] != ',') return;
    RecordMember member;
    const std::size_t next = ReadMember(body, at + 1, member);
    if (next == kNone) return;
    before = last;
    beforeStart = lastStart;
    last = member;
    lastStart = at;
    at = next;
  }
  std::size_t fieldsEnd;
  std::optional<std::string_view> time;
  if (lastStart != kNone && last.key == "time") {
    time = StringContents(last.value);
    fieldsEnd = lastStart;
  } else if (lastStart != kNone && last.key == "message" && beforeStart != kNone &&
             before.key == "time") {
    time = StringContents(before.value);
    const std::optional<std::string_view> message = StringContents(last.value);
    if (!message) return;
    message_ = *message;
    fieldsEnd = beforeStart;
  } else {
    return;
  }
  if (!time) return;
  time_ = *time;
  fields_ = body.substr(fieldsStart, fieldsEnd - fieldsStart);
  valid_ = true;
}

bool RecordReader::Next(RecordMember& out) noexcept {
  if (at_ >= fields_.size()) return false;
  // The constructor read every member, so each is whole.
  const std::size_t next = ReadMember(fields_, at_ + 1, out);
  at_ = next == kNone ? fields_.size() : next;
  return next != kNone;
}

namespace unescape {
std::int32_t Hex4(const char* text) noexcept {
  std::int32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text[i];
    std::int32_t digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    code = code * 16 + digit;
  }
  return code;
}
}  // namespace unescape

}  // namespace nodepart::logging::detail
