// SPDX-License-Identifier: MIT
#include "groupfiles.hpp"

#include <yaml-cpp/yaml.h>

#include <groupconf/yaml_document.hpp>
#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/node_set.hpp>
#include <nodepart/text/files.hpp>
#include <nodepart/text/utf8.hpp>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace nodepart::groupfiles {

namespace {

// A group as a file defines it, before its references are resolved.
struct Definition {
  std::size_t source = 0;  // its index in the sources
  std::string name;
  // Unparsed text, kept until every file has been read, so that a reference can name a group
  // defined later or in another file. A YAML null leaves it empty, which resolves to an empty
  // group.
  std::string value;
  std::string file;
  // One-based line of the group's key; with `file` it starts the messages that Resolver::Fail
  // builds.
  std::size_t line = 0;
};

// One operand of a value and the operator that joins it to what comes before (',' for the
// first).
struct Operand {
  char op = ',';
  std::string_view text;  // trimmed of ASCII white space
};

// Returns a view into `text`, so it is valid only as long as the caller's characters are. Text
// that is all white space gives an empty view.
std::string_view TrimAscii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Splits a value at the operators that stand outside brackets.
std::vector<Operand> SplitOperands(std::string_view value) {
  // The operands view `value` without copying it, so the value must outlive them unchanged.
  std::vector<Operand> operands;
  int depth = 0;
  char op = ',';
  std::size_t start = 0;
  // The loop runs one step past the end, where a made-up ',' closes the last operand.
  // "n[1,3],@r1!n3" gives (',' "n[1,3]"), (',' "@r1") and ('!' "n3"): the comma inside the
  // brackets is skipped because depth is 1 there. An empty value still gives one operand, with
  // empty text.
  for (std::size_t at = 0; at <= value.size(); ++at) {
    const char c = at < value.size() ? value[at] : ',';
    if (c == '[') ++depth;
    if (c == ']') --depth;
    const bool separator = c == ',' || c == '!' || c == '&' || c == '^';
    if (at < value.size() && (depth > 0 || !separator)) continue;
    operands.push_back({op, TrimAscii(value.substr(start, at - start))});
    // The separator just met belongs to the operand after it, not to the one just stored.
    op = c;
    start = at + 1;
  }
  return operands;
}

// The key under which a group is found: its source's index and its name.
std::string Key(std::size_t source, std::string_view name) {
  // The index is all digits, so the first ':' ends it and a name holding colons cannot clash:
  // group "a:b" of source 1 is "1:a:b".
  std::string key = std::to_string(source);
  key += ':';
  key += name;
  return key;
}

// Resolves references depth first, keeping each finished result so that a group used many times is
// worked out once. Index must succeed before ResolveAll, since Target looks groups up in the
// index. After an error the states are left half done, so the object is not to be used again.
class Resolver {
 public:
  Resolver(std::vector<Source>& sources, std::vector<Definition>& definitions,
           const nodesets::ParseOptions& options)
      : sources_(sources), definitions_(definitions), options_(options) {}

  // Indexes every definition; a group defined twice in one source is an error.
  [[nodiscard]] std::optional<errors::Error> Index() {
    for (std::size_t d = 0; d < definitions_.size(); ++d) {
      const Definition& def = definitions_[d];
      // try_emplace keeps the first entry on a clash, so `at` leads to the earlier definition that
      // the message cites.
      const auto [at, added] = index_.try_emplace(Key(def.source, def.name), d);
      if (!added) {
        const Definition& first = definitions_[at->second];
        return Fail(def, "group @" + sources_[def.source].name + ":" + def.name +
                             " defined twice (first at " + first.file + ":" +
                             std::to_string(first.line) + ")");
      }
    }
    return std::nullopt;
  }

  // Resolves every group, in the order defined, into its source.
  [[nodiscard]] std::optional<errors::Error> ResolveAll() {
    // Both vectors get their full size here and are not resized afterwards: Referenced hands out
    // pointers into `resolved_` that must survive deeper Resolve calls.
    resolved_.assign(definitions_.size(), std::nullopt);
    state_.assign(definitions_.size(), State::kPending);
    for (std::size_t d = 0; d < definitions_.size(); ++d) {
      if (auto err = Resolve(d)) return err;
    }
    // Results are moved out in a second pass, once all groups are resolved. Moving them sooner
    // would empty labels that later groups still refer to, and names that error messages still
    // need. Each optional holds a value here because every Resolve call succeeded.
    for (std::size_t d = 0; d < definitions_.size(); ++d) {
      Definition& def = definitions_[d];
      sources_[def.source].groups.push_back({std::move(def.name), std::move(*resolved_[d])});
    }
    return std::nullopt;
  }

 private:
  // kResolving marks a group that is on the current chain of references; meeting it again means a
  // cycle.
  enum class State { kPending, kResolving, kDone };

  static errors::Error Fail(const Definition& def, const std::string& cause) {
    return errors::Error(def.file + ":" + std::to_string(def.line) + ": " + cause);
  }

  // The definition a reference ("@NAME" or "@SOURCE:NAME") of `from` names.
  [[nodiscard]] std::optional<std::size_t> Target(const Definition& from,
                                                  std::string_view reference) const {
    // Drops the '@', which callers have already checked for.
    std::string_view name = reference.substr(1);
    // A reference without a source stays in the source of the group that makes it: "@r1" inside
    // source "rack" means "@rack:r1".
    std::size_t source = from.source;
    // The first colon splits source from name, so a group whose own name holds a colon is reached
    // only with its source written out.
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
      const std::string_view sourceName = name.substr(0, colon);
      bool found = false;
      for (std::size_t s = 0; s < sources_.size() && !found; ++s) {
        if (sources_[s].name == sourceName) {
          source = s;
          found = true;
        }
      }
      if (!found) return std::nullopt;
      name = name.substr(colon + 1);
    }
    const auto at = index_.find(Key(source, name));
    if (at == index_.end()) return std::nullopt;
    return at->second;
  }

  // Resolves definition `d`, reached through `depth` references.
  [[nodiscard]] std::optional<errors::Error> Resolve(std::size_t d, std::size_t depth = 0) {
    // Finished groups return before the depth check, so only references still to be followed count
    // towards the limit.
    if (state_[d] == State::kDone) return std::nullopt;
    const Definition& def = definitions_[d];
    // Bounds the recursion, and with it the stack, for long chains that have no cycle.
    if (depth > kMaxReferenceDepth) {
      return Fail(def, "group @" + sources_[def.source].name + ":" + def.name +
                           ": references nested deeper than " + std::to_string(kMaxReferenceDepth) +
                           " groups");
    }
    if (state_[d] == State::kResolving) {
      return Fail(def, "group @" + sources_[def.source].name + ":" + def.name +
                           " refers to itself through its references");
    }
    // Set before any operand is read, so that a reference leading back here is caught: with a =
    // "@b" and b = "@a", resolving a enters b, then finds a still kResolving.
    state_[d] = State::kResolving;
    const std::vector<Operand> operands = SplitOperands(def.value);
    // The first operand always carries ',', so a lone operand counts as a union too.
    bool unionOnly = true;
    for (const Operand& operand : operands) unionOnly = unionOnly && operand.op == ',';
    std::vector<std::string> labels;
    std::optional<errors::Error> err;
    if (operands.size() == 1 && operands[0].text.empty()) {
      // An empty value: an empty group.
    } else if (unionOnly) {
      err = Union(def, depth, operands, labels);
    } else {
      err = Evaluate(def, depth, operands, labels);
    }
    // Exactly `limit` names are accepted. The check covers both ways of evaluating, including
    // names that came in through references.
    if (!err && labels.size() > options_.limit) {
      err = Fail(def, "group @" + sources_[def.source].name + ":" + def.name +
                          " has more names than the limit of " + std::to_string(options_.limit));
    }
    if (err) return err;
    // The labels are stored before the state becomes kDone, because Referenced dereferences the
    // result as soon as Resolve succeeds.
    resolved_[d] = std::move(labels);
    state_[d] = State::kDone;
    return std::nullopt;
  }

  // The labels of the group that `operand` refers to, resolved first.
  [[nodiscard]] std::optional<errors::Error> Referenced(const Definition& def, std::size_t depth,
                                                        std::string_view operand,
                                                        const std::vector<std::string>*& out) {
    const std::optional<std::size_t> target = Target(def, operand);
    if (!target) return Fail(def, "unknown group " + std::string(operand));
    if (auto err = Resolve(*target, depth + 1)) return err;
    // Lends the stored labels rather than copying them; they stay in place until ResolveAll moves
    // them out.
    out = &*resolved_[*target];
    return std::nullopt;
  }

  // Joins operands in the order written, keeping each name at its first appearance: "n3,n1,n3"
  // gives n3, n1. Evaluate goes through a NodeSet instead and takes its order from there.
  [[nodiscard]] std::optional<errors::Error> Union(const Definition& def, std::size_t depth,
                                                   const std::vector<Operand>& operands,
                                                   std::vector<std::string>& labels) {
    std::unordered_set<std::string> seen;
    const auto add = [&](const std::string& name) {
      if (seen.insert(name).second) labels.push_back(name);
    };
    std::vector<std::string> names;
    for (const Operand& operand : operands) {
      if (operand.text.starts_with('@')) {
        const std::vector<std::string>* referenced = nullptr;
        if (auto err = Referenced(def, depth, operand.text, referenced)) return err;
        for (const std::string& name : *referenced) add(name);
        continue;
      }
      names.clear();
      if (auto err = nodesets::Expand(operand.text, names, options_)) {
        return Fail(def, "group " + def.name + ": " + std::string(err->text()) + " in \"" +
                             std::string(operand.text) + "\"");
      }
      for (const std::string& name : names) add(name);
      // Stops expanding once the limit is passed; Resolve then reports the error from the size of
      // `labels`.
      if (labels.size() > options_.limit) break;
    }
    return std::nullopt;
  }

  // Applies the operators strictly from left to right, with no precedence: "n1,n2&n2" first builds
  // {n1, n2}, then intersects with {n2}, leaving only n2. The first operand's ',' adds it to the
  // empty set.
  [[nodiscard]] std::optional<errors::Error> Evaluate(const Definition& def, std::size_t depth,
                                                      const std::vector<Operand>& operands,
                                                      std::vector<std::string>& labels) {
    nodesets::NodeSet set;
    for (const Operand& operand : operands) {
      nodesets::NodeSet next;
      if (operand.text.starts_with('@')) {
        const std::vector<std::string>* referenced = nullptr;
        if (auto err = Referenced(def, depth, operand.text, referenced)) return err;
        // Resolved groups are kept as lists of names, so they are turned back into a set before
        // the operator is applied.
        if (auto err = nodesets::NodeSet::FromNames(*referenced, next)) {
          return Fail(def, "group " + def.name + ": " + std::string(err->text()));
        }
      } else if (auto err = nodesets::Parse(operand.text, next, options_)) {
        return Fail(def, "group " + def.name + ": " + std::string(err->text()) + " in \"" +
                             std::string(operand.text) + "\"");
      }
      switch (operand.op) {
        case '!':
          set.DifferenceUpdate(next);
          break;
        case '&':
          set.IntersectionUpdate(next);
          break;
        case '^':
          set.SymmetricDifferenceUpdate(next);
          break;
        default:
          set.Update(next);
          break;
      }
    }
    labels = set.Names();
    return std::nullopt;
  }

  // The sources, definitions and options belong to the caller and must outlive the resolver.
  std::vector<Source>& sources_;
  std::vector<Definition>& definitions_;
  const nodesets::ParseOptions& options_;
  // Maps Key() strings to positions in `definitions_`. The keys are copies, so they do not depend
  // on the definitions' names.
  std::unordered_map<std::string, std::size_t> index_;
  // Parallel to `definitions_`, as is `state_`; an entry is filled just before its state becomes
  // kDone.
  std::vector<std::optional<std::vector<std::string>>> resolved_;
  std::vector<State> state_;
};

errors::Error FileError(const std::string& path, std::size_t line, std::string_view cause) {
  return errors::Error(path + ":" + std::to_string(line) + ": " + std::string(cause));
}

// yaml-cpp counts lines from 0 and gives -1 for a node without a position, so 0 becomes 1 and -1
// becomes 1 as well.
std::size_t LineOf(const YAML::Node& node) {
  return static_cast<std::size_t>(node.Mark().line < 0 ? 0 : node.Mark().line) + 1;
}

// A scalar's text, checked: a string of valid UTF-8.
std::optional<errors::Error> ScalarText(const std::string& path, const YAML::Node& node,
                                        std::string_view what, std::string& out) {
  if (!node.IsScalar())
    return FileError(path, LineOf(node), std::string(what) + " is not a string");
  out = node.Scalar();
  if (!text::IsValidUtf8(out)) {
    return FileError(path, LineOf(node), std::string(what) + " is not valid UTF-8");
  }
  return std::nullopt;
}

// Reads one file's definitions, appending new sources to `sources`.
std::optional<errors::Error> ReadOne(const std::string& path, std::vector<Source>& sources,
                                     std::vector<Definition>& definitions) {
  std::string text;
  if (auto err = text::ReadFile(path, text)) return err;
  YAML::Node document;
  if (auto err = groupconf::LoadYamlDocument(text, path, document)) return err;
  if (document.IsNull()) return std::nullopt;
  if (!document.IsMap()) {
    return FileError(path, LineOf(document), "not a mapping of group sources");
  }
  for (const auto& sourceEntry : document) {
    std::string sourceName;
    if (auto err = ScalarText(path, sourceEntry.first, "a group source's name", sourceName)) {
      return err;
    }
    const YAML::Node& groupsNode = sourceEntry.second;
    if (!groupsNode.IsMap()) {
      return FileError(path, LineOf(sourceEntry.first),
                       "group source " + sourceName + " is not a mapping of groups");
    }
    std::size_t source = 0;
    while (source < sources.size() && sources[source].name != sourceName) ++source;
    if (source == sources.size()) sources.push_back({sourceName, {}});
    for (const auto& groupEntry : groupsNode) {
      Definition def{.source = source,
                     .name = {},
                     .value = {},
                     .file = path,
                     .line = LineOf(groupEntry.first)};
      if (auto err = ScalarText(path, groupEntry.first, "a group's name", def.name)) return err;
      if (!groupEntry.second.IsNull()) {
        if (auto err =
                ScalarText(path, groupEntry.second, "the nodes of group " + def.name, def.value)) {
          return err;
        }
      }
      definitions.push_back(std::move(def));
    }
  }
  return std::nullopt;
}

}  // namespace

// Reads all files before resolving, so references may cross files in either direction. It works on
// local vectors and stops at the first error, leaving `out` untouched unless everything succeeds.
std::optional<errors::Error> ReadGroupFiles(std::span<const std::string> paths,
                                            std::vector<Source>& out,
                                            const nodesets::ParseOptions& options) {
  std::vector<Source> sources;
  std::vector<Definition> definitions;
  for (const std::string& path : paths) {
    if (auto err = ReadOne(path, sources, definitions)) return err;
  }
  Resolver resolver(sources, definitions, options);
  if (auto err = resolver.Index()) return err;
  if (auto err = resolver.ResolveAll()) return err;
  out = std::move(sources);
  return std::nullopt;
}

// Accepts "NAME" or "SOURCE:NAME", with or without a leading '@'. A name without a source is
// looked up in the first source only. The result points into `sources`, so it is valid only while
// those elements stay in place; an empty result means nothing matched.
Found FindGroup(std::span<const Source> sources, std::string_view name) {
  if (name.starts_with('@')) name.remove_prefix(1);
  if (sources.empty()) return {};
  const Source* source = sources.data();
  if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
    source = nullptr;
    for (const Source& s : sources) {
      if (s.name == name.substr(0, colon)) source = &s;
    }
    if (source == nullptr) return {};
    name.remove_prefix(colon + 1);
  }
  for (const groups::Group& group : source->groups) {
    if (group.Name == name) return {source, &group};
  }
  return {};
}

}  // namespace nodepart::groupfiles
