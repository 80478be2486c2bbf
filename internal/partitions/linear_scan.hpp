// SPDX-License-Identifier: MIT
// LinearScan<T>: the search behind Manager<T>. It keeps no index: every search is a linear scan
// of the partitions in creation order and of each partition's members in order, stopping at the
// first match, so it costs nothing to keep up and a search costs one pass over what it passes.
//
// A search policy of BasicManager (see manager.hpp) answers two questions about a partition
// list, the index of the partition with an ID and the first position of a member, and is told
// of every change to that list right after the change is made. CheckMembers answers the second
// for a whole list of members at once, and what it gives is handed back with the partition
// made of them, so that a policy can keep what it worked out for them (an index, their hashes),
// or to CheckAbandoned when that partition is not added after all. The
// policy owns nothing of the list; BasicManager passes it the list on every call. LinearScan has no
// state, so it is empty and any number of threads may use one at once.
#ifndef NODEPART_INTERNAL_PARTITIONS_LINEAR_SCAN_HPP_
#define NODEPART_INTERNAL_PARTITIONS_LINEAR_SCAN_HPP_

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "detail/same_text.hpp"
#include "partitions.hpp"

namespace nodepart::partitions {

template <Member T>
class LinearScan {
 public:
  using List = std::vector<partition<T>>;

  // The index of the first partition whose ID equals `id` exactly.
  [[nodiscard]] std::optional<std::size_t> FindPartition(const List& list,
                                                         std::string_view id) const {
    const auto found = std::find_if(list.begin(), list.end(), [id](const partition<T>& p) {
      return detail::SameText(p.ID, id);
    });
    if (found == list.end()) return std::nullopt;
    return static_cast<std::size_t>(found - list.begin());
  }

  // The first partition in creation order that holds `member`, and within it the first
  // position; (-1, -1) when none does.
  [[nodiscard]] MemberPosition FindMember(const List& list, const T& member) const {
    for (std::size_t p = 0; p < list.size(); ++p) {
      if (!list[p].Members) continue;
      const std::vector<T>& members = *list[p].Members;
      const auto found = std::find_if(
          members.begin(), members.end(),
          [&member](const T& testMember) { return detail::SameMember(testMember, member); });
      if (found != members.end()) {
        return {static_cast<std::ptrdiff_t>(p), found - members.begin()};
      }
    }
    return {};
  }

  // The first of `members` a partition of `list` (none when it is null) holds.
  struct Checked {
    std::optional<std::size_t> held;
  };
  [[nodiscard]] Checked CheckMembers(const List* list, const std::vector<T>& members) const {
    if (list == nullptr) return {};
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (FindMember(*list, members[m]).partitionIndex >= 0) return {m};
    }
    return {};
  }

  // Told of each change; a scan has nothing to keep up.
  void Clear() noexcept {}
  void ReserveMembers(std::size_t /*more*/) noexcept {}
  void PartitionAdded(const List& /*list*/, std::size_t /*partitionIndex*/) noexcept {}
  void PartitionAdded(const List& /*list*/, std::size_t /*partitionIndex*/,
                      const Checked& /*checked*/) noexcept {}
  void CheckAbandoned(std::size_t /*partitionIndex*/, const Checked& /*checked*/) noexcept {}
  void MemberAdded(const List& /*list*/, std::size_t /*partitionIndex*/) noexcept {}
};

}  // namespace nodepart::partitions

#endif  // NODEPART_INTERNAL_PARTITIONS_LINEAR_SCAN_HPP_
