// SPDX-License-Identifier: MIT
// The levels of log records, their names, and reading a level from configuration.
//
// The names are listed once, in kLevelNames; LevelName reads that list, the logger derives from
// it, at compile time, the text each record begins with, and ParseLevel reads a name back, so
// that a minimum level can come from a setting, an environment variable or a command-line flag:
//     Level minimum = Level::kInfo;
//     if (const std::optional<errors::Error> err = ParseLevel(text, minimum)) {
//       ... err->cause() == &ErrUnknownLevel; err->text() names the text that was refused ...
//     }
// ParseLevels reads the text that sets a line of loggers' levels at once, the default and
// those of named children (Logger::ApplyLevels applies it): "info,partitions=debug,net=warn".
//
// Threads: everything here is constant or pure; any number of threads may use it.
#ifndef NODEPART_INTERNAL_LOGGING_LEVEL_HPP_
#define NODEPART_INTERNAL_LOGGING_LEVEL_HPP_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "../errors/error.hpp"

namespace nodepart::logging {

enum class Level : std::uint8_t { kTrace, kDebug, kInfo, kWarn, kError, kFatal, kPanic };

// The name of each level, in the order of the enumeration.
inline constexpr std::string_view kLevelNames[] = {"trace", "debug", "info", "warn",
                                                   "error", "fatal", "panic"};

// "trace", "debug", "info", "warn", "error", "fatal" or "panic"; "" for a value outside the
// enumeration.
[[nodiscard]] constexpr std::string_view LevelName(Level level) noexcept {
  const auto index = static_cast<std::size_t>(level);
  return index < std::size(kLevelNames) ? kLevelNames[index] : std::string_view();
}

// The cause of every error ParseLevel returns.
inline constexpr errors::Sentinel ErrUnknownLevel{"unknown level"};

// The most bytes of a refused text that ParseLevel's error quotes.
inline constexpr std::size_t kMaxQuotedLevelText = 64;

// The level named `text`: one of the seven names above, in any mix of ASCII upper and lower case
// ("warn", "WARN", "Warn"), and nothing else (no blanks, no other spelling such as "warning").
// Sets `out` to it and returns nothing. For any other text, leaves `out` alone and returns an
// error whose cause is ErrUnknownLevel and whose text quotes `text`, e.g.
//     unknown level "verbose" (want trace, debug, info, warn, error, fatal or panic)
// The quote is valid UTF-8 and short (the whole error under 300 bytes) whatever `text` holds:
// each byte of `text` that starts no valid UTF-8 sequence is shown as U+FFFD, and a text longer
// than kMaxQuotedLevelText bytes is shown cut to at most that many, at the end of a whole
// sequence, marked with "…" and followed by its length:
//     unknown level "verboseverbose…" (1048576 bytes; want trace, debug, info, warn, error, …)
[[nodiscard]] std::optional<errors::Error> ParseLevel(std::string_view text, Level& out);

// The cause of ParseLevels' error for a clause that is neither LEVEL nor NAME=LEVEL, and of its
// error for more names than a line of loggers keeps.
inline constexpr errors::Sentinel ErrBadLevelClause{"bad level clause"};
inline constexpr errors::Sentinel ErrTooManyLoggerNames{"too many logger names"};

// A logger's name (Context::Name) takes a level from text when it is 1 to kMaxLoggerNameLength
// bytes of ASCII letters, digits, '.', '_', '-' and '/'; a line of loggers keeps levels for at
// most kMaxLoggerNames names.
inline constexpr std::size_t kMaxLoggerNameLength = 64;
inline constexpr std::size_t kMaxLoggerNames = 32;
[[nodiscard]] constexpr bool IsLoggerName(std::string_view name) noexcept {
  if (name.empty() || name.size() > kMaxLoggerNameLength) return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '.' && c != '_' && c != '-' && c != '/') return false;
  }
  return true;
}

// What a level text says: the default level, when a clause gives one, and each name's level,
// in the order given (a name given twice keeps the later). The names are views of the text.
struct LevelSettings {
  std::optional<Level> minimum;
  std::vector<std::pair<std::string_view, Level>> names;
};

// Reads `text`: clauses separated by ',', each either a level name, the default (a later one
// wins), or NAME=LEVEL, NAME a logger name as IsLoggerName has it. No blanks are allowed, and
// no empty clause (so neither "" nor "info,"). Sets `out` and returns nothing; on failure leaves
// `out` alone and returns ParseLevel's error for a level it refuses, or an error whose cause is
// ErrBadLevelClause, whose offset is the clause's and whose text quotes it as ParseLevel quotes
// (cut past kMaxQuotedLevelText bytes, with its length then):
//     bad level clause " net=warn" (want LEVEL or NAME=LEVEL, NAME of at most 64 ASCII letters,
//     digits, '.', '_', '-' or '/')
// or, for more than kMaxLoggerNames names, one whose cause is ErrTooManyLoggerNames.
[[nodiscard]] std::optional<errors::Error> ParseLevels(std::string_view text, LevelSettings& out);

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_LEVEL_HPP_
