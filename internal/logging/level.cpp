#include "level.hpp"

#include <string>

namespace nodepart::logging {
namespace {

constexpr Level kLevels[] = {Level::kTrace, Level::kDebug, Level::kInfo, Level::kWarn,
                             Level::kError, Level::kFatal, Level::kPanic};

bool EqualIgnoringAsciiCase(std::string_view text, std::string_view lowerName) noexcept {
  if (text.size() != lowerName.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lowerName[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view LevelName(Level level) noexcept {
  switch (level) {
    case Level::kTrace:
      return "trace";
    case Level::kDebug:
      return "debug";
    case Level::kInfo:
      return "info";
    case Level::kWarn:
      return "warn";
    case Level::kError:
      return "error";
    case Level::kFatal:
      return "fatal";
    case Level::kPanic:
      return "panic";
  }
  return "";
}

std::optional<Level> ParseLevel(std::string_view text, std::optional<errors::Error>& err) {
  for (const Level level : kLevels) {
    if (EqualIgnoringAsciiCase(text, LevelName(level))) return level;
  }
  std::string message = "unknown level \"";
  message.append(text);
  message.append("\" (want trace, debug, info, warn, error, fatal or panic)");
  err.emplace(std::move(message));
  return std::nullopt;
}

}  // namespace nodepart::logging
