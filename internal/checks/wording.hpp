// SPDX-License-Identifier: MIT
// How a finding's text names the nodes it is about, in one place, so that every check words them
// alike: "node n1 is ..." for one node, "nodes n[1-2] are ..." for more, the set folded.
//
// Thread safety: pure functions.
#ifndef NODEPART_INTERNAL_CHECKS_WORDING_HPP_
#define NODEPART_INTERNAL_CHECKS_WORDING_HPP_

#include <string>
#include <string_view>

#include "../nodesets/node_set.hpp"

namespace nodepart::checks {

// "node " or "nodes ", then `folded` (the set's fold).
[[nodiscard]] inline std::string NodesNamed(const nodesets::NodeSet& nodes,
                                            std::string_view folded) {
  std::string text = nodes.Count() == 1 ? "node " : "nodes ";
  text += folded;
  return text;
}

// `one` when the set holds one node, else `many`: the verb and what follows it.
[[nodiscard]] inline std::string_view ForCount(const nodesets::NodeSet& nodes, std::string_view one,
                                               std::string_view many) {
  return nodes.Count() == 1 ? one : many;
}

}  // namespace nodepart::checks

#endif  // NODEPART_INTERNAL_CHECKS_WORDING_HPP_
