// SPDX-License-Identifier: MIT
// Groups: a named list of labels, resolved against a partition manager of node IDs.
//
// A label is resolved by looking it up as a member of the manager: labels that no partition
// holds are ignored, so a group may mix node IDs with other labels. Both resolutions return a
// new list owned by the caller, never absent (an empty result is encoded as []), holding each
// value once in the order it was first found. Labels and IDs compare exactly.
//
// The group only reads the manager, for the length of one call, and keeps nothing of it. The
// manager must not change while a resolution runs; resolutions of one manager may run on many
// threads at once.
#ifndef NODEPART_INTERNAL_GROUPS_GROUPS_HPP_
#define NODEPART_INTERNAL_GROUPS_GROUPS_HPP_

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "../partitions/manager.hpp"

namespace nodepart::groups {

struct Group {
  std::string Name;
  std::vector<std::string> Labels;

  // The distinct labels that some partition of `pm` holds, as stored in the manager.
  [[nodiscard]] std::vector<std::string> GetNodeIDs(
      const partitions::Manager<std::string>& pm) const;

  // The distinct IDs of the partitions that hold any of the labels.
  [[nodiscard]] std::vector<std::string> GetPartitions(
      const partitions::Manager<std::string>& pm) const;

  friend bool operator==(const Group&, const Group&) = default;
};

// The record's fields in declaration order as (name, member pointer) pairs; the JSON encoder
// finds this by argument-dependent lookup and writes a group as {"Name":…,"Labels":[…]}.
constexpr auto JsonFields(std::type_identity<Group>) noexcept {
  return std::tuple{std::pair{std::string_view("Name"), &Group::Name},
                    std::pair{std::string_view("Labels"), &Group::Labels}};
}

}  // namespace nodepart::groups

#endif  // NODEPART_INTERNAL_GROUPS_GROUPS_HPP_
