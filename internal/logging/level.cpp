// SPDX-License-Identifier: MIT
#include "level.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "../text/utf8.hpp"

namespace nodepart::logging {
namespace {

// Turns level text into Level values, or into errors that quote the refused input at bounded
// length. ParseLevel matches one name against kLevelNames; ParseLevels splits a comma-separated
// line and hands the level part of each well-formed clause to it. Both build their error text
// through AppendQuoted, whose result tells them whether to add the byte count. Neither writes its
// out parameter until the whole input has been accepted.
bool EqualIgnoringAsciiCase(std::string_view text, std::string_view lowerName) noexcept {
  if (text.size() != lowerName.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lowerName[i]) return false;
  }
  return true;
}

// Appends `text` in quotes as ParseLevel's error shows it (level.hpp): at most
// kMaxQuotedLevelText of its bytes, cut at the end of a whole UTF-8 sequence and then marked
// with "…", each byte that starts no valid sequence shown as U+FFFD. Returns whether it was cut.
bool AppendQuoted(std::string& message, std::string_view text) {
  const bool cut = text.size() > kMaxQuotedLevelText;
  message.push_back('"');
  std::size_t at = 0;
  while (at < text.size()) {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data() + at);
    const std::size_t valid = text::Utf8SequenceLength(bytes, text.size() - at);
    const std::size_t length = valid == 0 ? 1 : valid;
    if (cut && at + length > kMaxQuotedLevelText) break;
    message.append(valid == 0 ? std::string_view("\uFFFD") : text.substr(at, length));
    at += length;
  }
  if (cut) message.append("\u2026");
  message.push_back('"');
  return cut;
}

}  // namespace

std::optional<errors::Error> ParseLevel(std::string_view text, Level& out) {
  for (std::size_t i = 0; i < std::size(kLevelNames); ++i) {
    if (EqualIgnoringAsciiCase(text, kLevelNames[i])) {
      // The cast relies on kLevelNames keeping the order of the enumeration, which counts from
      // zero.
      out = static_cast<Level>(i);
      return std::nullopt;
    }
  }
  std::string message = "unknown level ";
  if (AppendQuoted(message, text)) {
    message.append(" (");
    message.append(std::to_string(text.size()));
    message.append(" bytes; want ");
  } else {
    message.append(" (want ");
  }
  constexpr std::size_t kLevels = std::size(kLevelNames);
  for (std::size_t i = 0; i < kLevels; ++i) {
    if (i > 0) message.append(i + 1 < kLevels ? ", " : " or ");
    message.append(kLevelNames[i]);
  }
  message.append(")");
  return errors::Error(ErrUnknownLevel, std::move(message));
}

std::optional<errors::Error> ParseLevels(std::string_view text, LevelSettings& out) {
  LevelSettings read;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = text.find(',', at);
    // With no comma left, npos as the count takes the rest of the text.
    const std::string_view clause =
        text.substr(at, comma == std::string_view::npos ? comma : comma - at);
    const std::size_t equals = clause.find('=');
    const std::string_view name =
        equals == std::string_view::npos ? std::string_view() : clause.substr(0, equals);
    // An '=' with nothing before it gives an empty name, which IsLoggerName refuses. Only the
    // first '=' splits, so "a=b=c" passes here and fails in ParseLevel as level "b=c".
    if (clause.empty() || (equals != std::string_view::npos && !IsLoggerName(name))) {
      std::string message = "bad level clause ";
      if (AppendQuoted(message, clause)) {
        message.append(" (");
        message.append(std::to_string(clause.size()));
        message.append(" bytes; want ");
      } else {
        message.append(" (want ");
      }
      message.append("LEVEL or NAME=LEVEL, NAME of at most ");
      message.append(std::to_string(kMaxLoggerNameLength));
      message.append(" ASCII letters, digits, '.', '_', '-' or '/')");
      return errors::Error(ErrBadLevelClause, std::move(message), at);
    }
    Level level{};
    if (auto err = ParseLevel(equals == std::string_view::npos ? clause : clause.substr(equals + 1),
                              level)) {
      return err;
    }
    if (equals == std::string_view::npos) {
      read.minimum = level;
    } else {
      // Looking for the name before checking the limit lets a full list still take a new level for
      // a name it holds.
      auto same = std::find_if(read.names.begin(), read.names.end(),
                               [name](const auto& named) { return named.first == name; });
      if (same != read.names.end()) {
        same->second = level;
      } else if (read.names.size() == kMaxLoggerNames) {
        return errors::Error(ErrTooManyLoggerNames,
                             "too many logger names (at most " + std::to_string(kMaxLoggerNames) +
                                 " in a line of loggers)",
                             at);
      } else {
        read.names.emplace_back(name, level);
      }
    }
    if (comma == std::string_view::npos) break;
    // After a trailing comma `at` equals text.size(), which substr accepts; the next pass sees an
    // empty clause and refuses it, at offset 5 for "info,".
    at = comma + 1;
  }
  out = std::move(read);
  return std::nullopt;
}

}  // namespace nodepart::logging
