// SPDX-License-Identifier: MIT
// A finished record read back into its parts, for the destinations that take something other
// than the JSON line itself (the journal's native protocol, syslog: journal.hpp, syslog.hpp).
// Part of the logger's implementation, not of its API.
//
// A record line is the logger's own (logger.hpp): {"level":"NAME", then the fixed and the
// caller's fields, then "time", then "message" when there is one, and a line feed. So the
// record's level is its first member, its time the last member named "time", and its message the
// member after that time, when there is one; any other member, even one the caller named "time"
// or "message", is a field. Keys and string values stay as they stand in the line (the contents
// of a JSON string, escaped) until AppendUnescaped decodes them.
//
// A RecordReader refers to the line it was made from and reads nothing else; it belongs to one
// thread. Nothing here allocates, throws or touches errno.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_RECORD_READER_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_RECORD_READER_HPP_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "../../text/utf8.hpp"
#include "../level.hpp"

namespace nodepart::logging::detail {

// One member of a record: its key, the escaped contents of a JSON string, and its value, JSON
// text (a string with its quotes, a number, an object...).
struct RecordMember {
  std::string_view key;
  std::string_view value;
};

// The escaped contents of `value` when it is a JSON string; nothing for any other value.
[[nodiscard]] std::optional<std::string_view> StringContents(std::string_view value) noexcept;

// The syslog severity of a level (RFC 5424, and the journal's PRIORITY): trace and debug 7
// (debug), info 6, warn 4 (warning), error 3, fatal 2 (critical), panic 0 (emergency).
[[nodiscard]] constexpr int Severity(Level level) noexcept {
  constexpr int kSeverities[] = {7, 7, 6, 4, 3, 2, 0};
  const auto index = static_cast<std::size_t>(level);
  return index < std::size(kSeverities) ? kSeverities[index] : 5;  // notice, for no level
}

class RecordReader {
 public:
  // Reads `line`; valid() says whether it is a record of the form above.
  explicit RecordReader(std::string_view line) noexcept;

  [[nodiscard]] bool valid() const noexcept { return valid_; }
  // The record's level; none for a name that is no level's.
  [[nodiscard]] std::optional<Level> level() const noexcept { return level_; }
  // The escaped contents of the record's time and message (empty: no message).
  [[nodiscard]] std::string_view time() const noexcept { return time_; }
  [[nodiscard]] std::string_view message() const noexcept { return message_; }

  // The next field after the level and before the time, the fixed fields first; false after
  // the last.
  [[nodiscard]] bool Next(RecordMember& out) noexcept;

 private:
  std::string_view fields_;  // the fields' members, each preceded by its comma
  std::size_t at_ = 0;       // where Next reads
  std::optional<Level> level_;
  std::string_view time_;
  std::string_view message_;
  bool valid_ = false;
};

// Appends the bytes the escaped JSON string contents `contents` stand for to `out` (anything
// with push_back(char) and append(const char*, std::size_t)). An escape the logger never writes
// is decoded all the same; a lone surrogate, or a broken escape, is written as U+FFFD, but for a
// byte escape (\udc80 to \udcff, json/escape.hpp) when `bytes` is set, which is the byte it
// stands for: a record that kept its invalid bytes (a journal record's) gives them back.
template <typename Out>
void AppendUnescaped(Out& out, std::string_view contents, bool bytes = false) noexcept;

namespace unescape {
// The code point of four hex digits at `text`, or -1.
[[nodiscard]] std::int32_t Hex4(const char* text) noexcept;
}  // namespace unescape

template <typename Out>
void AppendUnescaped(Out& out, std::string_view contents, bool bytes) noexcept {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::size_t i = 0;
  const std::size_t n = contents.size();
  while (i < n) {
    std::size_t plain = i;
    while (plain < n && contents[plain] != '\\') ++plain;
    if (plain > i) out.append(contents.data() + i, plain - i);
    i = plain;
    if (i >= n) break;
    if (i + 1 >= n) {
      out.append(kReplacement, 3);
      break;
    }
    const char e = contents[i + 1];
    i += 2;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out.push_back(e);
        continue;
      case 'b':
        out.push_back('\b');
        continue;
      case 'f':
        out.push_back('\f');
        continue;
      case 'n':
        out.push_back('\n');
        continue;
      case 'r':
        out.push_back('\r');
        continue;
      case 't':
        out.push_back('\t');
        continue;
      case 'u':
        break;
      default:
        out.append(kReplacement, 3);
        continue;
    }
    std::int32_t code = i + 4 <= n ? unescape::Hex4(contents.data() + i) : -1;
    if (code < 0) {
      out.append(kReplacement, 3);
      continue;
    }
    i += 4;
    if (code >= 0xD800 && code <= 0xDBFF) {
      const std::int32_t low = i + 6 <= n && contents[i] == '\\' && contents[i + 1] == 'u'
                                   ? unescape::Hex4(contents.data() + i + 2)
                                   : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      } else {
        code = -1;
      }
    } else if (bytes && code >= 0xDC80 && code <= 0xDCFF) {
      out.push_back(static_cast<char>(code & 0xFF));
      continue;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      code = -1;
    }
    if (code < 0) {
      out.append(kReplacement, 3);
      continue;
    }
    char bytes[4] = {};
    const std::size_t length = text::EncodeUtf8(static_cast<std::uint32_t>(code), bytes);
    out.append(bytes, length);
  }
}

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_RECORD_READER_HPP_
