// SPDX-License-Identifier: MIT
// What changes from one loaded layout to another: the partitions added and removed, the nodes a
// partition of both gains from none or loses to none, and the nodes that move from one partition
// to another, one change per (from, to) pair. Partitions and nodes compare exactly, as strings;
// the order of partitions and of members is not a change.
//
// An added or removed partition lists all its nodes; those of them that another partition held
// before or holds after are also in a moved change. So every node held differently is in exactly
// one added-nodes, removed-nodes or moved change, or in the list of an added or removed
// partition and nowhere else when it was held by none on the other side.
//
// Order: partitions in the old layout's order, then those only in the new one in its order; for
// each, its own change (removed or added partition; or added nodes, then removed nodes), then the
// moves out of it by the order of their destinations. Nodes are folded by FoldNames.
//
// Thread safety: reads both managers only; keeps nothing of them.
#ifndef NODEPART_INTERNAL_LAYOUTS_LAYOUT_DIFF_HPP_
#define NODEPART_INTERNAL_LAYOUTS_LAYOUT_DIFF_HPP_

#include <string>
#include <vector>

#include "../partitions/indexed_manager.hpp"

namespace nodepart::layouts {

struct Change {
  enum class Kind { kAddedPartition, kRemovedPartition, kAddedNodes, kRemovedNodes, kMoved };
  Kind kind = Kind::kAddedPartition;
  std::string partition;  // the partition changed; for kMoved, the one the nodes leave
  std::string to;         // for kMoved, the partition the nodes join; empty otherwise
  std::string nodes;      // folded (FoldNames); "" for a partition without members
  friend bool operator==(const Change&, const Change&) = default;
};

// The changes from `before` to `after`, in the order above; none when they hold the same.
// Time linear in the members of both, and only partitions whose members differ are looked at
// node by node.
[[nodiscard]] std::vector<Change> Diff(const partitions::IndexedManager<std::string>& before,
                                       const partitions::IndexedManager<std::string>& after);

}  // namespace nodepart::layouts

#endif  // NODEPART_INTERNAL_LAYOUTS_LAYOUT_DIFF_HPP_
