// SPDX-License-Identifier: MIT
// A record as a journal entry in the journal's native protocol: one field a line, KEY=value, or,
// for a value that holds a line feed, the binary-safe form KEY, a line feed, the value's length as
// 64-bit little-endian, the value and a line feed. Part of the logger's implementation, not of its
// API; journal.hpp says what callers may rely on.
//
// The entry: PRIORITY, the level's syslog severity (record_reader.hpp's Severity); each field of
// the record under its journal name (JournalName), a string field by its text, any other value by
// its JSON text; TIME, the record's time; and MESSAGE, the message, when there is one. No field of
// the record is ever named as one of the entry's own fields (kJournalOwnNames).
//
// A value goes in the text form as its bytes are: the journal reads a text value up to its line
// feed and takes any other byte in it (NUL, a carriage return, bytes that are not UTF-8). Only a
// value that holds a line feed needs the binary-safe form.
//
// Everything here is pure and appends to a Buffer of the caller's, one thread's.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_JOURNAL_ENTRY_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_JOURNAL_ENTRY_HPP_

#include <cstddef>
#include <string_view>

#include "../buffer.hpp"
#include "field_name.hpp"

namespace nodepart::logging::detail {

// The journal takes field names of uppercase ASCII letters, digits and underscores, at most 64
// bytes, beginning with a letter (a leading underscore marks the journal's own fields, which a
// client cannot set).
inline constexpr std::size_t kMaxJournalName = 64;

// What a key whose name cannot stand as it is gets in front: the empty key, those that begin with
// a digit or with anything that maps to an underscore, and those that map to one of
// kJournalOwnNames.
inline constexpr std::string_view kJournalNamePrefix = "FIELD_";

// The names a record's field never takes: the entry's own, which it writes itself. A key
// "priority" would otherwise give an info record a second PRIORITY, one `journalctl -p` believes.
// Every other name is the caller's to set, those the journal reads a meaning into included
// (SYSLOG_IDENTIFIER, CODE_FILE, ERRNO...: systemd.journal-fields(7)).
inline constexpr std::string_view kJournalOwnNames[] = {"PRIORITY", "MESSAGE", "TIME"};

// Whether `name` is one of kJournalOwnNames.
[[nodiscard]] constexpr bool IsJournalOwnName(std::string_view name) noexcept {
  for (const std::string_view own : kJournalOwnNames) {
    if (name == own) return true;
  }
  return false;
}

// The journal's rule for a field name (field_name.hpp): each ASCII letter of the decoded key in
// upper case, each digit as it is, every other byte an underscore, the bytes of invalid UTF-8
// included; kJournalNamePrefix in front of a name that does not begin with a letter or that is
// one of kJournalOwnNames; the whole cut to kMaxJournalName bytes.
struct JournalNameRule {
  static constexpr std::size_t kMaxLength = kMaxJournalName;
  static constexpr bool kBytes = true;
  static constexpr std::string_view kPrefix = kJournalNamePrefix;
  [[nodiscard]] static constexpr char Map(char c) noexcept {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
  }
  [[nodiscard]] static constexpr bool Stands(std::string_view name) noexcept {
    return !name.empty() && name[0] >= 'A' && name[0] <= 'Z' && !IsJournalOwnName(name);
  }
};

// The journal name of a record key, given as the escaped contents of its JSON string: "job-id"
// is JOB_ID, "rack.slot" RACK_SLOT, "_id" FIELD__ID, "priority" and "Priority" FIELD_PRIORITY.
using JournalName = FieldName<JournalNameRule>;

// Appends the journal entry for the record `line` (Record::Finish's); false, with nothing
// appended, when `line` is not a record.
[[nodiscard]] bool AppendJournalEntry(Buffer& out, std::string_view line) noexcept;

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_JOURNAL_ENTRY_HPP_
