// SPDX-License-Identifier: MIT
// The rules every resolution of a group follows, whichever the manager and the kind of result:
// each label is looked up in order, and the value it resolves to is appended unless it is there
// already. Written here rather than in groups.cpp so that a resolution against a Manager, inline
// in groups.hpp, can be compiled into its caller.
//
// Internal to the groups module; included by groups.hpp, which states the contract. Everything
// here is stateless.
#ifndef NODEPART_INTERNAL_GROUPS_DETAIL_RESOLVE_HPP_
#define NODEPART_INTERNAL_GROUPS_DETAIL_RESOLVE_HPP_

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "../groups.hpp"

namespace nodepart::groups::detail {

// What a resolution appends for a label that resolves to a stored value: that value, or the
// label itself when the two are known to be equal (a node ID equals the label it was found by,
// byte for byte), which spares reading the stored value: in a large manager that read is a cache
// miss of its own.
enum class Append { kStoredValue, kLabel };

// The rule of every resolution: the value stored for a label is appended to the result (a list
// of copies, or a Found of views) unless `seen` says an equal value is already in it, so that
// each value is there once, in the order it was first found.
template <Append kAppend, typename Out, typename Seen>
inline void AppendOnce(Out& found, Seen& seen, const std::string& label,
                       const std::string& stored) {
  if (!seen(found, stored)) found.push_back(kAppend == Append::kLabel ? label : stored);
}

// A result with room for one value per label, the most it can hold, so that it is sized once.
template <typename Out>
inline Out Sized(const std::vector<std::string>& labels) {
  Out found;
  found.reserve(labels.size());
  return found;
}

// One list: for each label in order, `find` gives the stored value the label resolves to (or
// nullptr).
template <typename Out, Append kAppend, typename Find, typename Seen>
inline Out Resolve(const std::vector<std::string>& labels, Find find, Seen seen) {
  Out found = Sized<Out>(labels);
  for (const std::string& label : labels) {
    if (const std::string* const value = find(label)) {
      AppendOnce<kAppend>(found, seen, label, *value);
    }
  }
  return found;
}

// Both lists in one pass: each label is looked up once, for its node ID and its partition's.
template <Append kAppend, typename AnyManager, typename Seen>
Resolution ResolveBoth(const std::vector<std::string>& labels, const AnyManager& pm, Seen seenNodes,
                       Seen seenPartitions) {
  Resolution both{Sized<Found>(labels), Sized<Found>(labels)};
  for (const std::string& label : labels) {
    const partitions::MemberPosition at = pm.lookupMember(label);
    const std::string* const node = pm.getNodeFromPartition(at.partitionIndex, at.memberIndex);
    if (node == nullptr) continue;
    AppendOnce<kAppend>(both.nodeIDs, seenNodes, label, *node);
    const std::string& partition =
        (*pm.GetPartitions())[static_cast<std::size_t>(at.partitionIndex)].ID;
    AppendOnce<Append::kStoredValue>(both.partitionIDs, seenPartitions, label, partition);
  }
  return both;
}

// Against a Manager: a linear scan of the result so far. A list of copies compares the values;
// a Found compares where they are stored, for it views the stored values themselves (Append::
// kStoredValue), and every lookup gives the one first occurrence of a value in the manager, so
// equal values are the same string and distinct values distinct strings: no memcmp a value.
struct AlreadyFound {
  [[nodiscard]] bool operator()(const std::vector<std::string>& found,
                                const std::string& value) const {
    return std::find(found.begin(), found.end(), value) != found.end();
  }
  [[nodiscard]] bool operator()(const Found& found, const std::string& value) const {
    const char* const stored = value.data();
    return std::any_of(found.begin(), found.end(),
                       [stored](std::string_view seen) { return seen.data() == stored; });
  }
};

}  // namespace nodepart::groups::detail

#endif  // NODEPART_INTERNAL_GROUPS_DETAIL_RESOLVE_HPP_
