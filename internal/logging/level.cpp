// SPDX-License-Identifier: MIT
#include "level.hpp"

#include <string>
#include <utility>

namespace nodepart::logging {
namespace {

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

std::optional<Level> ParseLevel(std::string_view text, std::optional<errors::Error>& err) {
  for (std::size_t i = 0; i < std::size(kLevelNames); ++i) {
    if (EqualIgnoringAsciiCase(text, kLevelNames[i])) return static_cast<Level>(i);
  }
  std::string message = "unknown level \"";
  message.append(text);
  message.append("\" (want ");
  constexpr std::size_t kLevels = std::size(kLevelNames);
  for (std::size_t i = 0; i < kLevels; ++i) {
    if (i > 0) message.append(i + 1 < kLevels ? ", " : " or ");
    message.append(kLevelNames[i]);
  }
  message.append(")");
  err.emplace(std::move(message));
  return std::nullopt;
}

}  // namespace nodepart::logging
