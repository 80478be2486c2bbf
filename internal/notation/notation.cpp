// SPDX-License-Identifier: MIT
#include "notation.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace nodepart::notation {

// Turns node-set text into partitions, groups and folded results, leaving the rules to the parser,
// the resolver, the manager and the group. Each function hands back the first error it meets.
// CreatePartition and GroupFromSource take their names from a set, while MakeGroup keeps them as
// written; ResolveNodes chains MakeGroup, the group's own resolution and Fold.
std::optional<errors::Error> CreatePartition(partitions::Manager<std::string>& pm, std::string id,
                                             std::string_view expression,
                                             const nodesets::ParseOptions& options) {
  nodesets::NodeSet set;
  if (auto err = nodesets::Parse(expression, set, options)) return err;
  return pm.CreatePartition(std::move(id), set.Names());
}

std::optional<errors::Error> MakeGroup(std::string name, std::string_view expression,
                                       groups::Group& out, const nodesets::ParseOptions& options) {
  std::vector<std::string> labels;
  // Expand, not Parse, because a set would sort and merge the names. Filling a local list leaves
  // `out` untouched on failure.
  if (auto err = nodesets::Expand(expression, labels, options)) return err;
  out = groups::Group{std::move(name), std::move(labels)};
  return std::nullopt;
}

std::optional<errors::Error> GroupFromSource(nodesets::GroupResolver& resolver,
                                             std::string_view source, std::string_view group,
                                             groups::Group& out) {
  nodesets::NodeSet nodes;
  if (auto err = resolver.GroupNodes(source, group, nodes)) return err;
  // Reached only once the resolver has succeeded, so after an error `out` keeps its earlier group.
  out = groups::Group{std::string(group), nodes.Names()};
  return std::nullopt;
}

std::optional<errors::Error> GroupNamed(nodesets::GroupResolver& resolver, std::string_view name,
                                        std::string& source, groups::Group& out) {
  std::string_view group = name;
  if (group.starts_with('@')) group.remove_prefix(1);
  std::string named = resolver.DefaultSource().value_or("");
  if (const std::size_t colon = group.find(':'); colon != std::string_view::npos) {
    named = std::string(group.substr(0, colon));
    group.remove_prefix(colon + 1);
  }
  const auto unknown = [name] {
    return errors::Error(ErrUnknownGroup,
                         std::string(ErrUnknownGroup.text()) + " " + std::string(name));
  };
  const std::vector<std::string> sources = resolver.Sources();
  if (std::find(sources.begin(), sources.end(), named) == sources.end()) return unknown();
  std::vector<std::string> names;
  if (auto err = resolver.GroupList(named, names)) return err;
  if (std::find(names.begin(), names.end(), group) == names.end()) return unknown();
  if (auto err = GroupFromSource(resolver, named, group, out)) return err;
  source = std::move(named);
  return std::nullopt;
}

std::optional<errors::Error> ResolveNodes(const partitions::Manager<std::string>& pm,
                                          std::string_view expression, nodesets::NodeSet& out,
                                          const nodesets::ParseOptions& options) {
  groups::Group group;
  if (auto err = MakeGroup(std::string(), expression, group, options)) return err;
  // Labels that match nothing in `pm` have dropped out before the fold.
  return Fold(group.GetNodeIDs(pm), out);
}

std::optional<errors::Error> Fold(std::span<const std::string> resolved, nodesets::NodeSet& out) {
  return nodesets::NodeSet::FromNames(resolved, out);
}

}  // namespace nodepart::notation
