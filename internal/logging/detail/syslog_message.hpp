// SPDX-License-Identifier: MIT
// A record as an RFC 5424 syslog message:
//     <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID - [SD-ID name="value" ...] MSG
// Part of the logger's implementation, not of its API; syslog.hpp says what callers may rely on.
//
// PRI is the facility times 8 plus the level's severity (record_reader.hpp's Severity); the
// TIMESTAMP the record's time (RFC 3339, its fraction cut to the six digits RFC 5424 allows; "-"
// for a time RFC 5424 cannot write, a year past 9999); the message id "-"; the structured data one
// element holding every field of the record as a parameter (SdName's name; the value a string
// field's text or another value's JSON text, with '"', '\' and ']' escaped by a backslash), or "-"
// for a record without fields; MSG the message, after a byte-order mark when it is not ASCII, left
// out with the space before it when the message is empty.
//
// Everything here is pure and appends to a Buffer of the caller's, one thread's.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_SYSLOG_MESSAGE_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_SYSLOG_MESSAGE_HPP_

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "../buffer.hpp"
#include "field_name.hpp"

namespace nodepart::logging::detail {

// RFC 5424's SD-NAME, of a parameter or of an SD-ID: 1 to 32 printable US-ASCII bytes other than
// '=', ' ', ']' and '"'.
inline constexpr std::size_t kMaxSdName = 32;

// Whether SD-NAME allows the byte `c`.
[[nodiscard]] constexpr bool IsSdNameByte(char c) noexcept {
  return c > ' ' && c <= '~' && c != '=' && c != ']' && c != '"';
}

// Syslog's rule for a parameter name (field_name.hpp): each byte of the decoded key that SD-NAME
// allows as it is, every other an underscore, cut to kMaxSdName bytes; "_" for the empty key.
struct SdNameRule {
  static constexpr std::size_t kMaxLength = kMaxSdName;
  static constexpr bool kBytes = false;
  static constexpr std::string_view kPrefix = "_";
  [[nodiscard]] static constexpr char Map(char c) noexcept { return IsSdNameByte(c) ? c : '_'; }
  [[nodiscard]] static constexpr bool Stands(std::string_view name) noexcept {
    return !name.empty();
  }
};

// The parameter name of a record key given as the escaped contents of its JSON string: "job id"
// is job_id, "a=b" a_b, "é" __.
using SdName = FieldName<SdNameRule>;

// True when `text` is an SD-NAME as it stands.
[[nodiscard]] bool IsSdName(std::string_view text) noexcept;

// The header fields that do not come from the record; each already valid for RFC 5424.
struct SyslogIdentity {
  int facility;                       // 0 to 23
  std::string_view hostname;          // or "-"
  std::string_view appName;           // or "-"
  std::string_view structuredDataId;  // an SD-ID
};

// Appends the message for the record `line` (Record::Finish's), from process `pid`; false, with
// nothing appended, when `line` is not a record.
[[nodiscard]] bool AppendSyslogMessage(Buffer& out, std::string_view line,
                                       const SyslogIdentity& identity, pid_t pid) noexcept;

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_SYSLOG_MESSAGE_HPP_
