// SPDX-License-Identifier: MIT
#include "yaml_groups.hpp"

#include <yaml-cpp/yaml.h>

#include <nodepart/text/place.hpp>
#include <nodepart/text/utf8.hpp>

#include "detail/yaml_document.hpp"

#include <cstddef>
#include <unordered_map>

namespace nodepart::groupconf {

namespace {

// What PyYAML makes of a scalar.
enum class Kind { kString, kNull, kOther, kMerge };

// A cursor over a scalar, for PyYAML's resolver patterns (yaml/resolver.py) written out: each
// repetition there is followed by a character it cannot take, so reading greedily never needs to
// step back. (std::regex is not used: under -O2 with the sanitizers GCC 12 warns inside <regex>,
// and each match cost microseconds per name.)
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  [[nodiscard]] bool AtEnd() const { return at_ == text_.size(); }
  [[nodiscard]] std::string_view Rest() const { return text_.substr(at_); }
  void Skip(std::size_t count) { at_ += count; }
  // Takes one character of `set`.
  bool One(std::string_view set) {
    if (at_ < text_.size() && set.find(text_[at_]) != std::string_view::npos) {
      ++at_;
      return true;
    }
    return false;
  }
  // Takes as many characters of `set` as there are; how many.
  std::size_t Many(std::string_view set) {
    const std::size_t start = at_;
    while (One(set)) {
    }
    return at_ - start;
  }
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  // [0-9][0-9]? taking two digits when there are.
  bool OneOrTwoDigits() { return One(kDigits) && (One(kDigits), true); }
  // (:[0-5]?[0-9])+
  bool Sexagesimal() {
    std::size_t groups = 0;
    while (at_ < text_.size() && text_[at_] == ':') {
      const std::size_t start = at_++;
      if (at_ + 1 < text_.size() && text_[at_] >= '0' && text_[at_] <= '5' &&
          kDigits.find(text_[at_ + 1]) != std::string_view::npos) {
        at_ += 2;
      } else if (!One(kDigits)) {
        at_ = start;
        break;
      }
      ++groups;
    }
    return groups > 0;
  }

  static constexpr std::string_view kDigits = "0123456789";

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

constexpr std::string_view kDigits = Cursor::kDigits;
constexpr std::string_view kDigitsOrUnderscore = "0123456789_";

// [eE][-+][0-9]+, optional.
bool Exponent(Cursor& c) {
  if (!c.One("eE")) return true;
  return c.One("-+") && c.Many(kDigits) > 0;
}

bool IsFloat(std::string_view text) {
  const auto attempt = [&](auto&& pattern) {
    Cursor c(text);
    return pattern(c) && c.AtEnd();
  };
  return attempt([](Cursor& c) {  // [-+]?[0-9][0-9_]*\.[0-9_]*(?:[eE][-+][0-9]+)?
           c.One("-+");
           return c.One(kDigits) && (c.Many(kDigitsOrUnderscore), c.One(".")) &&
                  (c.Many(kDigitsOrUnderscore), Exponent(c));
         }) ||
         attempt([](Cursor& c) {  // \.[0-9][0-9_]*(?:[eE][-+][0-9]+)?
           return c.One(".") && c.One(kDigits) && (c.Many(kDigitsOrUnderscore), Exponent(c));
         }) ||
         attempt([](Cursor& c) {  // [-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\.[0-9_]*
           c.One("-+");
           return c.One(kDigits) && (c.Many(kDigitsOrUnderscore), c.Sexagesimal()) && c.One(".") &&
                  (c.Many(kDigitsOrUnderscore), true);
         }) ||
         attempt([](Cursor& c) {  // [-+]?\.(?:inf|Inf|INF)
           c.One("-+");
           return c.One(".") && (c.Word("inf") || c.Word("Inf") || c.Word("INF"));
         }) ||
         attempt([](Cursor& c) {  // \.(?:nan|NaN|NAN)
           return c.One(".") && (c.Word("nan") || c.Word("NaN") || c.Word("NAN"));
         });
}

bool IsInt(std::string_view text) {
  const auto attempt = [&](auto&& pattern) {
    Cursor c(text);
    c.One("-+");
    return pattern(c) && c.AtEnd();
  };
  return attempt([](Cursor& c) { return c.Word("0b") && c.Many("01_") > 0; }) ||
         attempt([](Cursor& c) { return c.One("0") && c.Many("01234567_") > 0; }) ||
         attempt([](Cursor& c) { return c.One("0"); }) || attempt([](Cursor& c) {
           return c.One("123456789") && (c.Many(kDigitsOrUnderscore), true);
         }) ||
         attempt([](Cursor& c) { return c.Word("0x") && c.Many("0123456789abcdefABCDEF_") > 0; }) ||
         attempt([](Cursor& c) {
           return c.One("123456789") && (c.Many(kDigitsOrUnderscore), c.Sexagesimal());
         });
}

bool IsTimestamp(std::string_view text) {
  Cursor c(text);
  if (c.Many(kDigits) != 4 || !c.One("-")) return false;
  {
    Cursor date = c;  // [0-9]{4}-[0-9]{2}-[0-9]{2}
    if (date.Many(kDigits) == 2 && date.One("-") && date.Many(kDigits) == 2 && date.AtEnd()) {
      return true;
    }
  }
  if (!c.OneOrTwoDigits() || !c.One("-") || !c.OneOrTwoDigits()) return false;
  if (!c.One("Tt") && c.Many(" \t") == 0) return false;
  if (!c.OneOrTwoDigits() || !c.One(":") || !c.One(kDigits) || !c.One(kDigits) || !c.One(":") ||
      !c.One(kDigits) || !c.One(kDigits)) {
    return false;
  }
  if (c.One(".")) c.Many(kDigits);
  if (c.AtEnd()) return true;
  c.Many(" \t");
  if (c.One("Z")) return c.AtEnd();
  if (!c.One("-+") || !c.OneOrTwoDigits()) return false;
  if (c.One(":") && !(c.One(kDigits) && c.One(kDigits))) return false;
  return c.AtEnd();
}

// What PyYAML's implicit resolvers make of a plain scalar. As PyYAML does, a scalar is matched
// only against the resolvers its first character may start.
Kind PlainKind(const std::string& text) {
  static constexpr std::string_view kWords[] = {"yes",  "Yes",  "YES",  "no",    "No",    "NO",
                                                "true", "True", "TRUE", "false", "False", "FALSE",
                                                "on",   "On",   "ON",   "off",   "Off",   "OFF"};
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
    return Kind::kNull;
  }
  if (text == "<<") return Kind::kMerge;
  for (const std::string_view word : kWords) {
    if (text == word) return Kind::kOther;
  }
  const char first = text[0];
  if (first != '-' && first != '+' && first != '.' && (first < '0' || first > '9')) {
    return Kind::kString;
  }
  return IsFloat(text) || IsInt(text) || IsTimestamp(text) ? Kind::kOther : Kind::kString;
}

constexpr std::string_view kYamlTag = "tag:yaml.org,2002:";

Kind KindOf(const YAML::Node& node) {
  const std::string& tag = node.Tag();
  if (tag == "?") return PlainKind(node.Scalar());
  if (tag == "!" || tag == std::string(kYamlTag) + "str") return Kind::kString;
  if (tag == std::string(kYamlTag) + "null") return Kind::kNull;
  return Kind::kOther;
}

// The text of a name, refused unless PyYAML makes a string of it.
std::optional<errors::Error> Name(std::string_view file, const YAML::Node& node,
                                  std::string_view what, std::string& out) {
  if (!node.IsScalar() && !node.IsNull()) {
    return YamlError(file, node.Mark(), std::string(what) + " is not a string");
  }
  const Kind kind = node.IsScalar() ? KindOf(node) : Kind::kNull;
  if (kind == Kind::kMerge) return YamlError(file, node.Mark(), "merge keys (<<) are not read");
  if (kind != Kind::kString) {
    const std::string shown = node.IsScalar() ? node.Scalar() : std::string("null");
    return YamlError(file, node.Mark(),
                     std::string(what) + " " + shown + " is not a string (add quotes?)");
  }
  out = node.Scalar();
  return std::nullopt;
}

// The node-set text of a group's value; `null` set for a null value.
std::optional<errors::Error> Value(std::string_view file, std::string_view group,
                                   const YAML::Node& node, std::string& out, bool& null) {
  null = false;
  if (node.IsNull()) {
    null = true;
    out.clear();
    return std::nullopt;
  }
  if (node.IsScalar()) {
    out = node.Scalar();
    return std::nullopt;
  }
  if (node.IsSequence()) {
    std::string joined;
    for (std::size_t i = 0; i < node.size(); ++i) {
      const YAML::Node item = node[i];
      if (!item.IsScalar() && !item.IsNull()) {
        return YamlError(file, item.Mark(),
                         "an item of group " + std::string(group) + " is not a node set");
      }
      if (i > 0) joined += ',';
      if (item.IsScalar()) joined += item.Scalar();
    }
    out = std::move(joined);
    return std::nullopt;
  }
  return YamlError(file, node.Mark(), "group " + std::string(group) + " is not a node set");
}

// Names and their values in the order first given: a name given again keeps its place and takes
// the later value, as a Python dict does. (A YAML::Node assigned to another rebinds the node it
// refers to, in the document; emplace copies the reference instead.)
class Entries {
 public:
  void Place(std::string name, const YAML::Node& node) {
    const auto [at, added] = index_.try_emplace(name, entries_.size());
    if (added) {
      entries_.emplace_back(std::move(name), node);
    } else {
      entries_[at->second].second.emplace(node);
    }
  }
  [[nodiscard]] const auto& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::optional<YAML::Node>>> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The shape most group files have, read without yaml-cpp: ASCII lines ended by '\n', blank or
// comment lines, a source as "NAME:" at the start of a line, its groups below it as
// "NAME: VALUE" or "NAME:" indented alike, a name plain (of letters, digits and "_.-/+",
// starting with a letter, a digit or '_') or quoted, a value plain (no space, no '#', no ':'
// before a space or at the end, not starting with one of YAML's indicators) or quoted ('...'
// without a quote, "..." without a quote or a backslash), each optionally followed by a comment.
// Any other text, and any text that must be refused, is left to yaml-cpp.
class SimpleReader {
 public:
  explicit SimpleReader(std::string_view text) : text_(text) {}

  bool Read(std::vector<YamlSource>& out) {
    for (const char c : text_) {
      if (c != '\n' && (c < 0x20 || c > 0x7E)) return false;
    }
    std::vector<YamlSource> sources;
    std::unordered_map<std::string, std::size_t> sourceIndex;
    std::unordered_map<std::string, std::size_t> groupIndex;  // of the current source
    YamlSource* current = nullptr;
    std::vector<bool> nulls;  // of the current source's groups
    std::size_t indent = 0;
    bool hasGroups = false;
    const auto finish = [&] {
      if (current == nullptr) return true;
      if (!hasGroups) return false;  // a source without groups: null, refused by the full reader
      current->hasAll = false;
      for (std::size_t g = 0; g < current->groups.size(); ++g) {
        if (current->groups[g].first == "all" && !nulls[g]) current->hasAll = true;
      }
      return true;
    };
    std::size_t at = 0;
    while (at < text_.size()) {
      std::size_t end = text_.find('\n', at);
      if (end == std::string_view::npos) end = text_.size();
      const std::string_view line = text_.substr(at, end - at);
      at = end + 1;
      const std::size_t first = line.find_first_not_of(' ');
      if (first == std::string_view::npos || line[first] == '#') continue;
      Cursor c(line.substr(first));
      std::string name;
      if (!Key(c, name)) return false;
      if (first == 0) {
        if (!RestIsEmpty(c) || !finish()) return false;
        const auto [found, added] = sourceIndex.try_emplace(name, sources.size());
        if (added) sources.push_back({name, {}, false});
        current = &sources[found->second];
        current->groups.clear();  // a source given again takes its later groups
        groupIndex.clear();
        nulls.clear();
        hasGroups = false;
        continue;
      }
      if (current == nullptr || (hasGroups && first != indent)) return false;
      indent = first;
      hasGroups = true;
      std::string value;
      bool null = false;
      if (!Value(c, value, null)) return false;
      const auto [found, added] = groupIndex.try_emplace(name, current->groups.size());
      if (added) {
        current->groups.emplace_back(std::move(name), std::move(value));
        nulls.push_back(null);
      } else {
        current->groups[found->second].second = std::move(value);
        nulls[found->second] = null;
      }
    }
    if (current == nullptr || !finish()) return false;  // no source: refused by the full reader
    out = std::move(sources);
    return true;
  }

 private:
  static bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-' || c == '/' || c == '+';
  }

  // A quoted scalar's text, the cursor after its closing quote.
  static bool Quoted(std::string_view rest, std::string& out, std::size_t& length) {
    const char quote = rest[0];
    const std::size_t close = rest.find(quote, 1);
    if (close == std::string_view::npos) return false;
    const std::string_view inner = rest.substr(1, close - 1);
    if (quote == '"' && inner.find('\\') != std::string_view::npos) return false;
    out = std::string(inner);
    length = close + 1;
    return true;
  }

  // "NAME:" and the cursor after the ':', which must end the line or be followed by a space.
  static bool Key(Cursor& c, std::string& name) {
    const std::string_view rest = c.Rest();
    std::size_t length = 0;
    if (rest.starts_with('\'') || rest.starts_with('"')) {
      if (!Quoted(rest, name, length)) return false;
    } else {
      const char first = rest.empty() ? ' ' : rest[0];
      if (!IsNameCharacter(first) || first == '.' || first == '-' || first == '/' || first == '+') {
        return false;
      }
      while (length < rest.size() && IsNameCharacter(rest[length])) ++length;
      name = std::string(rest.substr(0, length));
      if (PlainKind(name) != Kind::kString) return false;
    }
    if (length >= rest.size() || rest[length] != ':') return false;
    if (length + 1 < rest.size() && rest[length + 1] != ' ') return false;
    c.Skip(length + 1);
    return true;
  }

  // Nothing but spaces and a comment after a space.
  static bool RestIsEmpty(Cursor& c) {
    const std::string_view rest = c.Rest();
    const std::size_t next = rest.find_first_not_of(' ');
    return next == std::string_view::npos || (next > 0 && rest[next] == '#');
  }

  static bool Value(Cursor& c, std::string& out, bool& null) {
    std::string_view rest = c.Rest();
    const std::size_t start = rest.find_first_not_of(' ');
    null = false;
    if (start == std::string_view::npos || (start > 0 && rest[start] == '#')) {
      null = true;
      out.clear();
      return true;
    }
    if (start == 0) return false;
    rest.remove_prefix(start);
    std::size_t length = 0;
    if (rest[0] == '\'' || rest[0] == '"') {
      if (!Quoted(rest, out, length)) return false;
    } else {
      if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(rest[0]) != std::string_view::npos) {
        return false;
      }
      while (length < rest.size() && rest[length] != ' ') {
        const char ch = rest[length];
        if (ch == '#') return false;
        if (ch == ':' && (length + 1 == rest.size() || rest[length + 1] == ' ')) return false;
        ++length;
      }
      out = std::string(rest.substr(0, length));
      if (out == "~" || out == "null" || out == "Null" || out == "NULL") {
        null = true;
        out.clear();
      }
    }
    Cursor after(rest.substr(length));
    return RestIsEmpty(after);
  }

  std::string_view text_;
};
}  // namespace

namespace detail {

bool ReadSimpleYamlGroups(std::string_view text, std::vector<YamlSource>& out) {
  return SimpleReader(text).Read(out);
}

std::optional<errors::Error> ReadYamlGroupsWithYamlCpp(std::string_view text, std::string_view file,
                                                       std::vector<YamlSource>& out) {
  if (!text::IsValidUtf8(text)) {
    std::size_t line = 1;
    std::size_t start = 0;
    for (std::size_t end = 0; end <= text.size(); ++end) {
      if (end == text.size() || text[end] == '\n') {
        if (!text::IsValidUtf8(text.substr(start, end - start))) break;
        ++line;
        start = end + 1;
      }
    }
    return text::PlacedError(ErrBadYamlGroups, text::Place{std::string(file), line},
                             "not valid UTF-8");
  }
  YAML::Node base;
  if (auto err = LoadYamlDocument(text, file, base)) return err;
  if (!base.IsMap()) {
    return YamlError(file, base.Mark(), "not a mapping of group sources");
  }
  Entries byName;
  for (const auto& entry : base) {
    std::string name;
    if (auto err = Name(file, entry.first, "group source", name)) return err;
    byName.Place(std::move(name), entry.second);
  }
  std::vector<YamlSource> sources;
  sources.reserve(byName.entries().size());
  for (const auto& [name, groupsValue] : byName.entries()) {
    const YAML::Node& groupsNode = *groupsValue;
    if (!groupsNode.IsMap()) {
      return YamlError(file, groupsNode.Mark(),
                       "group source " + name + " is not a mapping of groups");
    }
    YamlSource source{name, {}, false};
    Entries groups;
    for (const auto& entry : groupsNode) {
      std::string group;
      if (auto err = Name(file, entry.first, name + ": group name", group)) return err;
      groups.Place(std::move(group), entry.second);
    }
    source.groups.reserve(groups.entries().size());
    for (const auto& [group, valueNode] : groups.entries()) {
      std::string nodes;
      bool null = false;
      if (auto err = Value(file, group, *valueNode, nodes, null)) return err;
      if (group == "all" && !null) source.hasAll = true;
      source.groups.emplace_back(group, std::move(nodes));
    }
    sources.push_back(std::move(source));
  }
  out = std::move(sources);
  return std::nullopt;
}

}  // namespace detail

std::optional<errors::Error> ReadYamlGroups(std::string_view text, std::string_view file,
                                            std::vector<YamlSource>& out) {
  // yaml-cpp costs far more than a plain reader for a line "  gN: n[A-B]"; the simple reader
  // reads the files that are in its shape.
  if (detail::ReadSimpleYamlGroups(text, out)) return std::nullopt;
  return detail::ReadYamlGroupsWithYamlCpp(text, file, out);
}

}  // namespace nodepart::groupconf
