// SPDX-License-Identifier: MIT
#include "syslog_message.hpp"

#include <charconv>
#include <optional>

#include "record_reader.hpp"

namespace nodepart::logging::detail {
namespace {

// What AppendUnescaped writes a parameter value to: each byte, with '"', '\' and ']' escaped.
class ParamValue {
 public:
  explicit ParamValue(Buffer& out) noexcept : out_(out) {}
  void push_back(char c) noexcept {
    if (c == '"' || c == '\\' || c == ']') out_.push_back('\\');
    out_.push_back(c);
  }
  void append(const char* bytes, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) push_back(bytes[i]);
  }

 private:
  Buffer& out_;
};

// RFC 5424's TIMESTAMP from the record's RFC 3339 time: a fraction of more than six digits cut
// to six; "-" for a year of other than four digits.
void AppendTimestamp(Buffer& out, std::string_view time) noexcept {
  // The year 10000 has a digit at index 4 and fails here; the digit check also turns away a sign,
  // as in "-999-".
  const bool year = time.size() > 4 && time[4] == '-' &&
                    time.substr(0, 4).find_first_not_of("0123456789") == std::string_view::npos;
  if (!year) {
    out.push_back('-');
    return;
  }
  const std::size_t dot = time.find('.');
  if (dot == std::string_view::npos) {
    out.append(time.data(), time.size());
    return;
  }
  std::size_t digits = dot + 1;
  while (digits < time.size() && time[digits] >= '0' && time[digits] <= '9') ++digits;
  // In 2026-12-21T08:00:00.123456789Z the dot is at 19 and `digits` ends at 29; nine digits are
  // over six, so `kept` is 26, which ends after .123456, and the zone is appended from 29.
  const std::size_t kept = digits - dot - 1 < 6 ? digits : dot + 7;
  out.append(time.data(), kept);
  out.append(time.data() + digits, time.size() - digits);
}

void AppendMessage(Buffer& out, std::string_view escaped) noexcept {
  const std::size_t start = out.size();
  AppendUnescaped(out, escaped);
  for (std::size_t i = start; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out.data()[i]) >= 0x80) {
      // UTF-8 beyond ASCII: RFC 5424 has it begin with a byte-order mark.
      out.resize(start);
      out.append("\xEF\xBB\xBF", 3);
      AppendUnescaped(out, escaped);
      return;
    }
  }
}

}  // namespace

bool IsSdName(std::string_view text) noexcept {
  if (text.empty() || text.size() > kMaxSdName) return false;
  for (const char c : text) {
    if (!IsSdNameByte(c)) return false;
  }
  return true;
}

bool AppendSyslogMessage(Buffer& out, std::string_view line, const SyslogIdentity& identity,
                         pid_t pid) noexcept {
  RecordReader record(line);
  // Tested before the first append, so a false return leaves `out` as it was.
  if (!record.valid()) return false;
  // Facility 16 with a warning (severity 4) gives 16 * 8 + 4 = 132. A record without a level
  // passes 0xFF to Severity.
  const int severity = Severity(record.level().value_or(static_cast<Level>(0xFF)));
  char number[24];
  out.push_back('<');
  out.append(
      number,
      static_cast<std::size_t>(
          std::to_chars(number, number + sizeof number, identity.facility * 8 + severity).ptr -
          number));
  out.append(">1 ", 3);
  AppendTimestamp(out, record.time());
  out.push_back(' ');
  out.append(identity.hostname.data(), identity.hostname.size());
  out.push_back(' ');
  out.append(identity.appName.data(), identity.appName.size());
  out.push_back(' ');
  out.append(number, static_cast<std::size_t>(
                         std::to_chars(number, number + sizeof number, pid).ptr - number));
  out.append(" - ", 3);
  RecordMember field;
  bool any = false;
  while (record.Next(field)) {
    // The element opens at the first field only, so a record without fields can get "-" instead.
    if (!any) {
      out.push_back('[');
      out.append(identity.structuredDataId.data(), identity.structuredDataId.size());
      any = true;
    }
    out.push_back(' ');
    const SdName name(field.key);
    out.append(name.text().data(), name.text().size());
    out.append("=\"", 2);
    ParamValue value(out);
    // String contents are decoded and then escaped by syslog's rules; other values keep their JSON
    // text, so ["x"] is written [\"x\"\].
    if (const std::optional<std::string_view> contents = StringContents(field.value)) {
      AppendUnescaped(value, *contents);
    } else {
      value.append(field.value.data(), field.value.size());
    }
    out.push_back('"');
  }
  if (any) {
    out.push_back(']');
  } else {
    out.push_back('-');
  }
  if (!record.message().empty()) {
    out.push_back(' ');
    AppendMessage(out, record.message());
  }
  return true;
}

}  // namespace nodepart::logging::detail
