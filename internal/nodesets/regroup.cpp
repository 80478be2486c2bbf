// SPDX-License-Identifier: MIT
#include "regroup.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "expression.hpp"

namespace nodepart::nodesets {

namespace {

// A group holding nodes of the set: how many of them (as the source tells), and its nodes.
struct Found {
  std::string group;
  std::uint64_t count = 0;
  NodeSet nodes;
};

// The groups of `source` holding nodes of `set`, as ClusterShell's NodeSet._groups2 finds them.
std::optional<errors::Error> FindGroups(const NodeSet& set, GroupResolver& resolver,
                                        std::string_view source, std::vector<Found>& out) {
  constexpr auto kNesting = GroupResolver::Nesting::kDefaultSource;
  std::vector<std::string> listed;
  bool listing = true;
  if (auto err = resolver.GroupList(source, listed)) {
    // A source that cannot list its groups (or fails to) may still reverse.
    if (err->cause() == &ErrUnknownSource || err->cause() == &ErrIllegalGroupName) return err;
    listing = false;
  }
  std::vector<Found> found;
  // ClusterShell's heuristic: the source's reverse only when there are no fewer groups than
  // nodes, or no list.
  if (resolver.HasReverse(source) && (listed.empty() || listed.size() >= set.Count())) {
    std::map<std::string, std::size_t, std::less<>> places;
    std::optional<errors::Error> failed;
    std::vector<std::string> groups;
    set.ForEachName([&](std::string_view node) {
      if (failed) return;
      if ((failed = resolver.NodeGroups(source, node, groups))) return;
      for (std::string& group : groups) {
        auto place = places.find(group);
        if (place == places.end()) {
          NodeSet nodes;
          if ((failed = resolver.GroupNodes(source, group, nodes, kNesting))) return;
          place = places.emplace(group, found.size()).first;
          found.push_back({std::move(group), 0, std::move(nodes)});
        }
        ++found[place->second].count;
      }
    });
    if (failed) return failed;
  } else if (listing) {
    for (std::string& group : listed) {
      NodeSet nodes;
      if (auto err = resolver.GroupNodes(source, group, nodes, kNesting)) return err;
      const std::uint64_t count = nodes.Intersection(set).Count();
      if (count > 0) found.push_back({std::move(group), count, std::move(nodes)});
    }
  }
  out = std::move(found);
  return std::nullopt;
}

// The name a group is written with, without its '@'.
std::string Named(std::string_view group, const RegroupOptions& options) {
  std::string name;
  if (!options.source.empty() && !options.noprefix) name.append(options.source).push_back(':');
  name.append(group);
  return name;
}

// The groups' names folded as ClusterShell folds them, as node names ("@rack[1-2]"): the fold of
// the names without their common '@', each pattern of it given its '@' back.
std::optional<errors::Error> FoldNames(const std::vector<std::string>& names, std::string& out) {
  SetBuilder builder;
  for (const std::string& name : names) {
    if (auto err = builder.Add(name)) {
      std::string why(ErrIllegalGroupName.text());
      why.append(": \"@").append(name).append("\": ").append(err->text());
      return errors::Error(ErrIllegalGroupName, std::move(why));
    }
  }
  const std::string folded = builder.Take().Fold();
  std::string text;
  int depth = 0;
  bool start = true;
  for (const char c : folded) {
    if (start) text.push_back('@');
    start = false;
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if (c == ',' && depth == 0) start = true;
    text.push_back(c);
  }
  out = std::move(text);
  return std::nullopt;
}

}  // namespace

std::optional<errors::Error> Regroup(const NodeSet& set, GroupResolver& resolver, std::string& out,
                                     const RegroupOptions& options) {
  std::vector<Found> found;
  if (auto err = FindGroups(set, resolver, options.source, found)) return err;
  // The full groups, the largest first, then by name.
  std::vector<const Found*> fulls;
  for (const Found& group : found) {
    if (group.count == group.nodes.Count()) fulls.push_back(&group);
  }
  std::sort(fulls.begin(), fulls.end(), [](const Found* a, const Found* b) {
    return a->count != b->count ? a->count > b->count : a->group < b->group;
  });
  NodeSet rest = set;
  std::vector<std::string> kept;
  for (const Found* group : fulls) {
    if (!options.overlap && !group->nodes.Difference(rest).empty()) continue;
    kept.push_back(Named(group->group, options));
    rest.DifferenceUpdate(group->nodes);
    if (rest.empty()) break;
  }
  std::string text;
  if (kept.empty()) {
    set.AppendFold(text, options.fold);
    out = std::move(text);
    return std::nullopt;
  }
  if (auto err = FoldNames(kept, text)) return err;
  if (!rest.empty()) {
    text.push_back(',');
    rest.AppendFold(text, options.fold);
  }
  out = std::move(text);
  return std::nullopt;
}

std::optional<errors::Error> GroupsOf(const NodeSet& set, GroupResolver& resolver,
                                      std::vector<GroupOfSet>& out, const RegroupOptions& options) {
  std::vector<Found> found;
  if (auto err = FindGroups(set, resolver, options.source, found)) return err;
  std::vector<GroupOfSet> groups;
  groups.reserve(found.size());
  for (Found& group : found) {
    NodeSet intersection = set.Intersection(group.nodes);
    groups.push_back(
        {"@" + Named(group.group, options), std::move(group.nodes), std::move(intersection)});
  }
  std::sort(groups.begin(), groups.end(),
            [](const GroupOfSet& a, const GroupOfSet& b) { return a.name < b.name; });
  out = std::move(groups);
  return std::nullopt;
}

}  // namespace nodepart::nodesets
