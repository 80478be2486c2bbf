// SPDX-License-Identifier: MIT
// Internal to the nodesets module: the names of one pattern, and the access the module's own
// sources have to a NodeSet's patterns. Not for use outside the module.
//
// A pattern is the name with its numbers taken out: the d + 1 texts around its d numbers. The
// names of a pattern are a Tree of d numbers (see ranges.hpp); a pattern without numbers is one
// name, its only text. A NodeSet keeps its patterns sorted by key and none empty.
//
// Thread safety: plain values and pure functions.
#ifndef NODEPART_INTERNAL_NODESETS_PATTERN_HPP_
#define NODEPART_INTERNAL_NODESETS_PATTERN_HPP_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "node_set.hpp"
#include "ranges.hpp"

namespace nodepart::nodesets::detail {

struct Pattern {
  // The sort key: the texts joined by "%s", each '%' doubled, as ClusterShell names patterns.
  std::string key;
  std::vector<std::string> texts;
  Tree names;

  [[nodiscard]] std::size_t Depth() const noexcept { return texts.size() - 1; }
  friend bool operator==(const Pattern&, const Pattern&) = default;
};

[[nodiscard]] std::string PatternKey(const std::vector<std::string>& texts);

// The end of the run of decimal digits that starts at `at` (at itself when there is none).
[[nodiscard]] std::size_t DigitRunEnd(std::string_view text, std::size_t at) noexcept;

// Splits a name into its texts and numbers. False when a number is past 64 bits.
[[nodiscard]] bool SplitName(std::string_view name, std::vector<std::string>& texts,
                             std::vector<Key>& keys);

// The value of a run of decimal digits, or false when it is past 64 bits.
[[nodiscard]] bool DigitsValue(std::string_view digits, std::uint64_t& value) noexcept;

// The canonical list of the union of the given patterns (in any order, keys repeated).
[[nodiscard]] std::vector<Pattern> UnionAll(std::vector<Pattern> patterns);

struct Access {
  static std::vector<Pattern>& Patterns(NodeSet& set) noexcept { return set.patterns_; }
  static const std::vector<Pattern>& Patterns(const NodeSet& set) noexcept { return set.patterns_; }
};

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_PATTERN_HPP_
