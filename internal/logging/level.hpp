// SPDX-License-Identifier: MIT
// The levels of log records and their names.
//
// The names are listed once, in kLevelNames; LevelName reads that list, and the logger derives
// from it, at compile time, the text each record begins with. Everything here is constant: any
// number of threads may use it.
#ifndef NODEPART_INTERNAL_LOGGING_LEVEL_HPP_
#define NODEPART_INTERNAL_LOGGING_LEVEL_HPP_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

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

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_LEVEL_HPP_
