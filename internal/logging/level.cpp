// SPDX-License-Identifier: MIT
#include "level.hpp"

#include <string>
#include <utility>

#include "../json/escape.hpp"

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

// Appends `text` in quotes as ParseLevel's error shows it (level.hpp): at most
// kMaxQuotedLevelText of its bytes, cut at the end of a whole UTF-8 sequence and then marked
// with "…", each byte that starts no valid sequence shown as U+FFFD. Returns whether it was cut.
bool AppendQuoted(std::string& message, std::string_view text) {
  const bool cut = text.size() > kMaxQuotedLevelText;
  message.push_back('"');
  std::size_t at = 0;
  while (at < text.size()) {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data() + at);
    const std::size_t valid = json::Utf8SequenceLength(bytes, text.size() - at);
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

}  // namespace nodepart::logging
