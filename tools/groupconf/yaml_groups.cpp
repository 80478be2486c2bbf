// SPDX-License-Identifier: MIT
#include "yaml_groups.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <textfile/text_file.hpp>

#include <cstddef>
#include <sstream>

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

errors::Error NodeError(std::string_view file, const YAML::Mark& mark, std::string_view cause) {
  std::string text(file);
  text += ':';
  text += std::to_string(mark.line < 0 ? 1 : mark.line + 1);
  text += ':';
  text += std::to_string(mark.column < 0 ? 1 : mark.column + 1);
  text += ": ";
  text += cause;
  return errors::Error(std::move(text));
}

// A tag PyYAML's safe loader has no constructor for, anywhere in `node`.
const YAML::Node* ForeignTag(const YAML::Node& node) {
  const std::string& tag = node.Tag();
  if (!tag.empty() && tag != "?" && tag != "!" && !tag.starts_with(kYamlTag)) return &node;
  return nullptr;
}

// The text of a name, refused unless PyYAML makes a string of it.
std::optional<errors::Error> Name(std::string_view file, const YAML::Node& node,
                                  std::string_view what, std::string& out) {
  if (!node.IsScalar() && !node.IsNull()) {
    return NodeError(file, node.Mark(), std::string(what) + " is not a string");
  }
  const Kind kind = node.IsScalar() ? KindOf(node) : Kind::kNull;
  if (kind == Kind::kMerge) return NodeError(file, node.Mark(), "merge keys (<<) are not read");
  if (kind != Kind::kString) {
    const std::string shown = node.IsScalar() ? node.Scalar() : std::string("null");
    return NodeError(file, node.Mark(),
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
        return NodeError(file, item.Mark(),
                         "an item of group " + std::string(group) + " is not a node set");
      }
      if (i > 0) joined += ',';
      if (item.IsScalar()) joined += item.Scalar();
    }
    out = std::move(joined);
    return std::nullopt;
  }
  return NodeError(file, node.Mark(), "group " + std::string(group) + " is not a node set");
}

// Names and their values in the order first given: a name given again keeps its place and takes
// the later value, as a Python dict does. (A YAML::Node assigned to another rebinds the node it
// refers to, in the document; emplace copies the reference instead.)
using Entries = std::vector<std::pair<std::string, std::optional<YAML::Node>>>;

void Place(Entries& entries, std::string name, const YAML::Node& node) {
  for (auto& entry : entries) {
    if (entry.first == name) {
      entry.second.emplace(node);
      return;
    }
  }
  entries.emplace_back(std::move(name), node);
}

std::optional<errors::Error> CheckTags(std::string_view file, const YAML::Node& node,
                                       std::size_t depth) {
  if (const YAML::Node* foreign = ForeignTag(node)) {
    return NodeError(file, foreign->Mark(), "no constructor for the tag " + foreign->Tag());
  }
  // Deeper than a group's sequence is refused by the readers; stop here.
  if (depth > 3) return std::nullopt;
  if (node.IsMap()) {
    for (const auto& entry : node) {
      if (auto err = CheckTags(file, entry.first, depth + 1)) return err;
      if (auto err = CheckTags(file, entry.second, depth + 1)) return err;
    }
  } else if (node.IsSequence()) {
    for (const auto& item : node) {
      if (auto err = CheckTags(file, item, depth + 1)) return err;
    }
  }
  return std::nullopt;
}

// Counts the documents of a stream, and stops at the second. yaml-cpp 0.7's LoadAll never ends
// on a stream whose document starts with a token that starts no node (",", ", k]": each call
// gives one more empty document and consumes nothing; jbeder/yaml-cpp#1040, fixed by #1319 in
// 0.8.1); a second document that starts where the first did is that case.
class DocumentCounter final : public YAML::EventHandler {
 public:
  std::size_t documents = 0;
  std::vector<YAML::Mark> starts;

  void OnDocumentStart(const YAML::Mark& mark) override {
    ++documents;
    starts.push_back(mark);
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& /*mark*/, YAML::anchor_t /*anchor*/) override {}
  void OnAlias(const YAML::Mark& /*mark*/, YAML::anchor_t /*anchor*/) override {}
  void OnScalar(const YAML::Mark& /*mark*/, const std::string& /*tag*/, YAML::anchor_t /*anchor*/,
                const std::string& /*value*/) override {}
  void OnSequenceStart(const YAML::Mark& /*mark*/, const std::string& /*tag*/,
                       YAML::anchor_t /*anchor*/, YAML::EmitterStyle::value /*style*/) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark& /*mark*/, const std::string& /*tag*/, YAML::anchor_t /*anchor*/,
                  YAML::EmitterStyle::value /*style*/) override {}
  void OnMapEnd() override {}
};

}  // namespace

std::optional<errors::Error> ReadYamlGroups(std::string_view text, std::string_view file,
                                            std::vector<YamlSource>& out) {
  if (!textfile::IsValidUtf8(text)) {
    std::size_t line = 1;
    std::size_t start = 0;
    for (std::size_t end = 0; end <= text.size(); ++end) {
      if (end == text.size() || text[end] == '\n') {
        if (!textfile::IsValidUtf8(text.substr(start, end - start))) break;
        ++line;
        start = end + 1;
      }
    }
    return errors::Error(std::string(file) + ":" + std::to_string(line) + ": not valid UTF-8");
  }
  YAML::Node base;
  try {
    std::istringstream stream{std::string(text)};
    YAML::Parser parser(stream);
    DocumentCounter counter;
    while (counter.documents < 2 && parser.HandleNextDocument(counter)) {
    }
    if (counter.documents == 2) {
      const YAML::Mark& second = counter.starts[1];
      const bool stuck = second.pos == counter.starts[0].pos;
      return NodeError(file, second,
                       stuck ? "a token that starts no node"
                             : "a second document: a group file "
                               "holds one");
    }
    if (counter.documents == 1) base = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return NodeError(file, e.mark, e.msg);
  }
  if (!base.IsMap()) {
    return NodeError(file, base.Mark(), "not a mapping of group sources");
  }
  if (auto err = CheckTags(file, base, 0)) return err;
  Entries byName;
  for (const auto& entry : base) {
    std::string name;
    if (auto err = Name(file, entry.first, "group source", name)) return err;
    Place(byName, std::move(name), entry.second);
  }
  std::vector<YamlSource> sources;
  sources.reserve(byName.size());
  for (const auto& [name, groupsValue] : byName) {
    const YAML::Node& groupsNode = *groupsValue;
    if (!groupsNode.IsMap()) {
      return NodeError(file, groupsNode.Mark(),
                       "group source " + name + " is not a mapping of groups");
    }
    YamlSource source{name, {}, false};
    Entries groups;
    for (const auto& entry : groupsNode) {
      std::string group;
      if (auto err = Name(file, entry.first, name + ": group name", group)) return err;
      Place(groups, std::move(group), entry.second);
    }
    source.groups.reserve(groups.size());
    for (const auto& [group, valueNode] : groups) {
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

}  // namespace nodepart::groupconf
