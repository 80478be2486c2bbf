// SPDX-License-Identifier: MIT
// The first bytes of every record, {"level":" and the level's name and its closing quote, for
// each level, made at compile time.
//
// Internal to the logger; included by logger.hpp, whose records begin with them. Everything here
// is constexpr.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_RECORD_START_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_RECORD_START_HPP_

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "../level.hpp"

namespace nodepart::logging::detail {

// Each record begins with its level field: {"level":" and the level's name. They are made here,
// at compile time, from the level names, rather than escaped per record: escaping "level" and
// the name per record takes the program's run from 67,100 instructions to 67,920 (TZ=UTC
// valgrind --tool=callgrind build/release/nodepart, measured 2026-12-21), 164 more a record of the
// program's. One more start, after the last level, has the empty name of a value outside the
// enumeration.
struct RecordStart {
  char text[24];
  std::size_t size;
};
constexpr RecordStart MakeRecordStart(std::string_view name) noexcept {
  constexpr std::string_view kOpen = R"({"level":")";
  RecordStart start{};
  for (const char c : kOpen) start.text[start.size++] = c;
  for (const char c : name) start.text[start.size++] = c;
  start.text[start.size++] = '"';
  return start;
}
inline constexpr std::size_t kLevels = std::size(kLevelNames);
inline constexpr auto kRecordStart = [] {
  std::array<RecordStart, kLevels + 1> starts{};
  for (std::size_t i = 0; i <= kLevels; ++i) {
    starts[i] = MakeRecordStart(LevelName(static_cast<Level>(i)));
  }
  return starts;
}();
// Copied as they are, so the names must be record strings that need no escaping.
static_assert([] {
  for (const std::string_view name : kLevelNames) {
    for (const char c : name) {
      if (c < 'a' || c > 'z') return false;
    }
  }
  return true;
}());

// The start of a record at `level`.
[[nodiscard]] constexpr const RecordStart& StartOf(Level level) noexcept {
  const auto index = static_cast<std::size_t>(level);
  return kRecordStart[index < kLevels ? index : kLevels];
}

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_RECORD_START_HPP_
