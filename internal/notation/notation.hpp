// SPDX-License-Identifier: MIT
// Partitions and groups in hostlist notation: node-set expressions on top of the partition
// manager and group resolution, which themselves stay as they are.
//
// Every function here goes through the manager's and the group's own operations, so their rules
// (unique IDs, a node in at most one partition, exact comparison of labels) hold unchanged, and a
// failure leaves the manager exactly as it was.
//
// Ownership: the functions read or change the manager (or ask the resolver) for the length of
// one call and keep nothing of it. Thread safety: as the manager's own operations (a change needs
// exclusive access; resolutions may run on many threads at once while nothing changes); a
// resolver is used by one thread at a time.
#ifndef NODEPART_INTERNAL_NOTATION_NOTATION_HPP_
#define NODEPART_INTERNAL_NOTATION_NOTATION_HPP_

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "../errors/error.hpp"
#include "../groups/groups.hpp"
#include "../nodesets/expression.hpp"
#include "../nodesets/group_resolver.hpp"
#include "../nodesets/node_set.hpp"
#include "../partitions/manager.hpp"

namespace nodepart::notation {

// Creates partition `id` whose members are the names of the node set `expression`, in set order,
// each once ("nid[0001-0128]" gives 128 members nid0001 .. nid0128). Fails with the parse error,
// checked first, or with the manager's error (partition exists, node exists).
[[nodiscard]] std::optional<errors::Error> CreatePartition(
    partitions::Manager<std::string>& pm, std::string id, std::string_view expression,
    const nodesets::ParseOptions& options = {});

// The group named `name` whose labels are the names of `expression` in the order written,
// duplicates kept, as a group's label list is. Fails with the parse error.
[[nodiscard]] std::optional<errors::Error> MakeGroup(std::string name, std::string_view expression,
                                                     groups::Group& out,
                                                     const nodesets::ParseOptions& options = {});

// The group `group` of the resolver's source `source` ("" the default one) as a group: its Name
// the group's name, its Labels the names of its nodes in set order, each once, as
// GroupResolver::GroupNodes reads them (its references resolved). Fails with the resolver's
// error (an unknown source, a failing source, a bad text, a cycle); a group the source does not
// have is an empty group.
[[nodiscard]] std::optional<errors::Error> GroupFromSource(nodesets::GroupResolver& resolver,
                                                           std::string_view source,
                                                           std::string_view group,
                                                           groups::Group& out);

// Refused by GroupNamed: the name is of no group of the resolver.
inline constexpr errors::Sentinel ErrUnknownGroup{"unknown group"};

// The group `name` names, as GroupFromSource makes it: "@SOURCE:GROUP" or "SOURCE:GROUP", or
// "@GROUP" or "GROUP" for a group of the default source; `source` is set to the source's name.
// Fails with ErrUnknownGroup's error ("unknown group NAME") when the source or its group list
// has no such group, or with the resolver's error.
[[nodiscard]] std::optional<errors::Error> GroupNamed(nodesets::GroupResolver& resolver,
                                                      std::string_view name, std::string& source,
                                                      groups::Group& out);

// The node IDs of `pm` that the labels of `expression` name, as a node set: the resolution of a
// group whose labels are the expression (Group::GetNodeIDs), folded. Fails with the parse error.
[[nodiscard]] std::optional<errors::Error> ResolveNodes(const partitions::Manager<std::string>& pm,
                                                        std::string_view expression,
                                                        nodesets::NodeSet& out,
                                                        const nodesets::ParseOptions& options = {});

// Folds the result of a group resolution (node or partition IDs) into a node set. Fails with
// nodesets::ErrNotAName's error for an ID the notation cannot write as one name.
[[nodiscard]] std::optional<errors::Error> Fold(std::span<const std::string> resolved,
                                                nodesets::NodeSet& out);

}  // namespace nodepart::notation

#endif  // NODEPART_INTERNAL_NOTATION_NOTATION_HPP_
