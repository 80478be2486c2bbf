// SPDX-License-Identifier: MIT
// The nodes a configuration defines, line by line, as the checks over them read them: each
// NodeName line that defines nodes (not a DEFAULT one), its names as a set, where it stands.
//
// Ownership: plain values that own their strings and sets.
// Thread safety: plain values; const use from several threads is safe.
#ifndef NODEPART_INTERNAL_CHECKS_NODE_LINES_HPP_
#define NODEPART_INTERNAL_CHECKS_NODE_LINES_HPP_

#include <string>
#include <vector>

#include "../nodesets/node_set.hpp"
#include "../text/place.hpp"

namespace nodepart::checks {

struct NodeLine {
  std::string hostlist;  // the NodeName= value as written
  nodesets::NodeSet nodes;
  text::Place where;
  std::vector<text::Place> includedFrom;  // the Include lines that lead to `where`, outermost first
};

}  // namespace nodepart::checks

#endif  // NODEPART_INTERNAL_CHECKS_NODE_LINES_HPP_
