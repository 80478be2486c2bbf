// SPDX-License-Identifier: MIT
// Groups: a named list of labels, resolved against a partition manager of node IDs.
//
// A label is resolved by looking it up as a member of the manager; labels that no partition
// holds are ignored. GetNodeIDs and GetPartitions return a new list owned by the caller (an empty
// one encodes as []), each value once in the order first found; FindNodeIDs and FindPartitions
// give the same lists as views (Found) of the strings where the values are stored, valid while
// neither the manager nor the group changes or goes. Against a Manager a group of n labels costs
// n scans, against an IndexedManager time linear in its labels. More: docs/partitions.md.
//
// The group only reads the manager, for the length of one call, and keeps nothing of it. The
// manager must not change while a resolution runs; resolutions of one manager may run on many
// threads at once.
#ifndef NODEPART_INTERNAL_GROUPS_GROUPS_HPP_
#define NODEPART_INTERNAL_GROUPS_GROUPS_HPP_

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "../partitions/indexed_manager.hpp"
#include "../partitions/manager.hpp"

namespace nodepart::groups {

// The values of one resolution, in order, as views of the strings that hold them. It is a range
// of std::string_view (the JSON encoder writes it as an array of strings, like the lists of
// GetNodeIDs and GetPartitions); up to kInlineCapacity values are held in the object itself, and
// beyond that all of them on the heap. A copy views the same strings.
class Found {
 public:
  static constexpr std::size_t kInlineCapacity = 8;

  // Room for `n` values, so that as many push_back calls allocate nothing.
  void reserve(std::size_t n) {
    if (n > kInlineCapacity || Spilled()) Reserve(n);
  }
  // Appends a view of `value`, which must outlive this object (and its copies).
  void push_back(std::string_view value) {
    if (!Spilled() && size_ < kInlineCapacity) {
      inline_.values[size_++] = value;
    } else {
      PushBack(value);
    }
  }

  [[nodiscard]] std::size_t size() const noexcept { return Spilled() ? heap_.size() : size_; }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] const std::string_view* data() const noexcept {
    return Spilled() ? heap_.data() : inline_.values;
  }
  [[nodiscard]] const std::string_view* begin() const noexcept { return data(); }
  [[nodiscard]] const std::string_view* end() const noexcept { return data() + size(); }
  [[nodiscard]] std::string_view operator[](std::size_t i) const noexcept { return data()[i]; }

 private:
  // The values are on the heap once it has room for them: a vector has capacity only once it
  // has allocated, and a moved-from one has none, so a moved-from Found is empty.
  [[nodiscard]] bool Spilled() const noexcept { return heap_.capacity() != 0; }
  // Moves the values to the heap, with room for `n`.
  void Spill(std::size_t n);
  // reserve and push_back once the values are on the heap, or are about to be. The inline
  // cases are written in the header, so that a small resolution makes no call for them.
  void Reserve(std::size_t n);
  void PushBack(std::string_view value);

  // The inline values, of which the first size_ are set: left unset when a Found is made, for
  // setting them all costs more than a small resolution writes (each is set by its push_back,
  // which begins its lifetime).
  union Inline {
    Inline() noexcept {}  // NOLINT(modernize-use-equals-default): on purpose, it sets nothing
    std::string_view values[kInlineCapacity];  // NOLINT(modernize-avoid-c-arrays): see above
  };
  Inline inline_;
  std::size_t size_ = 0;  // values in inline_, while not spilled
  std::vector<std::string_view> heap_;
};

// Both resolutions of a group, as FindNodeIDs and FindPartitions give them.
struct Resolution {
  Found nodeIDs;
  Found partitionIDs;
};

struct Group {
  std::string Name;
  std::vector<std::string> Labels;

  // The distinct labels that some partition of `pm` holds, as stored in the manager.
  [[nodiscard]] std::vector<std::string> GetNodeIDs(
      const partitions::Manager<std::string>& pm) const;

  [[nodiscard]] std::vector<std::string> GetNodeIDs(
      const partitions::IndexedManager<std::string>& pm) const;

  // The distinct IDs of the partitions that hold any of the labels.
  [[nodiscard]] std::vector<std::string> GetPartitions(
      const partitions::Manager<std::string>& pm) const;
  [[nodiscard]] std::vector<std::string> GetPartitions(
      const partitions::IndexedManager<std::string>& pm) const;

  // The same lists as views (see Found), valid while neither `pm` nor this group changes.
  [[nodiscard]] Found FindNodeIDs(const partitions::Manager<std::string>& pm) const;
  [[nodiscard]] Found FindNodeIDs(const partitions::IndexedManager<std::string>& pm) const;
  [[nodiscard]] Found FindPartitions(const partitions::Manager<std::string>& pm) const;
  [[nodiscard]] Found FindPartitions(const partitions::IndexedManager<std::string>& pm) const;
  // Both, in one look-up of each label. Against a Manager it is inline (below), so that a
  // caller that resolves a small group against a small manager can have it compiled in place.
  [[nodiscard]] Resolution Find(const partitions::Manager<std::string>& pm) const;
  [[nodiscard]] Resolution Find(const partitions::IndexedManager<std::string>& pm) const;

  friend bool operator==(const Group&, const Group&) = default;
};

// The record's fields in declaration order as (name, member pointer) pairs; the JSON encoder
// finds this by argument-dependent lookup and writes a group as {"Name":…,"Labels":[…]}.
constexpr auto JsonFields(std::type_identity<Group>) noexcept {
  return std::tuple{std::pair{std::string_view("Name"), &Group::Name},
                    std::pair{std::string_view("Labels"), &Group::Labels}};
}

}  // namespace nodepart::groups

#include "detail/resolve.hpp"  // IWYU pragma: export

namespace nodepart::groups {

// Written here rather than in groups.cpp, so that a flattened main inlines it.
inline Resolution Group::Find(const partitions::Manager<std::string>& pm) const {
  return detail::ResolveBoth<detail::Append::kStoredValue>(Labels, pm, detail::AlreadyFound{},
                                                           detail::AlreadyFound{});
}

}  // namespace nodepart::groups

#endif  // NODEPART_INTERNAL_GROUPS_GROUPS_HPP_
