// SPDX-License-Identifier: MIT
// NodeSet: a set of node names kept as ranges, in the order cluster tools sort them.
//
// Order: names are grouped by pattern (the name with each number replaced by "%s" and each '%'
// doubled), patterns compared byte by byte; within a pattern, by the numbers from left to
// right, each number by its written width first and then by its value (so n9 < n01 < n10 < n001:
// the order ClusterShell's NodeSet uses). Names without digits are patterns of their own.
//
// Representation: per pattern, the numbers are kept as disjoint ranges, and a pattern with
// several numbers as a product of ranges along each of them, so a contiguous set of a million
// names costs a few words, not a million strings. Count() works on the ranges; only the Append
// and ForEach operations visit names one by one.
//
// Fold() gives the canonical text: patterns in order, separated by ','; within a pattern the
// ranges in order, "n[1-3,10]", a single name written out ("x", "n5"). For names with one number
// it is the text ClusterShell's `nodeset -f` prints. For several numbers it folds along every
// one of them ("rack[1-4]-n[01-16]").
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
