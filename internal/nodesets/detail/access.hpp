// SPDX-License-Identifier: MIT
// Internal to the nodesets module: the access the module's own sources have to the patterns of a
// NodeSet, to build a set from patterns or take them out of one.
//
// Thread safety: as for the NodeSet reached.
#ifndef NODEPART_INTERNAL_NODESETS_DETAIL_ACCESS_HPP_
#define NODEPART_INTERNAL_NODESETS_DETAIL_ACCESS_HPP_

#include <vector>

#include "../node_set_type.hpp"
#include "pattern.hpp"

namespace nodepart::nodesets::detail {

struct Access {
  static std::vector<Pattern>& Patterns(NodeSet& set) noexcept { return set.patterns_; }
  static const std::vector<Pattern>& Patterns(const NodeSet& set) noexcept { return set.patterns_; }
};

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_DETAIL_ACCESS_HPP_
