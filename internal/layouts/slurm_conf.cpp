// SPDX-License-Identifier: MIT
#include "slurm_conf.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "../nodesets/expression.hpp"
#include "../nodesets/node_set.hpp"
#include "../text/place.hpp"
#include "../text/utf8.hpp"
#include "detail/config_file.hpp"

namespace nodepart::layouts {
namespace {

using detail::EqualsIgnoringCase;
using detail::Find;
using detail::Trim;

// What the files declare, in file order, before any name is resolved.
using Declarations = SlurmConf;

// A located error of the reader's own; the file's name and the text, which quotes the
// configuration, shown as messages show input.
errors::Error At(const Where& where, std::string_view text) {
  return text::PlacedError(ErrBadSlurmConf, where, text);
}

// A located error that `inner` caused, with its cause.
errors::Error At(const Where& where, const errors::Error& inner, std::string_view text) {
  return text::PlacedError(inner.CauseOr(ErrBadSlurmConf), where, text);
}

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

// The value of parameter `index` of kNodeParameters on a line, under any of its names.
std::optional<std::string_view> FindParameter(std::span<const detail::Pair> pairs,
                                              std::size_t index) {
  const std::string_view name = kNodeParameters[index];
  if (name == "Features") return Find(pairs, {"Features", "Feature"});
  if (name == "CPUs") return Find(pairs, {"CPUs", "Procs"});
  return Find(pairs, {name});
}

constexpr std::size_t kNodeParameterCount = std::size(kNodeParameters);

// Gathers the NodeName, PartitionName and NodeSet lines of a configuration into Declarations;
// DEFAULT lines set the defaults of the lines after them.
class Declarer {
 public:
  explicit Declarer(Declarations& out) : out_(out) {}

  [[nodiscard]] std::optional<errors::Error> Line(const detail::ConfigLine& line) {
    const std::string_view key = line.pairs.front().key;
    if (EqualsIgnoringCase(key, "NodeName")) return NodeName(line);
    if (EqualsIgnoringCase(key, "PartitionName")) return PartitionName(line);
    if (EqualsIgnoringCase(key, "NodeSet")) return NodeSet(line);
    return std::nullopt;
  }

 private:
  Declared Place(const detail::ConfigLine& line) {
    return Declared{line.where, {line.includedFrom.begin(), line.includedFrom.end()}, order_++};
  }

  std::optional<errors::Error> NodeName(const detail::ConfigLine& line) {
    const std::string_view value = line.pairs.front().value;
    std::array<std::optional<std::string_view>, kNodeParameterCount> given;
    for (std::size_t k = 0; k < kNodeParameterCount; ++k) {
      given[k] = FindParameter(line.pairs, k);
    }
    if (EqualsIgnoringCase(value, "DEFAULT")) {
      for (std::size_t k = 0; k < kNodeParameterCount; ++k) {
        if (given[k]) defaults_[k].emplace(*given[k]);
      }
      return std::nullopt;
    }
    if (!text::IsValidUtf8(value)) return At(line.where, "invalid UTF-8 in a node name");
    SlurmNodeLine node{std::string(value), {}, Place(line), {}};
    for (std::size_t k = 0; k < kNodeParameterCount; ++k) {
      if (given[k]) {
        node.parameters.emplace_back(k, std::string(*given[k]));
      } else if (defaults_[k]) {
        node.parameters.emplace_back(k, *defaults_[k]);
      }
    }
    out_.nodes.push_back(std::move(node));
    return std::nullopt;
  }

  std::optional<errors::Error> PartitionName(const detail::ConfigLine& line) {
    const std::string_view id = line.pairs.front().value;
    const std::optional<std::string_view> nodes = Find(line.pairs, {"Nodes"});
    if (EqualsIgnoringCase(id, "DEFAULT")) {
      if (nodes) defaultNodes_.emplace(*nodes);
      return std::nullopt;
    }
    if (!text::IsValidUtf8(id)) return At(line.where, "invalid UTF-8 in a partition name");
    if (nodes && !text::IsValidUtf8(*nodes)) return At(line.where, "invalid UTF-8 in Nodes=");
    out_.partitions.push_back(SlurmPartitionLine{
        std::string(id), nodes ? std::optional<std::string>(*nodes) : defaultNodes_, Place(line)});
    return std::nullopt;
  }

  std::optional<errors::Error> NodeSet(const detail::ConfigLine& line) {
    const std::string_view name = line.pairs.front().value;
    const std::optional<std::string_view> nodes = Find(line.pairs, {"Nodes"});
    const std::optional<std::string_view> feature = Find(line.pairs, {"Feature", "Features"});
    if (!text::IsValidUtf8(name)) return At(line.where, "invalid UTF-8 in a NodeSet name");
    if (nodes && !text::IsValidUtf8(*nodes)) return At(line.where, "invalid UTF-8 in Nodes=");
    out_.nodeSets.push_back(SlurmNodeSetLine{
        std::string(name), nodes ? std::optional<std::string>(*nodes) : std::nullopt,
        feature ? std::optional<std::string>(*feature) : std::nullopt, Place(line)});
    return std::nullopt;
  }

  Declarations& out_;
  std::optional<std::string> defaultNodes_;
  std::array<std::optional<std::string>, kNodeParameterCount> defaults_;
  std::size_t order_ = 0;
};

// Calls `each` with every feature of the comma list `features`, each trimmed.
template <typename Each>
void ForEachFeature(std::string_view features, const Each& each) {
  while (!features.empty()) {
    const std::size_t comma = std::min(features.find(','), features.size());
    each(Trim(features.substr(0, comma)));
    features.remove_prefix(std::min(comma + 1, features.size()));
  }
}

// Resolves the partitions' node lists against the nodes and NodeSets of the whole configuration.
// With `check`, a node no NodeName line defines and a node defined twice are recorded there and
// resolution goes on without them; without it, the first is the error.
class Resolver {
 public:
  Resolver(const Declarations& declared, const nodesets::ParseOptions& options,
           SlurmConf* check = nullptr)
      : declared_(declared), options_(options), check_(check) {}

  [[nodiscard]] std::optional<errors::Error> Run(std::vector<PartitionEntry>& entries) {
    if (std::optional<errors::Error> err = Define()) return err;
    for (std::size_t i = 0; i < declared_.nodeSets.size(); ++i) {
      const SlurmNodeSetLine& set = declared_.nodeSets[i];
      if (!nodeSetIndex_.try_emplace(set.name, i).second) {
        return At(set.declared.where, Concat({"NodeSet defined twice: ", set.name}));
      }
    }
    nodeSetNames_.resize(declared_.nodeSets.size());
    if (check_ != nullptr) nodeSetNodes_.resize(declared_.nodeSets.size());
    entries.reserve(entries.size() + declared_.partitions.size());
    for (std::size_t i = 0; i < declared_.partitions.size(); ++i) {
      const SlurmPartitionLine& line = declared_.partitions[i];
      PartitionEntry entry{line.id, std::nullopt, line.declared.where};
      std::vector<std::string> names;
      current_ = {false, i};
      resolved_ = nodesets::NodeSet();
      if (line.nodes) {
        if (std::optional<errors::Error> err = Collect(*line.nodes, line.declared.where, names)) {
          return err;
        }
      }
      if (!names.empty()) entry.nodes = std::move(names);
      entries.push_back(std::move(entry));
      if (check_ != nullptr) check_->partitionNodes.push_back(std::move(resolved_));
    }
    if (check_ != nullptr) UnmatchedFeatures();
    return std::nullopt;
  }

 private:
  // Which declaration the names being resolved belong to.
  struct Owner {
    bool nodeSet = false;
    std::size_t index = 0;
  };

  // Checks every NodeName line and gathers the nodes they define. The lines are gathered into one
  // set, and a node defined twice is looked for name by name only when the set holds fewer names
  // than the lines write: an intersection with the nodes so far for each line costs the lines
  // times the patterns defined.
  std::optional<errors::Error> Define() {
    nodesets::SetBuilder builder(options_);
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < declared_.nodes.size(); ++k) {
      const SlurmNodeLine& line = declared_.nodes[k];
      const Where& where = line.declared.where;
      std::uint64_t count = 0;
      // Counted as Expand reads it, which All() does: no set operators.
      if (std::optional<errors::Error> err = nodesets::CountNames(line.hostlist, count, options_)) {
        return At(where, *err, Concat({"NodeName=", line.hostlist, ": ", err->text()}));
      }
      if (count > options_.limit - total) return PastLimit(where, "nodes defined");
      total += count;
      if (const std::optional<errors::Error> err = builder.Add(line.hostlist)) {
        return At(where, *err, Concat({"NodeName=", line.hostlist, ": ", err->text()}));
      }
      if (check_ != nullptr) {
        // Parsed once more, alone: the checks read each line's nodes as a set.
        (void)nodesets::Parse(line.hostlist, check_->nodes[k].nodes, options_);  // checked above
      }
    }
    defined_ = builder.Take();
    if (defined_.Count() == total) return std::nullopt;
    const std::vector<std::string>& all = All();
    std::unordered_map<std::string_view, std::size_t> firstLine;
    firstLine.reserve(all.size());
    // The names each line defines again, by (line, the line that defined them first).
    std::map<std::pair<std::size_t, std::size_t>, std::vector<std::string>> again;
    std::size_t line = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      while (starts_[line + 1] <= i) ++line;
      const auto [first, inserted] = firstLine.try_emplace(all[i], line);
      if (inserted) continue;
      if (check_ == nullptr) {
        return At(declared_.nodes[line].declared.where, Concat({"node defined twice: ", all[i]}));
      }
      again[{line, first->second}].push_back(all[i]);
    }
    for (auto& [lines, names] : again) {
      SlurmConf::Duplicate duplicate{lines.first, lines.second, {}};
      (void)nodesets::NodeSet::FromNames(names, duplicate.nodes);  // names of a parsed hostlist
      check_->duplicates.push_back(std::move(duplicate));
    }
    return std::nullopt;
  }

  std::optional<errors::Error> PastLimit(const Where& where, std::string_view what) const {
    return At(where, Concat({"more ", what, " than the limit of ", std::to_string(options_.limit),
                             " names"}));
  }

  // Counts `count` more names in the partitions, against the limit.
  std::optional<errors::Error> Budget(std::uint64_t count, const Where& where) {
    if (count > options_.limit - named_) return PastLimit(where, "node names in the partitions");
    named_ += count;
    return std::nullopt;
  }

  // Appends the names of a Nodes= value: its comma-separated items (commas inside brackets
  // belong to the hostlist), each ALL, a NodeSet's name or a hostlist of defined nodes.
  std::optional<errors::Error> Collect(std::string_view value, const Where& where,
                                       std::vector<std::string>& names) {
    std::size_t start = 0;
    std::size_t depth = 0;
    for (std::size_t i = 0; i <= value.size(); ++i) {
      if (i < value.size()) {
        if (value[i] == '[') ++depth;
        if (value[i] == ']' && depth > 0) --depth;
        if (value[i] != ',' || depth > 0) continue;
      }
      const std::string_view item = value.substr(start, i - start);
      start = i + 1;
      if (std::optional<errors::Error> err = CollectItem(item, where, names)) return err;
    }
    return std::nullopt;
  }

  std::optional<errors::Error> CollectItem(std::string_view item, const Where& where,
                                           std::vector<std::string>& names) {
    const std::string_view word = Trim(item);
    const std::vector<std::string>* known = nullptr;
    if (word == "ALL") {
      known = &AllOnce();
      if (check_ != nullptr) resolved_.Update(defined_);
    } else if (const auto set = nodeSetIndex_.find(word); set != nodeSetIndex_.end()) {
      const Owner owner = current_;
      current_ = {true, set->second};
      std::optional<errors::Error> err = NodeSetNames(set->second, known);
      current_ = owner;
      if (err) return err;
      if (check_ != nullptr) resolved_.Update(nodeSetNodes_[set->second]);
    }
    if (known != nullptr) {
      if (std::optional<errors::Error> err = Budget(known->size(), where)) return err;
      names.insert(names.end(), known->begin(), known->end());
      return std::nullopt;
    }
    const std::size_t before = names.size();
    if (std::optional<errors::Error> err =
            Hostlist(item, options_.limit - named_, where, names, resolved_)) {
      return err;
    }
    named_ += names.size() - before;
    return std::nullopt;
  }

  // Appends the names of `hostlist`, each of which must be defined, at most `limit` of them (the
  // names the partitions may still have, or options_.limit). With check_, the undefined ones are
  // recorded for current_ and left out, and the defined ones are added to `resolved`.
  std::optional<errors::Error> Hostlist(std::string_view hostlist, std::uint64_t limit,
                                        const Where& where, std::vector<std::string>& names,
                                        nodesets::NodeSet& resolved) {
    const std::size_t before = names.size();
    nodesets::NodeSet undefined;
    // The expansion counts against what is left of the limit and gives the names and their set
    // from one reading, so the happy path reads each hostlist once.
    std::optional<errors::Error> err = nodesets::Expand(
        hostlist, names, undefined, nodesets::ParseOptions{std::min(limit, options_.limit)});
    if (err && limit < options_.limit) {
      std::uint64_t count = 0;
      if (std::optional<errors::Error> own = nodesets::CountNames(hostlist, count, options_)) {
        err = std::move(own);
      } else {
        return PastLimit(where, "node names in the partitions");
      }
    }
    if (err) return At(where, *err, Concat({"Nodes=", hostlist, ": ", err->text()}));
    if (check_ != nullptr) resolved.Update(undefined);
    // The check as sets, and name by name only to find the undefined names.
    undefined.DifferenceUpdate(defined_);
    if (undefined.empty()) return std::nullopt;
    const auto first = names.begin() + static_cast<std::ptrdiff_t>(before);
    // The undefined names by their texts: the text of a name from a negative range reads back as
    // another name (n[-5] is not the name n-5), so the set's own lookup of a text could miss it.
    const std::vector<std::string> undefinedNames = undefined.Names();
    const std::unordered_set<std::string_view> texts(undefinedNames.begin(), undefinedNames.end());
    const auto isUndefined = [&](const std::string& n) { return texts.contains(n); };
    if (check_ == nullptr) {
      const auto name = std::find_if(first, names.end(), isUndefined);
      std::string cause =
          Concat({"undefined node: ", name != names.end() ? *name : undefinedNames.front()});
      names.resize(before);
      return At(where, cause);
    }
    names.erase(std::remove_if(first, names.end(), isUndefined), names.end());
    resolved.DifferenceUpdate(undefined);
    std::vector<SlurmConf::Undefined>& found = check_->undefined;
    const auto same = std::find_if(found.begin(), found.end(), [&](const auto& u) {
      return u.nodeSet == current_.nodeSet && u.index == current_.index;
    });
    if (same != found.end()) {
      same->nodes.Update(undefined);
    } else {
      found.push_back({current_.nodeSet, current_.index, std::move(undefined)});
    }
    return std::nullopt;
  }

  // Every defined node, in definition order; starts_[k] is where line k's names begin.
  const std::vector<std::string>& All() {
    if (!all_) {
      all_.emplace();
      for (const SlurmNodeLine& line : declared_.nodes) {
        starts_.push_back(all_->size());
        (void)nodesets::Expand(line.hostlist, *all_, options_);  // checked by Define
      }
      starts_.push_back(all_->size());
    }
    return *all_;
  }

  // Every defined node once, in definition order: All(), unless a node is defined twice, which
  // only a checker reads on past.
  const std::vector<std::string>& AllOnce() {
    if (check_ == nullptr || check_->duplicates.empty()) return All();
    if (!allOnce_) {
      allOnce_.emplace();
      std::unordered_map<std::string_view, bool> seen;
      for (const std::string& name : All()) {
        if (seen.try_emplace(name, true).second) allOnce_->push_back(name);
      }
    }
    return *allOnce_;
  }

  // The NodeName lines that list each feature, in definition order, each line once; built at the
  // first NodeSet that asks for a feature, so that many of them cost the lines once, not each.
  const std::unordered_map<std::string_view, std::vector<std::size_t>>& Featured() {
    if (!featured_) {
      featured_.emplace();
      for (std::size_t k = 0; k < declared_.nodes.size(); ++k) {
        ForEachFeature(declared_.nodes[k].Parameter("Features"), [&](std::string_view feature) {
          std::vector<std::size_t>& lines = (*featured_)[feature];
          if (lines.empty() || lines.back() != k) lines.push_back(k);
        });
      }
    }
    return *featured_;
  }

  // Points `out` to the names of NodeSet `index`, resolved at its first use.
  std::optional<errors::Error> NodeSetNames(std::size_t index,
                                            const std::vector<std::string>*& out) {
    std::optional<std::vector<std::string>>& names = nodeSetNames_[index];
    if (names) {
      out = &*names;
      return std::nullopt;
    }
    const SlurmNodeSetLine& set = declared_.nodeSets[index];
    std::vector<std::string> found;
    nodesets::NodeSet resolved;
    if (set.nodes && !set.nodes->empty()) {
      if (std::optional<errors::Error> err =
              Hostlist(*set.nodes, options_.limit, set.declared.where, found, resolved)) {
        return err;
      }
    }
    if (set.feature) {
      const std::vector<std::string>& all = All();
      if (const auto lines = Featured().find(*set.feature); lines != featured_->end()) {
        for (const std::size_t k : lines->second) {
          found.insert(found.end(), all.begin() + static_cast<std::ptrdiff_t>(starts_[k]),
                       all.begin() + static_cast<std::ptrdiff_t>(starts_[k + 1]));
          if (check_ != nullptr) resolved.Update(check_->nodes[k].nodes);
        }
      }
    }
    if (check_ != nullptr) nodeSetNodes_[index] = std::move(resolved);
    names = std::move(found);
    out = &*names;
    return std::nullopt;
  }

  // Records every NodeSet whose Feature= no NodeName line lists.
  void UnmatchedFeatures() {
    for (std::size_t i = 0; i < declared_.nodeSets.size(); ++i) {
      const std::optional<std::string>& feature = declared_.nodeSets[i].feature;
      if (feature && !Featured().contains(*feature)) check_->unmatchedFeatures.push_back(i);
    }
  }

  const Declarations& declared_;
  const nodesets::ParseOptions& options_;
  SlurmConf* check_;
  nodesets::NodeSet defined_;
  std::uint64_t named_ = 0;  // names in the partitions so far
  std::optional<std::vector<std::string>> all_;
  std::optional<std::vector<std::string>> allOnce_;
  std::vector<std::size_t> starts_;
  std::optional<std::unordered_map<std::string_view, std::vector<std::size_t>>> featured_;
  std::unordered_map<std::string_view, std::size_t> nodeSetIndex_;
  std::vector<std::optional<std::vector<std::string>>> nodeSetNames_;
  // With check_: each NodeSet's defined nodes, and those of the partition being resolved.
  std::vector<nodesets::NodeSet> nodeSetNodes_;
  nodesets::NodeSet resolved_;
  Owner current_;
};

std::optional<errors::Error> Resolve(const Declarations& declared,
                                     const nodesets::ParseOptions& options,
                                     std::vector<PartitionEntry>& out) {
  std::vector<PartitionEntry> entries;
  if (std::optional<errors::Error> err = Resolver(declared, options).Run(entries)) return err;
  out.insert(out.end(), std::make_move_iterator(entries.begin()),
             std::make_move_iterator(entries.end()));
  return std::nullopt;
}

// Reads through `read`, which hands each line to the declarer, then resolves for a checker.
template <typename Read>
std::optional<errors::Error> ReadDeclared(const Read& read, const nodesets::ParseOptions& options,
                                          SlurmConf& out) {
  SlurmConf conf;
  Declarer declarer(conf);
  if (std::optional<errors::Error> err =
          read([&](const detail::ConfigLine& line) { return declarer.Line(line); })) {
    return err;
  }
  std::vector<PartitionEntry> entries;
  if (std::optional<errors::Error> err = Resolver(conf, options, &conf).Run(entries)) return err;
  conf.entries = std::move(entries);
  out = std::move(conf);
  return std::nullopt;
}

}  // namespace

std::optional<errors::Error> ReadSlurmConf(const std::string& path,
                                           std::vector<PartitionEntry>& out,
                                           const nodesets::ParseOptions& options) {
  Declarations declared;
  Declarer declarer(declared);
  if (std::optional<errors::Error> err = detail::ReadConfigFile(
          path, ErrBadSlurmConf,
          [&](const detail::ConfigLine& line) { return declarer.Line(line); })) {
    return err;
  }
  return Resolve(declared, options, out);
}

std::optional<errors::Error> ReadSlurmConfText(std::string_view text, const std::string& file,
                                               std::vector<PartitionEntry>& out,
                                               const nodesets::ParseOptions& options) {
  Declarations declared;
  Declarer declarer(declared);
  if (std::optional<errors::Error> err = detail::ReadConfigText(
          text, file, ErrBadSlurmConf,
          [&](const detail::ConfigLine& line) { return declarer.Line(line); })) {
    return err;
  }
  return Resolve(declared, options, out);
}

std::string_view SlurmNodeLine::Parameter(std::string_view name) const {
  for (const auto& [index, value] : parameters) {
    if (kNodeParameters[index] == name) return value;
  }
  return {};
}

std::optional<errors::Error> ReadSlurmConfDeclared(const std::string& path, SlurmConf& out,
                                                   const nodesets::ParseOptions& options) {
  return ReadDeclared(
      [&](const detail::LineHandler& each) {
        return detail::ReadConfigFile(path, ErrBadSlurmConf, each);
      },
      options, out);
}

std::optional<errors::Error> ReadSlurmConfDeclaredText(std::string_view text,
                                                       const std::string& file, SlurmConf& out,
                                                       const nodesets::ParseOptions& options) {
  return ReadDeclared(
      [&](const detail::LineHandler& each) {
        return detail::ReadConfigText(text, file, ErrBadSlurmConf, each);
      },
      options, out);
}

}  // namespace nodepart::layouts
