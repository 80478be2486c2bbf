// SPDX-License-Identifier: MIT
// Manager<T>: an in-memory registry that divides members into named partitions.
//
// Partition IDs are unique and a member is held by at most one partition; partitions keep
// creation order and members insertion order, and nothing is removed or reordered. A failed
// operation returns an error and leaves the manager as it was. Every lookup is a linear scan;
// IndexedManager<T> (indexed_manager.hpp) is the same rules, BasicManager<T, Search>, over a hash
// index. More: docs/partitions.md.
//
// Ownership and references: the manager owns its partitions and their member lists; lookups
// return pointers into them, valid until the next successful CreatePartition (for a member, also
// until one is appended to its partition); moving, assigning or destroying the manager ends them
// all. A std::bad_alloc during a change undoes the change before it leaves the operation.
//
// Thread safety: none inside. Any number of threads may call the const operations at once while
// no thread changes the manager; a change needs exclusive access.
#ifndef NODEPART_INTERNAL_PARTITIONS_MANAGER_HPP_
#define NODEPART_INTERNAL_PARTITIONS_MANAGER_HPP_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../errors/error.hpp"
#include "../nodes/nodes.hpp"
#include "linear_scan.hpp"
#include "partitions.hpp"

namespace nodepart::partitions {

template <Member T, typename Search>
class BasicManager {
 public:
  // Absent in a new manager; made a one-element list by the first successful CreatePartition.
  using PartitionList = std::optional<std::vector<partition<T>>>;

  BasicManager() = default;

  // A manager holding a copy of the partitions of `other`, a manager of another kind; the index,
  // if any, is built in time linear in the members.
  template <typename OtherSearch>
  explicit BasicManager(const BasicManager<T, OtherSearch>& other) {
    if (!other.partitions_) return;
    partitions_ = other.partitions_;
    Index(*partitions_);
  }

  // A manager that takes over the partitions of `other`, which is left as a new manager. Pointers
  // into `other` stay valid and now point into this manager.
  template <typename OtherSearch>
  explicit BasicManager(BasicManager<T, OtherSearch>&& other) {
    if (!other.partitions_) return;
    Index(*other.partitions_);  // first, so that a failure leaves `other` as it was
    partitions_ = std::move(other.partitions_);
    other.partitions_.reset();
    other.search_.Clear();
  }

  // Appends a partition holding `members` as given (an absent list stays absent; repeated values
  // are kept). Fails with ErrExists when the ID is taken, checked first, or with a node error
  // for the first member some partition already holds.
  [[nodiscard]] std::optional<errors::Error> CreatePartition(
      std::string id, std::optional<std::vector<T>> members) {
    return CreatePartitionFrom(std::move(id), members);
  }

  // Internal: CreatePartition, which takes `members` over only when it succeeds, so that a
  // caller it refuses still has them (after an exception, as by value, they may be gone).
  [[nodiscard]] std::optional<errors::Error> CreatePartitionFrom(
      std::string id, std::optional<std::vector<T>>& members) {
    if (ContainsPartition(id)) return ErrExists;
    std::optional<typename Search::Checked> checked;
    if (members) {
      checked.emplace(search_.CheckMembers(partitions_ ? &*partitions_ : nullptr, *members));
      if (checked->held) return NodeExists((*members)[*checked->held]);
    }
    const std::size_t size = partitions_ ? partitions_->size() : 0;
    const bool wasAbsent = !partitions_;
    try {
      if (wasAbsent) {
        // Room for the first few partitions at once, rather than a reallocation and a move of
        // the list for each of the second and the fourth.
        partitions_.emplace();
        partitions_->reserve(kFirstPartitions);
      }
      partitions_->push_back(partition<T>{std::move(id), std::move(members)});
      if (checked) {
        search_.PartitionAdded(*partitions_, partitions_->size() - 1, *checked);
      } else {
        search_.PartitionAdded(*partitions_, partitions_->size() - 1);
      }
    } catch (...) {
      if (checked) search_.CheckAbandoned(size, *checked);
      if (partitions_->size() > size) partitions_->pop_back();
      if (wasAbsent) partitions_.reset();
      throw;
    }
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
    const std::size_t size = members ? members->size() : 0;
    const bool wasAbsent = !members;
    if (wasAbsent) members.emplace();
    try {
      members->push_back(std::move(member));
      search_.MemberAdded(*partitions_, *target);
    } catch (...) {
      if (members->size() > size) members->pop_back();
      if (wasAbsent) members.reset();
      throw;
    }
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

  // Internal: room made at once in the search for `more` members to come, for a caller that
  // knows how many it will add (an index then grows once, not through every doubling). If the
  // allocation fails, the manager is left as it was.
  void ReserveMembers(std::size_t more) { search_.ReserveMembers(more); }

  // Internal: the search every member lookup goes through. The first partition in creation order
  // that holds `member` wins, and within it the first position.
  [[nodiscard]] MemberPosition lookupMember(const T& member) const {
    if (!partitions_) return {};
    return search_.FindMember(*partitions_, member);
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
  template <Member, typename>
  friend class BasicManager;

  std::optional<std::size_t> IndexOfPartition(std::string_view id) const {
    if (!partitions_) return std::nullopt;
    return search_.FindPartition(*partitions_, id);
  }

  // Tells the search of every partition of `list`, in creation order.
  void Index(const std::vector<partition<T>>& list) {
    for (std::size_t p = 0; p < list.size(); ++p) search_.PartitionAdded(list, p);
  }

  static errors::Error NodeExists(const T& member) {
    const std::string shown = MemberText(member);
    const std::string_view cause = nodes::ErrExists.text();
    std::string text;
    text.reserve(cause.size() + 2 + shown.size());
    text.append(cause).append(": ").append(shown);
    return errors::Error(std::move(text));
  }

  static constexpr std::size_t kFirstPartitions = 4;

  PartitionList partitions_;
  [[no_unique_address]] Search search_;
};

// The manager of the rules above with no index: every lookup scans.
template <Member T>
using Manager = BasicManager<T, LinearScan<T>>;

}  // namespace nodepart::partitions

#endif  // NODEPART_INTERNAL_PARTITIONS_MANAGER_HPP_
