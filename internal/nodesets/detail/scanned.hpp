// SPDX-License-Identifier: MIT
// Internal to the nodesets module: an expression as the scanner checks it, its items and their
// bracket groups, and a parse failure as values.
//
// Thread safety: plain values.
#ifndef NODEPART_INTERNAL_NODESETS_DETAIL_SCANNED_HPP_
#define NODEPART_INTERNAL_NODESETS_DETAIL_SCANNED_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "../../errors/error.hpp"
#include "../node_set_type.hpp"
#include "../notation_rules.hpp"

namespace nodepart::nodesets::detail {

// A parse failure: its cause, one of the sentinels of nodesets.hpp (never null), and the byte
// offset in the expression. Kept as two words while the expression is read; the error returned
// is made from it once, by ToError (expression.cpp). A failed group query is the cause
// ErrGroupQuery, and the error itself, with the resolver's text, waits in Scanned::error.
struct ParseFailure {
  const errors::Sentinel* cause;
  std::size_t offset;
};

using Failure = std::optional<ParseFailure>;

[[nodiscard]] inline ParseFailure At(const errors::Sentinel& cause, std::size_t offset) noexcept {
  return {&cause, offset};
}

// The numbers lo, lo + step, ... hi; when `negative`, lo and hi are magnitudes and the numbers
// -hi, -hi + step, ... -lo (never zero-padded), so that a range written across 0 ("-5-5") is two
// of them, the negative one first.
struct WrittenRange {
  std::uint64_t lo;
  std::uint64_t hi;
  std::uint64_t step;
  std::uint64_t pad;  // 0: not zero-padded
  bool negative = false;

  // The bytes `value` is written in, the sign included.
  [[nodiscard]] std::uint64_t Width(std::uint64_t value) const {
    if (negative) return DigitCount(value) + 1;
    return pad != 0 ? pad : DigitCount(value);
  }
};

struct Group {
  std::size_t first = 0;  // its ranges: Scanned::ranges[first, last)
  std::size_t last = 0;
  std::uint64_t count = 0;
  std::uint64_t widest = 0;  // the most digits a number of the group has
  bool negative = false;     // whether it holds a negative number
};

// What the names of an item are, read with a resolver (references.hpp): node names, or node
// groups ("@g", one a name the brackets give), or wildcard masks ("n*") matched against the
// source's nodes.
enum class Refers : unsigned char { kNames, kGroups, kWildcards };

// One item: its text (white space trimmed) and its groups, Scanned::groups[firstGroup,
// lastGroup), one per bracket of the text in order. An item without groups is a plain name.
// An item that refers to groups or wildcards has its sets, resolved as it was read,
// Scanned::sets[firstSet, lastSet), and counts their names.
struct Item {
  std::string_view text;
  std::size_t offset = 0;
  Op op = Op::kUnion;
  std::size_t firstGroup = 0;
  std::size_t lastGroup = 0;
  std::uint64_t count = 1;
  Refers refers = Refers::kNames;
  std::size_t firstSet = 0;
  std::size_t lastSet = 0;

  [[nodiscard]] bool Plain() const noexcept { return firstGroup == lastGroup; }
  [[nodiscard]] bool Resolved() const noexcept { return refers != Refers::kNames; }
};

// A checked expression. Items are small and groups and ranges sit in flat lists shared by all
// items, so that a list of single names costs no allocation per name.
struct Scanned {
  std::vector<Item> items;
  std::vector<Group> groups;
  std::vector<WrittenRange> ranges;
  std::vector<NodeSet> sets;           // of the items that refer to groups or wildcards
  std::optional<errors::Error> error;  // a failed group query, its failure ErrGroupQuery

  void clear() noexcept {
    items.clear();
    groups.clear();
    ranges.clear();
    sets.clear();
    error.reset();
  }
};

// One part of an item: literal text (digits included) or a bracket group.
struct Part {
  std::string_view text;  // the literal, or empty for a group
  std::size_t group = 0;  // index into Scanned::groups when isGroup
  bool isGroup = false;
};

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_DETAIL_SCANNED_HPP_
