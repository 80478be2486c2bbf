// SPDX-License-Identifier: MIT
// A node set written with the names of the groups it holds, and the groups a set meets: what
// ClusterShell's NodeSet.regroup() and NodeSet.groups() give, behind `nodeset -r` and
// `nodeset -l/-ll/-lll` with sets. The groups of a source that hold a node are found as
// ClusterShell finds them (its reverse, or its group list met with the set); Regroup keeps the
// groups all of whose nodes are in the set, the largest first, and folds the rest. In full:
// docs/nodeset.md.
//
// Errors: the resolver's, and ErrIllegalGroupName for a group name that is not a node name once
// prefixed. On failure `out` is left as it was.
//
// Ownership and threads: the functions use the resolver for the call (its sources' answers,
// its index) and keep nothing; one thread at a time per resolver.
#ifndef NODEPART_INTERNAL_NODESETS_REGROUP_HPP_
#define NODEPART_INTERNAL_NODESETS_REGROUP_HPP_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../errors/error.hpp"
#include "group_resolver.hpp"
#include "node_set.hpp"

namespace nodepart::nodesets {

struct RegroupOptions {
  // The source of the groups; "" is the resolver's default, whose groups are named "@g".
  std::string_view source;
  // Keeps every full group, even those whose nodes earlier groups took (NodeSet.regroup's
  // `overlap`).
  bool overlap = false;
  // Names the groups "@g" even when a source is given (`nodeset -G`).
  bool noprefix = false;
  // How the nodes no kept group holds are written: with the set's autostep, as ClusterShell's
  // regroup() writes them (`nodeset --autostep N -r`). The groups' names fold canonically.
  FoldOptions fold{};
};

// `set` written with group names, into `out`.
[[nodiscard]] std::optional<errors::Error> Regroup(const NodeSet& set, GroupResolver& resolver,
                                                   std::string& out,
                                                   const RegroupOptions& options = {});

// A group that holds some node of a set.
struct GroupOfSet {
  std::string name;      // "@g" or "@source:g", as Regroup names it
  NodeSet nodes;         // the group's nodes
  NodeSet intersection;  // those of them in the set

  friend bool operator==(const GroupOfSet&, const GroupOfSet&) = default;
};

// The groups that hold a node of `set`, by name in byte order (as `nodeset -l` prints them),
// into `out`. `options.overlap` has no effect here.
[[nodiscard]] std::optional<errors::Error> GroupsOf(const NodeSet& set, GroupResolver& resolver,
                                                    std::vector<GroupOfSet>& out,
                                                    const RegroupOptions& options = {});

}  // namespace nodepart::nodesets

#endif  // NODEPART_INTERNAL_NODESETS_REGROUP_HPP_
