// SPDX-License-Identifier: MIT
// NumberSet: the sets of integers that ClusterShell's RangeSet reads ("1-5,9,10-20/2", "-3--1"),
// which nodeset's -I, --axis and -R take; reading one, its numbers and its text. Cutting one is
// in slicing.hpp, beside the cutting of node sets it shares its code with (slicing.cpp).
//
// Ownership: a NumberSet is a plain value (two NodeSets); the functions keep nothing. Thread
// safety: as for NodeSet; the functions are pure.
#ifndef NODEPART_INTERNAL_NODESETS_NUMBER_SET_HPP_
#define NODEPART_INTERNAL_NODESETS_NUMBER_SET_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../errors/error.hpp"
#include "node_set.hpp"
#include "nodesets.hpp"

namespace nodepart::nodesets {

// A set of integers as ClusterShell's RangeSet holds them: each number as written, so 5, 05 and
// 005 are three numbers (nodeset sorts them by length, then value: 5 < 05 < 10), and negative
// numbers (never zero-padded), which come before all the others, from the lowest. A number's
// magnitude is at most kMaxNumberMagnitude (nodesets.hpp).
//
// `others` holds the numbers from 0 as the names of one pattern without text (a name "05");
// `negatives` holds the magnitudes of the negative numbers the same way.
struct NumberSet {
  NodeSet negatives;
  NodeSet others;

  [[nodiscard]] std::uint64_t Count() const noexcept;
  void Apply(Op op, const NumberSet& other);
  friend bool operator==(const NumberSet&, const NumberSet&) = default;
};

// A text of ClusterShell's RangeSet: ranges separated by ',', each `N`, `N-M` or `N-M/STEP`, with
// white space around numbers, signs ("-5", "-8--4", "-3-2"), and the rules of RangeSet._parse:
// a zero-padded bound needs the other bound of the same length, padding is refused in a
// negative range, a step only in a range, a range of 10^9 numbers or more from start to end
// ("range too large"). Numbers are read as Python's int() reads them (underscores, '+'; ASCII
// digits only, see PythonInt). Fails, leaving `out` as it was, with an error naming the range
// and what is wrong; and when the set would hold more than `limit` numbers.
[[nodiscard]] std::optional<errors::Error> ParseNumbers(std::string_view text, NumberSet& out,
                                                        std::uint64_t limit = kDefaultLimit);

inline constexpr errors::Sentinel ErrBadNumbers{"bad range set"};

// The numbers of the set in order, each as written: "-3", "0", "05".
void ForEachNumber(const NumberSet& set, NameSink sink);

// ClusterShell's str(RangeSet): "1-3,5,-2--1" in its order, with an autostep ("1-9/2"). Numbers
// past kMaxNumberMagnitude are not folded with their neighbours.
void AppendFold(std::string& out, const NumberSet& set, std::optional<std::int64_t> autostep);

// The numbers of the set, in its order, as integers (ClusterShell's intiter()). Numbers past
// kMaxNumberMagnitude are written at kMaxNumberMagnitude.
[[nodiscard]] std::vector<std::int64_t> Integers(const NumberSet& set);

}  // namespace nodepart::nodesets

#endif  // NODEPART_INTERNAL_NODESETS_NUMBER_SET_HPP_
