// SPDX-License-Identifier: MIT
// The levels of log records and their names. Everything here is constant: any number of threads
// may use it.
#ifndef NODEPART_INTERNAL_LOGGING_LEVEL_HPP_
#define NODEPART_INTERNAL_LOGGING_LEVEL_HPP_

#include <cstdint>
#include <string_view>

namespace nodepart::logging {

enum class Level : std::uint8_t { kTrace, kDebug, kInfo, kWarn, kError, kFatal, kPanic };

// "trace", "debug", "info", "warn", "error", "fatal" or "panic".
[[nodiscard]] std::string_view LevelName(Level level) noexcept;

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_LEVEL_HPP_
