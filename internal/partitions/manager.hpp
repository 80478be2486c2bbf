// SPDX-License-Identifier: MIT
// Manager<T>: an in-memory registry that divides members into named partitions.
//
// Rules kept by every operation: partition IDs are unique, and a member is held by at most one
// partition. Partitions keep creation order and members keep insertion order; nothing is ever
// removed, reordered or renamed. A failed operation returns an error and leaves the manager
// exactly as it was; a lookup that finds nothing returns nullptr, false or (-1, -1).
//
// The manager keeps no index: every lookup is a linear scan of the partitions in creation order
// and of each partition's members in order, stopping at the first match.
//
// Ownership and references: the manager owns its partitions and their member lists. Lookups
// return pointers into that storage, never copies. A pointer to a partition stays valid until the
// next successful CreatePartition on the same manager; a pointer to a member stays valid until
// that, or until a member is appended to the same partition. The view from GetPartitions follows
// the same rules. Moving, assigning or destroying the manager ends every pointer into it.
//
// Thread safety: none inside. Any number of threads may call the const operations at once while
// no thread changes the manager; a change needs exclusive access.
#ifndef NODEPART_INTERNAL_PARTITIONS_MANAGER_HPP_
#define NODEPART_INTERNAL_PARTITIONS_MANAGER_HPP_

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../errors/error.hpp"
#include "../nodes/nodes.hpp"
#include "partitions.hpp"

namespace nodepart::partitions {

template <Member T>
class Manager {
 public:
  // Absent in a new manager; made a one-element list by the first successful CreatePartition.
  using PartitionList = std::optional<std::vector<partition<T>>>;

  // Appends a partition holding `members` as given (an absent list stays absent; repeated values
  // are kept). Fails with ErrExists when the ID is taken, checked first, or with a node error
  // for the first member some partition already holds.
  [[nodiscard]] std::optional<errors::Error> CreatePartition(
      std::string id, std::optional<std::vector<T>> members) {
    if (ContainsPartition(id)) return ErrExists;
    if (members) {
      for (const T& member : *members) {
        if (ContainsMember(member)) return NodeExists(member);
      }
    }
    if (!partitions_) partitions_.emplace();
    partitions_->push_back(partition<T>{std::move(id), std::move(members)});
    return std::nullopt;
  }

  // Appends `member` to the partition with ID `partitionID`. Fails with ErrNotFound when there is
  // no such partition, checked first, or with a node error when any partition (the target one
  // included) already holds the member.
  [[nodiscard]] std::optional<errors::Error> AddNodeToPartition(std::string_view partitionID,
                                                                T member) {
    const std::optional<std::size_t> target = IndexOfPartition(partitionID);
    if (!target) return ErrNotFound;
    if (ContainsMember(member)) return NodeExists(member);
    std::optional<std::vector<T>>& members = (*partitions_)[*target].Members;
    if (!members) members.emplace();
    members->push_back(std::move(member));
    return std::nullopt;
  }

  // The partition whose ID equals `id` exactly, or nullptr.
  [[nodiscard]] const partition<T>* LookupPartitionByID(std::string_view id) const {
    const std::optional<std::size_t> at = IndexOfPartition(id);
    return at ? &(*partitions_)[*at] : nullptr;
  }

  // The first partition in creation order that holds `member`, or nullptr.
  [[nodiscard]] const partition<T>* LookupPartitionByMemberID(const T& member) const {
    const MemberPosition at = lookupMember(member);
    return at.partitionIndex >= 0 ? &(*partitions_)[static_cast<std::size_t>(at.partitionIndex)]
                                  : nullptr;
  }

  // The stored member equal to `member` (its first occurrence), or nullptr.
  [[nodiscard]] const T* LookupMember(const T& member) const {
    const MemberPosition at = lookupMember(member);
    return getNodeFromPartition(at.partitionIndex, at.memberIndex);
  }

  [[nodiscard]] bool ContainsMember(const T& member) const {
    const MemberPosition at = lookupMember(member);
    return at.partitionIndex >= 0 && at.memberIndex >= 0;
  }

  [[nodiscard]] bool ContainsPartition(std::string_view id) const {
    return LookupPartitionByID(id) != nullptr;
  }

  // The partition list itself, a read view rather than a copy.
  [[nodiscard]] const PartitionList& GetPartitions() const noexcept { return partitions_; }

  // Internal: the search every member lookup goes through. The first partition in creation order
  // that holds `member` wins, and within it the first position.
  [[nodiscard]] MemberPosition lookupMember(const T& member) const {
    if (!partitions_) return {};
    const std::vector<partition<T>>& list = *partitions_;
    for (std::size_t p = 0; p < list.size(); ++p) {
      if (!list[p].Members) continue;
      const std::vector<T>& members = *list[p].Members;
      const auto found =
          std::find_if(members.begin(), members.end(),
                       [&member](const T& testMember) { return testMember == member; });
      if (found != members.end()) {
        return {static_cast<std::ptrdiff_t>(p), found - members.begin()};
      }
    }
    return {};
  }

  // Internal: the member at (partitionIndex, memberIndex), or nullptr when either index is
  // negative or outside the lists.
  [[nodiscard]] const T* getNodeFromPartition(std::ptrdiff_t partitionIndex,
                                              std::ptrdiff_t memberIndex) const {
    if (partitionIndex < 0 || memberIndex < 0 || !partitions_) return nullptr;
    const auto p = static_cast<std::size_t>(partitionIndex);
    const auto m = static_cast<std::size_t>(memberIndex);
    if (p >= partitions_->size()) return nullptr;
    const std::optional<std::vector<T>>& members = (*partitions_)[p].Members;
    if (!members || m >= members->size()) return nullptr;
    return &(*members)[m];
  }

 private:
  std::optional<std::size_t> IndexOfPartition(std::string_view id) const {
    if (!partitions_) return std::nullopt;
    const auto found = std::find_if(partitions_->begin(), partitions_->end(),
                                    [id](const partition<T>& p) { return p.ID == id; });
    if (found == partitions_->end()) return std::nullopt;
    return static_cast<std::size_t>(found - partitions_->begin());
  }

  static errors::Error NodeExists(const T& member) {
    const std::string shown = MemberText(member);
    const std::string_view cause = nodes::ErrExists.text();
    std::string text;
    text.reserve(cause.size() + 2 + shown.size());
    text.append(cause).append(": ").append(shown);
    return errors::Error(std::move(text));
  }

  PartitionList partitions_;
};

}  // namespace nodepart::partitions

#endif  // NODEPART_INTERNAL_PARTITIONS_MANAGER_HPP_
