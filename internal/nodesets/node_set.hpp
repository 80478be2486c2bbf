// SPDX-License-Identifier: MIT
// NodeSet: a set of node names kept as ranges, in the order cluster tools sort them: by pattern
// (the name with each number replaced by "%s"), then by the numbers from left to right, each by
// its written width and then its value (n9 < n01 < n10 < n001, ClusterShell's NodeSet order). Per
// pattern the numbers are disjoint ranges, or a product of ranges, so a contiguous set of a
// million names costs a few words. Fold() gives the canonical text ("n[1-3,10]",
// "rack[1-4]-n[01-16]"); for one number, the text of `nodeset -f`. More: docs/nodeset.md.
//
// Ownership: a NodeSet is a plain value that owns all it holds; copies are independent. Views
// passed to a NameSink are valid only during that call.
//
// Thread safety: none inside. Any number of threads may use the const operations on one set at
// once while no thread changes it.
//
// The class and its operations are declared in node_set_type.hpp, below the module's detail/,
// which holds sets.
#ifndef NODEPART_INTERNAL_NODESETS_NODE_SET_HPP_
#define NODEPART_INTERNAL_NODESETS_NODE_SET_HPP_

#include <string>

#include "../errors/error.hpp"
#include "node_set_type.hpp"

namespace nodepart::nodesets {

// Returned (as a fresh error "not a single node name: <name>") by NodeSet::Add for a name that
// the notation cannot write as one name: empty, with '[', ']', ',', '!', '&' or '^', with one of
// the reserved bytes '@', '*' and '?' (ErrReservedCharacter in nodesets.hpp), with
// leading or trailing white space (see notation_rules.hpp), with a number past 64 bits, or with
// more than kMaxNumbers numbers (nodesets.hpp).
inline constexpr errors::Sentinel ErrNotAName{"not a single node name"};

// The JSON encoder writes a node set as a string holding its folded text.
[[nodiscard]] inline std::string JsonString(const NodeSet& set) { return set.Fold(); }

}  // namespace nodepart::nodesets

#endif  // NODEPART_INTERNAL_NODESETS_NODE_SET_HPP_
