// SPDX-License-Identifier: MIT
// A partition's members as one text: folded in hostlist notation ("n[1-3,10]", the canonical
// fold of <nodepart/nodesets/node_set.hpp>) when every one is a node name, or else joined by ','
// in the order given, as a JSON layout may hold any string. The one form in which the commands
// show a list of members (nodepart-partitions list, check and diff).
//
// Thread safety: no state.
#ifndef NODEPART_INTERNAL_LAYOUTS_FOLD_NAMES_HPP_
#define NODEPART_INTERNAL_LAYOUTS_FOLD_NAMES_HPP_

#include <span>
#include <string>

namespace nodepart::layouts {

[[nodiscard]] std::string FoldNames(std::span<const std::string> names);

}  // namespace nodepart::layouts

#endif  // NODEPART_INTERNAL_LAYOUTS_FOLD_NAMES_HPP_
