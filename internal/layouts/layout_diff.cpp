// SPDX-License-Identifier: MIT
#include "layout_diff.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>

#include "../nodesets/node_set.hpp"
#include "fold_names.hpp"

namespace nodepart::layouts {

namespace {

using Manager = partitions::IndexedManager<std::string>;
using Partition = partitions::partition<std::string>;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

std::span<const Partition> PartitionsOf(const Manager& manager) {
  const auto& list = manager.GetPartitions();
  return list ? std::span<const Partition>(*list) : std::span<const Partition>();
}

std::span<const std::string> MembersOf(const Partition& partition) {
  return partition.Members ? std::span<const std::string>(*partition.Members)
                           : std::span<const std::string>();
}

// The position in `list` (the manager's own) of the partition `found`, or kNone.
std::size_t PositionOf(std::span<const Partition> list, const Partition* found) {
  return found == nullptr ? kNone : static_cast<std::size_t>(found - list.data());
}

// Whether two member lists hold the same names: the same lists, or the same node sets, which
// costs their ranges rather than a lookup a name. A manager holds a member once, so equal sizes and
// equal sets are equal lists but for order. Lists that are not all node names are taken as
// different: the caller then compares them name by name, which is always right, only slower.
bool SameMembers(std::span<const std::string> a, std::span<const std::string> b) {
  if (a.size() != b.size()) return false;
  // Most partitions that did not change list their members in the same order.
  if (std::equal(a.begin(), a.end(), b.begin())) return true;
  nodesets::NodeSet setA;
  nodesets::NodeSet setB;
  if (nodesets::NodeSet::FromNames(a, setA) || nodesets::NodeSet::FromNames(b, setB)) return false;
  return setA == setB;
}

// The nodes that go from one partition of the old layout to one of the new.
struct Move {
  std::size_t from;  // in the old list
  std::size_t to;    // in the new list
  std::vector<std::string> nodes;
};

// What a partition found on both sides gains from none and loses to none.
struct Members {
  std::vector<std::string> added;
  std::vector<std::string> removed;
};

}  // namespace

std::vector<Change> Diff(const Manager& before, const Manager& after) {
  const std::span<const Partition> old = PartitionsOf(before);
  const std::span<const Partition> now = PartitionsOf(after);

  // Each partition's counterpart on the other side, and the report position of the new ones:
  // that of their counterpart, or after every old one in their own order.
  std::vector<std::size_t> newOf(old.size());
  std::vector<std::size_t> oldOf(now.size(), kNone);
  for (std::size_t i = 0; i < old.size(); ++i) {
    newOf[i] = PositionOf(now, after.LookupPartitionByID(old[i].ID));
    if (newOf[i] != kNone) oldOf[newOf[i]] = i;
  }
  std::vector<std::size_t> rank(now.size());
  std::vector<std::size_t> onlyNew;
  for (std::size_t j = 0; j < now.size(); ++j) {
    if (oldOf[j] != kNone) {
      rank[j] = oldOf[j];
    } else {
      rank[j] = old.size() + onlyNew.size();
      onlyNew.push_back(j);
    }
  }

  // A node held differently is held by a partition whose members differ on the two sides: one
  // whose members are the same holds the same nodes before and after, so none of them moved.
  // Only the others are looked at node by node.
  std::vector<bool> differs(old.size());
  for (std::size_t i = 0; i < old.size(); ++i) {
    differs[i] = newOf[i] == kNone || !SameMembers(MembersOf(old[i]), MembersOf(now[newOf[i]]));
  }

  std::vector<Members> members(old.size());
  std::vector<Move> moves;
  std::unordered_map<std::uint64_t, std::size_t> moveOf;  // from * new count + to -> its move
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (!differs[i]) continue;
    for (const std::string& node : MembersOf(old[i])) {
      const std::size_t j = PositionOf(now, after.LookupPartitionByMemberID(node));
      if (j == newOf[i] && j != kNone) continue;
      if (j == kNone) {
        // A removed partition lists its nodes itself.
        if (newOf[i] != kNone) members[i].removed.push_back(node);
        continue;
      }
      const std::uint64_t key = static_cast<std::uint64_t>(i) * now.size() + j;
      const auto [at, inserted] = moveOf.try_emplace(key, moves.size());
      if (inserted) moves.push_back(Move{i, j, {}});
      moves[at->second].nodes.push_back(node);
    }
  }
  for (std::size_t j = 0; j < now.size(); ++j) {
    const std::size_t i = oldOf[j];
    // An added partition lists its nodes itself; moves into it were found from the old side.
    if (i == kNone || !differs[i]) continue;
    for (const std::string& node : MembersOf(now[j])) {
      if (before.LookupPartitionByMemberID(node) == nullptr) members[i].added.push_back(node);
    }
  }
  std::sort(moves.begin(), moves.end(), [&rank](const Move& a, const Move& b) {
    return a.from != b.from ? a.from < b.from : rank[a.to] < rank[b.to];
  });

  std::vector<Change> changes;
  auto move = moves.begin();
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (newOf[i] == kNone) {
      changes.push_back(
          Change{Change::Kind::kRemovedPartition, old[i].ID, "", FoldNames(MembersOf(old[i]))});
    } else {
      if (!members[i].added.empty()) {
        changes.push_back(
            Change{Change::Kind::kAddedNodes, old[i].ID, "", FoldNames(members[i].added)});
      }
      if (!members[i].removed.empty()) {
        changes.push_back(
            Change{Change::Kind::kRemovedNodes, old[i].ID, "", FoldNames(members[i].removed)});
      }
    }
    for (; move != moves.end() && move->from == i; ++move) {
      changes.push_back(
          Change{Change::Kind::kMoved, old[i].ID, now[move->to].ID, FoldNames(move->nodes)});
    }
  }
  for (const std::size_t j : onlyNew) {
    changes.push_back(
        Change{Change::Kind::kAddedPartition, now[j].ID, "", FoldNames(MembersOf(now[j]))});
  }
  return changes;
}

}  // namespace nodepart::layouts
