// SPDX-License-Identifier: MIT
#include "ini.hpp"

#include <nodepart/text/place.hpp>
#include <nodepart/text/python.hpp>
#include <nodepart/text/shown.hpp>
#include <nodepart/text/utf8.hpp>

#include <set>
#include <utility>

namespace nodepart::groupconf {

namespace {

// configparser's MAX_INTERPOLATION_DEPTH.
constexpr int kMaxInterpolationDepth = 10;

std::string Lowered(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

errors::Error LineError(std::string_view file, std::size_t line, std::string_view cause) {
  return text::PlacedError(ErrBadGroupsConf, text::Place{std::string(file), line}, cause);
}

// configparser's messages quote with '.
std::string Quoted(std::string_view name) { return text::Quoted(name, '\''); }

// The number of characters (not bytes) of white space that open `line`.
std::size_t IndentOf(std::string_view line) {
  std::size_t characters = 0;
  std::size_t at = 0;
  while (const std::size_t length = text::SpaceAt(line, at)) {
    at += length;
    ++characters;
  }
  return characters;
}

// The next line of `text` from `at` (its end of line left out), `at` moved past it.
std::string_view NextLine(std::string_view text, std::size_t& at) {
  const std::size_t end = text.find_first_of("\r\n", at);
  const std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
  if (end == std::string_view::npos) {
    at = text.size();
  } else {
    at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return line;
}

// The position of the first '=' or ':' of `value`, where the key ends.
std::size_t Delimiter(std::string_view value) { return value.find_first_of("=:"); }

}  // namespace

std::optional<errors::Error> IniConfig::Read(std::string_view text, std::string_view file) {
  // What this file adds, for its duplicate checks: sections, and section/key pairs.
  std::set<std::string, std::less<>> sectionsAdded;
  std::set<std::pair<std::string, std::string>> optionsAdded;
  std::optional<errors::Error> malformed;  // the first line that is nothing, reported last
  // The section being read (an index into sections_, or defaults_), and the option.
  Section* current = nullptr;
  std::size_t currentIndex = 0;
  bool inDefaults = false;
  IniValue* value = nullptr;
  std::size_t indent = 0;
  std::size_t at = 0;
  std::size_t number = 0;
  while (at < text.size()) {
    const std::string_view line = NextLine(text, at);
    ++number;
    if (!text::IsValidUtf8(line)) return LineError(file, number, "not valid UTF-8");
    const std::string_view stripped = text::StripSpace(line);
    if (stripped.starts_with('#') || stripped.starts_with(';')) continue;
    if (stripped.empty()) {
      // A blank line inside a value stays in it.
      if (value != nullptr) value->text += '\n';
      continue;
    }
    // Sections are found again by index: adding one may move the others.
    if (current != nullptr && !inDefaults) current = &sections_[currentIndex];
    const std::size_t lineIndent = IndentOf(line);
    if (current != nullptr && value != nullptr && lineIndent > indent) {
      value->text += '\n';
      value->text += stripped;
      continue;
    }
    indent = lineIndent;
    const std::size_t close = stripped.rfind(']');
    if (stripped.starts_with('[') && close != std::string_view::npos && close >= 2) {
      const std::string_view name = stripped.substr(1, close - 1);
      value = nullptr;
      if (const Section* found = Find(name); found != nullptr) {
        if (sectionsAdded.contains(name)) {
          return LineError(file, number, "section " + Quoted(name) + " already exists");
        }
        currentIndex = static_cast<std::size_t>(found - sections_.data());
        current = &sections_[currentIndex];
        inDefaults = false;
        sectionsAdded.emplace(name);
      } else if (name == defaults_.name) {
        current = &defaults_;
        inDefaults = true;
      } else {
        sections_.push_back({std::string(name), {}, text::Place{std::string(file), number}});
        currentIndex = sections_.size() - 1;
        current = &sections_.back();
        inDefaults = false;
        sectionsAdded.emplace(name);
      }
      continue;
    }
    if (current == nullptr) return LineError(file, number, "a line before any [section] header");
    const std::size_t delimiter = Delimiter(stripped);
    if (delimiter == std::string_view::npos) {
      if (!malformed) {
        malformed = LineError(file, number, "neither a [section] header nor a key = value line");
      }
      continue;
    }
    const std::string_view key = text::StripSpaceRight(stripped.substr(0, delimiter));
    if (key.empty() && !malformed) {
      malformed = LineError(file, number, "an option without a key");
    }
    std::string option = Lowered(key);
    if (!optionsAdded.emplace(current->name, option).second) {
      return LineError(
          file, number,
          "option " + Quoted(option) + " in section " + Quoted(current->name) + " already exists");
    }
    IniValue& set = current->options[option];
    set = {std::string(text::StripSpace(stripped.substr(delimiter + 1))), std::string(file),
           number};
    // configparser keeps reading an option whose key is empty, but continues no value of it.
    value = key.empty() ? nullptr : &set;
  }
  // Trailing blank lines leave the values this file set.
  const auto trim = [](Section& section) {
    for (auto& [key, option] : section.options) {
      option.text.resize(text::StripSpaceRight(option.text).size());
    }
  };
  trim(defaults_);
  for (Section& section : sections_) trim(section);
  if (malformed) return malformed;
  return std::nullopt;
}

std::vector<std::string> IniConfig::Sections() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const Section& section : sections_) names.push_back(section.name);
  return names;
}

bool IniConfig::HasSection(std::string_view section) const { return Find(section) != nullptr; }

text::Place IniConfig::Header(std::string_view section) const {
  const Section* found = Find(section);
  return found == nullptr ? text::Place{} : found->where;
}

std::string IniConfig::Where(std::string_view section) const {
  const Section* found = Find(section);
  return found == nullptr ? std::string() : text::PlaceText(found->where);
}

const IniConfig::Section* IniConfig::Find(std::string_view section) const {
  for (const Section& s : sections_) {
    if (s.name == section) return &s;
  }
  return nullptr;
}

const IniValue* IniConfig::Raw(std::string_view section, std::string_view option) const {
  const Section* found = section == defaults_.name ? &defaults_ : Find(section);
  if (found == nullptr) return nullptr;
  const std::string key = Lowered(option);
  if (const auto at = found->options.find(key); at != found->options.end()) return &at->second;
  if (const auto at = defaults_.options.find(key); at != defaults_.options.end()) {
    return &at->second;
  }
  return nullptr;
}

std::optional<errors::Error> IniConfig::Interpolated(std::string_view section,
                                                     std::string_view option,
                                                     std::string& out) const {
  const IniValue* raw = Raw(section, option);
  if (raw == nullptr) {
    return errors::Error("no option " + Quoted(Lowered(option)) + " in section " + Quoted(section));
  }
  std::string text;
  if (auto err = Interpolate(*raw, section, Lowered(option), raw->text, 1, text)) return err;
  out = std::move(text);
  return std::nullopt;
}

std::optional<errors::Error> IniConfig::Interpolate(const IniValue& raw, std::string_view section,
                                                    std::string_view option, std::string_view rest,
                                                    int depth, std::string& out) const {
  const auto fail = [&](const std::string& cause) {
    return LineError(raw.file, raw.line,
                     "option " + Quoted(option) + " in section " + Quoted(section) + ": " + cause);
  };
  if (depth > kMaxInterpolationDepth) {
    return fail("references nested deeper than " + std::to_string(kMaxInterpolationDepth) + " in " +
                Quoted(raw.text));
  }
  while (!rest.empty()) {
    const std::size_t percent = rest.find('%');
    out.append(rest.substr(0, percent));
    if (percent == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(percent);
    if (rest.starts_with("%%")) {
      out += '%';
      rest.remove_prefix(2);
      continue;
    }
    if (!rest.starts_with("%(")) {
      return fail("'%' must be followed by '%' or '(', found: " + Quoted(rest));
    }
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos || close == 2 || close + 1 >= rest.size() ||
        rest[close + 1] != 's') {
      return fail("bad interpolation variable reference " + Quoted(rest));
    }
    const std::string key = Lowered(rest.substr(2, close - 2));
    rest.remove_prefix(close + 2);
    const IniValue* value = Raw(section, key);
    if (value == nullptr) {
      return fail("the interpolation key " + Quoted(key) + " is not a valid option name");
    }
    if (value->text.find('%') == std::string::npos) {
      out += value->text;
    } else if (auto err = Interpolate(raw, section, option, value->text, depth + 1, out)) {
      return err;
    }
  }
  return std::nullopt;
}

}  // namespace nodepart::groupconf
