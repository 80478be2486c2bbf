// SPDX-License-Identifier: MIT
// Internal to the nodesets module: the numbers of node names as sets of ranges, and sets of
// several numbers as trees of such ranges. Not for use outside the module's own sources.
//
// A number is its written width and its value. Numbers are ordered by width, then value (the
// order of the names), and a number is mapped to the key width * 2^65 + value, so that this
// order is the order of the keys and numbers of one width are consecutive keys. Two widths are
// never adjacent keys (a gap of 2^64 at least), so a range of keys never spans two widths.
//
// A RangeSet is a sorted list of disjoint, non-adjacent closed ranges of keys: a canonical form,
// so two sets are equal exactly when their lists are.
//
// A Tree is a set of d-tuples of numbers (d >= 1, known to whoever holds the tree): a list of
// entries, each the set of the first numbers (keys) and the tree of the d-1 remaining numbers
// shared by every one of them. For d == 1 every entry's sub tree is empty (the unit). Canonical
// form: entries sorted by their first key, key sets disjoint and not empty, sub trees pairwise
// distinct and not empty. So a product such as rack[1-4]-n[01-16] is one entry, and equality
// is equality of the lists.
//
// Thread safety: plain values and pure functions.
#ifndef NODEPART_INTERNAL_NODESETS_RANGES_HPP_
#define NODEPART_INTERNAL_NODESETS_RANGES_HPP_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nodepart::nodesets::detail {

// A typedef, as only a typedef takes __extension__ (which keeps -Wpedantic quiet about __int128).
// NOLINTNEXTLINE(modernize-use-using): __extension__ does not apply to an alias declaration.
__extension__ typedef unsigned __int128 Key;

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

// The number of decimal digits of `value` (1 for 0).
[[nodiscard]] constexpr unsigned DigitCount(std::uint64_t value) noexcept {
  unsigned digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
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
  friend bool operator==(const Range&, const Range&) = default;
};

using RangeSet = std::vector<Range>;

// Appends [lo, hi] to a set whose ranges all end before lo, merging it with the last range when
// they touch.
void AppendRange(RangeSet& set, Key lo, Key hi);

// The canonical set of any list of ranges (sorted, overlaps and neighbours merged).
[[nodiscard]] RangeSet Normalize(std::vector<Range> ranges);

// Appends to `ranges` (in no particular order) the numbers lo..hi, every `step`th, as written
// with zero padding to `pad` digits (0: none; else hi < 10^pad).
void AddWritten(std::vector<Range>& ranges, std::uint64_t lo, std::uint64_t hi, std::uint64_t step,
                std::uint64_t pad);

[[nodiscard]] std::uint64_t Count(const RangeSet& set) noexcept;

enum class Op { kUnion, kIntersection, kDifference, kSymmetricDifference };

[[nodiscard]] RangeSet Combine(const RangeSet& a, const RangeSet& b, Op op);

[[nodiscard]] bool Contains(const RangeSet& set, Key key) noexcept;

// The ranges as ClusterShell folds them: "1-3,5,08-10" (no brackets). Appended to `out`.
void AppendFolded(std::string& out, const RangeSet& set);

// Appends the number `key` as written.
void AppendNumber(std::string& out, Key key);

struct Entry;

struct Tree {
  std::vector<Entry> entries;
  friend bool operator==(const Tree&, const Tree&) = default;
};

struct Entry {
  RangeSet keys;
  Tree sub;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The tree of the product of the given sets (one per number, none empty), moved into it.
[[nodiscard]] Tree Product(std::vector<RangeSet> dims);

// The union of the products (each one set per number, none empty).
[[nodiscard]] Tree FromProducts(const std::vector<std::vector<RangeSet>>& products,
                                std::size_t depth);

// The combination of two trees of `depth` numbers each.
[[nodiscard]] Tree Combine(const Tree& a, const Tree& b, std::size_t depth, Op op);

// The union of many trees of `depth` numbers, merged pairwise in a balanced order.
[[nodiscard]] Tree UnionAll(std::vector<Tree> trees, std::size_t depth);

[[nodiscard]] std::uint64_t Count(const Tree& tree, std::size_t depth) noexcept;

[[nodiscard]] bool Contains(const Tree& tree, const Key* keys, std::size_t depth) noexcept;

// The tree as a list of disjoint products (one set per number) whose union it is, few and short:
// the products the folded text is written from.
[[nodiscard]] std::vector<std::vector<RangeSet>> Products(const Tree& tree, std::size_t depth);

// The products ClusterShell's nodeset folds the same names into: each name a product of its
// own, merged pairwise in the order nodeset sorts them (RangeSetND._fold_multivariate). Cubic
// in the number of names at worst: for small trees only.
[[nodiscard]] std::vector<std::vector<RangeSet>> NodesetProducts(const Tree& tree,
                                                                 std::size_t depth);

// Writes the digits of `value` zero-padded to `width` into `digits`.
inline void WriteDigits(char* digits, std::uint64_t width, std::uint64_t value) noexcept {
  for (std::uint64_t i = width; i > 0; --i) {
    digits[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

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
    std::uint64_t i = width;
    while (digits[i - 1] == '9') {
      digits[i - 1] = '0';
      --i;
    }
    ++digits[i - 1];
  }
}

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_RANGES_HPP_
