// SPDX-License-Identifier: MIT
// Internal to the nodesets module: the numbers of node names as sets of ranges, and their 1-D
// operations and fold.
//
// A number is its written width and its value. Numbers are ordered by width, then value (the
// order of the names), and a number is mapped to the key width * 2^65 + value, so that this
// order is the order of the keys and numbers of one width are consecutive keys. Two widths are
// never adjacent keys (a gap of 2^64 at least), so a range of keys never spans two widths.
//
// A Range is the keys lo, lo + step, ... hi (hi - lo a multiple of step): a run of consecutive
// keys when step is 1, else an arithmetic progression, so that every other number of 10^7 costs
// one range, not 10^7. A progression's keys are of one width (two widths are 2^64 apart or more).
//
// A RangeSet is a sorted list of ranges whose spans [lo, hi] are disjoint and never adjacent, in a
// canonical form, so two sets are equal exactly when their lists are:
//   - the runs of consecutive keys are maximal, each one range of step 1 (a key alone: lo == hi);
//   - the keys alone (neither neighbour in the set) between two runs are grouped from the lowest
//     up: at each key alone, the keys alone that follow it at the gap to the next one are one
//     progression when they are kLeastStepped or more (that key first), else the key stays alone.
// So sets of plain runs are what they were before progressions were kept, but for long chains of
// keys alone at one gap; and a set holds the keys it holds whichever way it was built.
//
// Thread safety: plain values and pure functions.
#ifndef NODEPART_INTERNAL_NODESETS_DETAIL_RANGE_SET_HPP_
#define NODEPART_INTERNAL_NODESETS_DETAIL_RANGE_SET_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../notation_rules.hpp"

namespace nodepart::nodesets::detail {

// A typedef, as only a typedef takes __extension__ (which keeps -Wpedantic quiet about __int128).
// NOLINTNEXTLINE(modernize-use-using): __extension__ does not apply to an alias declaration.
__extension__ typedef unsigned __int128 Key;

// NOLINTNEXTLINE(modernize-use-using): as for Key.
__extension__ typedef __int128 SignedValue;

inline constexpr unsigned kWidthShift = 65;

[[nodiscard]] constexpr Key MakeKey(std::uint64_t width, std::uint64_t value) noexcept {
  return (static_cast<Key>(width) << kWidthShift) | value;
}
[[nodiscard]] constexpr std::uint64_t WidthOf(Key key) noexcept {
  return static_cast<std::uint64_t>(key >> kWidthShift);
}
[[nodiscard]] constexpr std::uint64_t ValueOf(Key key) noexcept {
  return static_cast<std::uint64_t>(key);
}

// Negative numbers, which only brackets write ("n[-5]"), are of width 0: they come before every
// other number, as nodeset orders them, and -m is the key 2^64 - m (m from 1 to 2^64 - 1), so
// that they are ordered from the lowest and a run of them is a run of keys.
[[nodiscard]] constexpr Key NegativeKey(std::uint64_t magnitude) noexcept {
  return (Key{1} << 64) - magnitude;
}
[[nodiscard]] constexpr bool IsNegative(Key key) noexcept { return WidthOf(key) == 0; }
[[nodiscard]] constexpr std::uint64_t MagnitudeOf(Key key) noexcept {
  return static_cast<std::uint64_t>((Key{1} << 64) - key);
}

// 10^exponent, or UINT64_MAX when that is past 64 bits.
[[nodiscard]] constexpr std::uint64_t PowerOfTen(std::uint64_t exponent) noexcept {
  std::uint64_t power = 1;
  for (std::uint64_t i = 0; i < exponent; ++i) {
    if (power > UINT64_MAX / 10) return UINT64_MAX;
    power *= 10;
  }
  return power;
}

// a + b and a * b, stopping at UINT64_MAX.
[[nodiscard]] constexpr std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
[[nodiscard]] constexpr std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) noexcept {
  return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

struct Range {
  Key lo;
  Key hi;
  std::uint64_t step = 1;
  friend bool operator==(const Range&, const Range&) = default;
};

using RangeSet = std::vector<Range>;

// The fewest keys alone a progression of a canonical set holds. Fewer would make progressions
// of the chance gaps of sparse sets, whose operations then take the slower stepped paths.
inline constexpr std::uint64_t kLeastStepped = 8;

// The number of keys of a range (2^64 for a run of every value of a width).
[[nodiscard]] constexpr Key Members(const Range& r) noexcept {
  return r.step == 1 ? r.hi - r.lo + 1 : (r.hi - r.lo) / r.step + 1;
}

// The keys of `r` within [lo, hi], as a range of the same step; none when it has none there.
[[nodiscard]] std::optional<Range> Within(const Range& r, Key lo, Key hi) noexcept;

// Appends the keys lo, lo + step, ... hi to a canonical set, keeping it canonical. Every key of
// the set is before lo, but that lo may be the set's last key or, when the last range is a run,
// within it or past it by one (its ranges touch; sorted runs that overlap merge so).
void AppendRange(RangeSet& set, Key lo, Key hi, std::uint64_t step = 1);

// The canonical set of any list of ranges (in any order, overlapping or not).
[[nodiscard]] RangeSet Normalize(std::vector<Range> ranges);

// Appends to `ranges` (in no particular order) the numbers lo..hi, every `step`th, as written
// with zero padding to `pad` digits (0: none; else hi < 10^pad): a range a width.
void AddWritten(std::vector<Range>& ranges, std::uint64_t lo, std::uint64_t hi, std::uint64_t step,
                std::uint64_t pad);

// Appends the negative numbers -hi, -hi + step, ... -lo (magnitudes, 1 <= lo <= hi).
void AddNegative(std::vector<Range>& ranges, std::uint64_t lo, std::uint64_t hi,
                 std::uint64_t step);

// Appends the numbers lo, lo + step, ... hi, the others zero-padded to `pad` digits (0: none):
// the negative ones (AddNegative) and the others (AddWritten).
void AddSigned(std::vector<Range>& ranges, SignedValue lo, SignedValue hi, std::uint64_t step,
               std::uint64_t pad);

// The bytes the numbers of `r` take as written, all together (saturating).
[[nodiscard]] std::uint64_t WrittenBytes(const Range& r) noexcept;

[[nodiscard]] std::uint64_t Count(const RangeSet& set) noexcept;

[[nodiscard]] RangeSet Combine(const RangeSet& a, const RangeSet& b, Op op);

[[nodiscard]] bool Contains(const RangeSet& set, Key key) noexcept;

// The ranges as ClusterShell folds them: "1-3,5,08-10" (no brackets). Appended to `out`.
void AppendFolded(std::string& out, const RangeSet& set);

// ClusterShell's autostep: a run of numbers in one step (1,3,5) folds as lo-hi/step once it
// holds at least this many; never without one. A value below 2 folds every run of two or more.
using Autostep = std::optional<std::int64_t>;

// AppendFolded with an autostep: "1-9/2,12".
void AppendFolded(std::string& out, const RangeSet& set, Autostep autostep);

// A range of numbers as ClusterShell's folding cuts a set into them: lo, lo + step, ... hi, the
// numbers written zero-padded to `pad` digits (0: not padded); negative ones come from brackets.
struct Slice {
  SignedValue lo;
  SignedValue hi;
  std::uint64_t step;
  std::uint64_t pad;
  friend bool operator==(const Slice&, const Slice&) = default;
};

// The ranges ClusterShell's RangeSet.contiguous() cuts the set into: runs of consecutive
// numbers of one padding, and single numbers, but for the last run, which is one stepped range
// when it holds `autostep` numbers or more.
[[nodiscard]] std::vector<Slice> ContiguousSlices(const RangeSet& set, Autostep autostep);

// A slice of a set of integers that may be negative (ClusterShell's range sets): lo, lo + step,
// ... hi, zero-padded to `pad` digits.
struct SignedSlice {
  std::int64_t lo;
  std::int64_t hi;
  std::int64_t step;
  std::uint64_t pad;
  friend bool operator==(const SignedSlice&, const SignedSlice&) = default;
};

// The slices ClusterShell's RangeSet folding (_folded_slices) gives for the set of integers
// whose negative numbers have the magnitudes `negatives` and whose others are `others`, in its
// order: the negative numbers first, from the lowest, with the autostep `middle` where a chain
// breaks and `end` for the last one (as for ContiguousSlices). Every number within 2^62 of 0
// (the caller bounds them).
[[nodiscard]] std::vector<SignedSlice> SignedSlices(const RangeSet& negatives,
                                                    const RangeSet& others, Autostep middle,
                                                    Autostep end);

// Appends the number `key` as written.
void AppendNumber(std::string& out, Key key);

// Calls emit(name) for the numbers lo..hi of one width, written at name[at, at + width), the
// rest of `name` left as it is. The digits are counted up in place: a name costs an increment,
// not a conversion.
template <typename Emit>
void EmitRange(std::string& name, std::size_t at, std::uint64_t width, std::uint64_t lo,
               std::uint64_t hi, Emit& emit) {
  char* const digits = name.data() + at;
  WriteDigits(digits, width, lo);
  for (std::uint64_t value = lo;; ++value) {
    emit(std::string_view(name));
    if (value == hi) break;
    CountUp(digits, width);
  }
}

// The same for the numbers lo, lo + step, ... hi, each written anew.
template <typename Emit>
void EmitStepped(std::string& name, std::size_t at, std::uint64_t width, std::uint64_t lo,
                 std::uint64_t hi, std::uint64_t step, Emit& emit) {
  for (std::uint64_t value = lo;; value += step) {
    WriteDigits(name.data() + at, width, value);
    emit(std::string_view(name));
    if (hi - value < step) break;
  }
}

// Calls visit() for the negative numbers -most, -most + step, ... -least (magnitudes, most - least
// a multiple of step), each written with its sign at name[at, size()), `name` cut there first;
// `name` is cut at `at` again at the end. Each number is written anew: they are few.
template <typename Visit>
void ForEachNegative(std::string& name, std::size_t at, std::uint64_t least, std::uint64_t most,
                     std::uint64_t step, Visit&& visit) {
  for (std::uint64_t magnitude = most;; magnitude -= step) {
    const unsigned digits = DigitCount(magnitude);
    name.resize(at + 1 + digits);
    name[at] = '-';
    WriteDigits(name.data() + at + 1, digits, magnitude);
    visit();
    if (magnitude - least < step) break;
  }
  name.resize(at);
}

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_DETAIL_RANGE_SET_HPP_
