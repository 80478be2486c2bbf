// SPDX-License-Identifier: MIT
#include "yaml_groups.hpp"

#include <yaml-cpp/yaml.h>

#include <textfile/text_file.hpp>

#include <cstddef>
#include <regex>

namespace nodepart::groupconf {

namespace {

// What PyYAML makes of a scalar.
enum class Kind { kString, kNull, kOther, kMerge };

// PyYAML's implicit resolvers (yaml/resolver.py): the plain scalars that are not strings.
Kind PlainKind(const std::string& text) {
  static const std::regex kNull("~|null|Null|NULL|");
  static const std::regex kOther(
      // bool
      "yes|Yes|YES|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      // float
      "|[-+]?[0-9][0-9_]*\\.[0-9_]*(?:[eE][-+][0-9]+)?"
      "|\\.[0-9][0-9_]*(?:[eE][-+][0-9]+)?"
      "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\\.[0-9_]*"
      "|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)"
      // int
      "|[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+"
      "|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+"
      // timestamp
      "|[0-9]{4}-[0-9]{2}-[0-9]{2}"
      "|[0-9]{4}-[0-9][0-9]?-[0-9][0-9]?(?:[Tt]|[ \\t]+)[0-9][0-9]?:[0-9]{2}:[0-9]{2}"
      "(?:\\.[0-9]*)?(?:[ \\t]*(?:Z|[-+][0-9][0-9]?(?::[0-9]{2})?))?"
      // value ('='), which safe_load cannot construct
      "|=");
  if (text == "<<") return Kind::kMerge;
  if (std::regex_match(text, kNull)) return Kind::kNull;
  if (std::regex_match(text, kOther)) return Kind::kOther;
  return Kind::kString;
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
  std::vector<YAML::Node> documents;
  try {
    documents = YAML::LoadAll(std::string(text));
  } catch (const YAML::Exception& e) {
    return NodeError(file, e.mark, e.msg);
  }
  if (documents.size() > 1) {
    return NodeError(file, documents[1].Mark(), "a second document: a group file holds one");
  }
  const YAML::Node base = documents.empty() ? YAML::Node() : documents[0];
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
