// SPDX-License-Identifier: MIT
// IndexedManager<T>: the partition manager of manager.hpp, with the very same rules, over a hash
// index, for clusters of many nodes.
//
// It keeps the same partition list as Manager<T> (the same vectors, in the same order, encoded
// the same way) and beside it an index from partition ID to the partition's position and from
// each member to its first position. Every operation gives what Manager<T> gives for the same
// calls: the same results, the same errors checked in the same order, the same pointers into the
// same layout; the first partition in creation order and the first position in it win, also for
// a value repeated in a list given to CreatePartition. Lookups by ID and by member take average
// constant time instead of a scan; the price is one more copy of every ID and member, in the
// index.
//
// The member type needs a hash that agrees with ==: std::hash<T> by default, or a hash given as
// the second template argument. Values that compare unequal to themselves (a floating-point
// NaN) are never found, as with Manager<T>.
//
// Ownership, references, threads and memory exhaustion: as for Manager<T> (see manager.hpp). The
// index holds positions, not pointers, so it stays right when the vectors grow and when the
// manager is copied or moved; a pointer handed out stays valid exactly as long as Manager's.
//
// Switching as a cluster grows: IndexedManager<T>(manager) copies a Manager's partitions and
// builds the index in time linear in the members, IndexedManager<T>(std::move(manager)) takes
// them over, and Manager<T>(indexed) goes back the same ways.
#ifndef NODEPART_INTERNAL_PARTITIONS_INDEXED_MANAGER_HPP_
#define NODEPART_INTERNAL_PARTITIONS_INDEXED_MANAGER_HPP_

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "manager.hpp"
#include "partitions.hpp"

namespace nodepart::partitions {

// A hash of T for IndexedManager: callable on a const T, giving a std::size_t.
template <typename Hash, typename T>
concept MemberHash = std::copy_constructible<Hash> && std::is_default_constructible_v<Hash> &&
    std::is_invocable_r_v<std::size_t, const Hash&, const T&>;

namespace detail {

// Lets the ID index be searched with a std::string_view without making a std::string of it.
struct IDHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const noexcept {
    return std::hash<std::string_view>{}(id);
  }
};

}  // namespace detail

// The search policy of IndexedManager (the policy contract is in linear_scan.hpp). Its answers
// equal LinearScan's for every list it has been told of change by change.
template <Member T, MemberHash<T> Hash = std::hash<T>>
class HashIndex {
 public:
  using List = std::vector<partition<T>>;

  [[nodiscard]] std::optional<std::size_t> FindPartition(const List& /*list*/,
                                                         std::string_view id) const {
    const auto found = ids_.find(id);
    if (found == ids_.end()) return std::nullopt;
    return found->second;
  }

  [[nodiscard]] MemberPosition FindMember(const List& /*list*/, const T& member) const {
    const auto found = members_.find(member);
    return found == members_.end() ? MemberPosition{} : found->second;
  }

  void Clear() noexcept {
    ids_.clear();
    members_.clear();
  }

  // Indexes the ID and members of list[partitionIndex]. A member already indexed keeps its
  // earlier position: the first wins. If an allocation fails, the index is left as it was.
  void PartitionAdded(const List& list, std::size_t partitionIndex) {
    const partition<T>& added = list[partitionIndex];
    const auto id = ids_.try_emplace(added.ID, partitionIndex);
    if (!added.Members) return;
    const std::vector<T>& members = *added.Members;
    std::size_t m = 0;
    try {
      for (; m < members.size(); ++m) members_.try_emplace(members[m], Position(partitionIndex, m));
    } catch (...) {
      for (std::size_t undo = 0; undo < m; ++undo) {
        const auto found = members_.find(members[undo]);
        if (found->second == Position(partitionIndex, undo)) members_.erase(found);
      }
      if (id.second) ids_.erase(id.first);
      throw;
    }
  }

  // Indexes the last member of list[partitionIndex]. If an allocation fails, the index is left
  // as it was.
  void MemberAdded(const List& list, std::size_t partitionIndex) {
    const std::vector<T>& members = *list[partitionIndex].Members;
    members_.try_emplace(members.back(), Position(partitionIndex, members.size() - 1));
  }

 private:
  static MemberPosition Position(std::size_t partitionIndex, std::size_t memberIndex) noexcept {
    return {static_cast<std::ptrdiff_t>(partitionIndex), static_cast<std::ptrdiff_t>(memberIndex)};
  }

  std::unordered_map<std::string, std::size_t, detail::IDHash, std::equal_to<>> ids_;
  std::unordered_map<T, MemberPosition, Hash> members_;
};

// The manager of manager.hpp's rules over a hash index.
template <Member T, MemberHash<T> Hash = std::hash<T>>
using IndexedManager = BasicManager<T, HashIndex<T, Hash>>;

}  // namespace nodepart::partitions

#endif  // NODEPART_INTERNAL_PARTITIONS_INDEXED_MANAGER_HPP_
