// SPDX-License-Identifier: MIT
// Cutting node sets as ClusterShell's nodeset cuts them: the names at given places of a set's
// order (-I), a set split into parts of equal size (--split), into its runs of consecutive names
// (--contiguous), names picked at random (--pick), and the sets of integers that ClusterShell's
// RangeSet reads ("1-5,9,10-20/2", "-3--1", number_set.hpp), which -I, --axis and -R take.
//
// Places count from 0 in the set's order (node_set.hpp): the order -e writes.
//
// Ownership: every function returns new values and keeps nothing. Thread safety: pure functions;
// Pick uses the engine it is given.
#ifndef NODEPART_INTERNAL_NODESETS_SLICING_HPP_
#define NODEPART_INTERNAL_NODESETS_SLICING_HPP_

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../errors/error.hpp"
#include "node_set.hpp"
#include "number_set.hpp"

namespace nodepart::nodesets {

// The places first, first + 1, ... first + count - 1.
struct Places {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  friend bool operator==(const Places&, const Places&) = default;
};

// The names of `set` at the given places (in any order, overlaps allowed; places past the end
// select nothing). Costs the ranges of the set and the places, not the names.
[[nodiscard]] NodeSet Select(const NodeSet& set, std::span<const Places> places);

// The set cut into min(parts, Count()) sets of consecutive places, the first Count() % parts of
// them one name larger than the others (ClusterShell's NodeSet.split), each given to `part` in
// order as it is made (a set of 10^7 names cut in as many parts is never held whole). `parts`
// >= 1.
void Split(const NodeSet& set, std::uint64_t parts, const std::function<void(NodeSet)>& part);

// The set cut as ClusterShell's NodeSet.contiguous() cuts it: each pattern in order; for names
// of one number, the runs of consecutive numbers of one padding and the single numbers between
// them, where the last run of a pattern that holds `autostep` numbers in one step or more is one
// set (detail::ContiguousSlices); for names of several numbers, each product of the fold cut so
// along each number in turn. A name without numbers is a set of its own. Each set is given to
// `part` in order as it is made. Fails (false) where ClusterShell's does, at a part whose number
// ends at -1 (as for range sets below), after the parts of the patterns before it.
[[nodiscard]] bool Contiguous(const NodeSet& set, std::optional<std::int64_t> autostep,
                              const std::function<void(NodeSet)>& part);

// `count` names of `set` picked at random, each set of `count` names as likely as any other;
// the whole set when it has no more. Costs `count` draws and a Select.
[[nodiscard]] NodeSet Pick(const NodeSet& set, std::uint64_t count, std::mt19937_64& engine);

// The slices ClusterShell's RangeSet.slices() gives for the set with no autostep, as places:
// each slice lo..hi (a run of consecutive numbers, or a single one) selects the places
// [lo, hi + 1) of a sequence of `length`, a negative bound counting from the end, as Python
// slices a list (so a slice ending at -1 selects nothing: its end is 0).
[[nodiscard]] std::vector<Places> SlicePlaces(const NumberSet& set, std::uint64_t length);

// The numbers start, start + step, ... below stop, each written with `pad` digits at least,
// added to `out` (ClusterShell's RangeSet.add_range). Fails, leaving `out` as it was, with an
// ErrBadNumbers error where ClusterShell's asserts fail (start >= stop, step < 1, stop - start
// of 10^9 or more) and where the set cannot hold the numbers (past kMaxNumberMagnitude, a padded
// negative number).
[[nodiscard]] std::optional<errors::Error> AddRange(NumberSet& out, std::int64_t start,
                                                    std::int64_t stop, std::int64_t step,
                                                    std::uint64_t pad);

// One part of AppendFold's text: the numbers lo, lo + step, ... hi, written with `pad` digits at
// least (0: as they are).
struct NumberSlice {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  std::int64_t step = 1;
  std::uint64_t pad = 0;
  friend bool operator==(const NumberSlice&, const NumberSlice&) = default;
};

// The parts of AppendFold(out, set, autostep), in order (ClusterShell's RangeSet.slices()).
[[nodiscard]] std::vector<NumberSlice> FoldSlices(const NumberSet& set,
                                                  std::optional<std::int64_t> autostep);

// Select, Split, Contiguous and Pick for a set of numbers, in its order, as ClusterShell's
// RangeSet cuts it. Contiguous fails (false) where ClusterShell's does, at a part that ends at
// -1 (RangeSet.fromone takes its end, 0, for none: "Invalid range upper limit (0)"), after the
// parts before it.
[[nodiscard]] NumberSet Select(const NumberSet& set, std::span<const Places> places);
void Split(const NumberSet& set, std::uint64_t parts, const std::function<void(NumberSet)>& part);
[[nodiscard]] bool Contiguous(const NumberSet& set, std::optional<std::int64_t> autostep,
                              const std::function<void(NumberSet)>& part);
[[nodiscard]] NumberSet Pick(const NumberSet& set, std::uint64_t count, std::mt19937_64& engine);

}  // namespace nodepart::nodesets

#endif  // NODEPART_INTERNAL_NODESETS_SLICING_HPP_
