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

// A group holding nodes of the set: how many of them (as the source tells), its nodes, and
// those of them in the set when already known.
struct Found {
  std::string group;
  std::uint64_t count = 0;
  NodeSet nodes;
  std::optional<NodeSet> intersection;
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
          found.push_back({std::move(group), 0, std::move(nodes), std::nullopt});
        }
        ++found[place->second].count;
      }
    });
    if (failed) return failed;
  } else if (listing) {
    for (std::string& group : listed) {
      NodeSet nodes;
      if (auto err = resolver.GroupNodes(source, group, nodes, kNesting)) return err;
      NodeSet intersection = nodes.Intersection(set);
      const std::uint64_t count = intersection.Count();
      if (count > 0) {
        found.push_back({std::move(group), count, std::move(nodes), std::move(intersection)});
      }
    }
  }
  out = std::move(found);
  return std::nullopt;
}

// Nodes gathered from many sets, kept as disjoint sets of about doubling sizes (a binary
// counter): meeting a small set with them costs a search in each, and each node is merged into a
// larger set a logarithmic number of times, where one set gathering them all would be copied
// whole at every addition.
class Taken {
 public:
  // Whether `nodes` holds a node taken.
  [[nodiscard]] bool Meets(const NodeSet& nodes) const {
    return std::any_of(levels_.begin(), levels_.end(),
                       [&](const NodeSet& level) { return !nodes.Intersection(level).empty(); });
  }
  // The nodes of `nodes` not taken.
  [[nodiscard]] NodeSet Fresh(const NodeSet& nodes) const {
    NodeSet fresh = nodes;
    for (const NodeSet& level : levels_) fresh.DifferenceUpdate(level);
    return fresh;
  }
  // Takes `fresh`, which holds no node taken.
  void Add(NodeSet fresh) {
    for (NodeSet& level : levels_) {
      if (level.empty()) {
        level = std::move(fresh);
        return;
      }
      fresh.Update(level);
      level = NodeSet();
    }
    levels_.push_back(std::move(fresh));
  }

 private:
  std::vector<NodeSet> levels_;
};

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
  // ClusterShell takes each kept group out of the rest of the set in turn, which costs the rest
  // each time; here the kept groups' nodes gather in a Taken, and the rest is the set less them,
  // made once.
  Taken taken;
  std::uint64_t covered = 0;  // the nodes of the set taken
  const std::uint64_t size = set.Count();
  std::vector<std::string> kept;
  for (const Found* group : fulls) {
    // In the rest: in the set, and taken by no kept group.
    if (!options.overlap && (!group->nodes.Difference(set).empty() || taken.Meets(group->nodes))) {
      continue;
    }
    kept.push_back(Named(group->group, options));
    NodeSet fresh = taken.Fresh(group->nodes);
    covered += fresh.Intersection(set).Count();
    taken.Add(std::move(fresh));
    if (covered == size) break;
  }
  NodeSet rest = taken.Fresh(set);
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
    NodeSet intersection =
        group.intersection ? std::move(*group.intersection) : set.Intersection(group.nodes);
    std::string name("@");
    name.append(Named(group.group, options));
    groups.push_back({std::move(name), std::move(group.nodes), std::move(intersection)});
  }
  std::sort(groups.begin(), groups.end(),
            [](const GroupOfSet& a, const GroupOfSet& b) { return a.name < b.name; });
  out = std::move(groups);
  return std::nullopt;
}

}  // namespace nodepart::nodesets
