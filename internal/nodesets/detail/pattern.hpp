// SPDX-License-Identifier: MIT
// Internal to the nodesets module: the names of one pattern, how a name is split into its
// pattern and numbers, and how the names of a pattern are folded into text.
//
// A pattern is the name with its numbers taken out: the d + 1 texts around its d numbers. The
// names of a pattern are a Tree of d numbers (tree.hpp); a pattern without numbers is one name,
// its only text. A list of patterns, as a NodeSet keeps it, is sorted by key, none empty.
//
// Thread safety: plain values and pure functions.
#ifndef NODEPART_INTERNAL_NODESETS_DETAIL_PATTERN_HPP_
#define NODEPART_INTERNAL_NODESETS_DETAIL_PATTERN_HPP_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../nodesets.hpp"
#include "../notation_rules.hpp"
#include "scanned.hpp"
#include "tree.hpp"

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

// Whether a name holds at most kMaxNumbers numbers, each of which fits in 64 bits: if not, the
// failure, ErrTooManyNumbers at offset 0 or ErrNumberTooLarge at the number.
[[nodiscard]] Failure CheckNumbers(std::string_view name) noexcept;

// Splits a name into its texts and numbers. False when a number is past 64 bits.
[[nodiscard]] bool SplitName(std::string_view name, std::vector<std::string>& texts,
                             std::vector<Key>& keys);

// The canonical list of the union of the given patterns (in any order, keys repeated).
[[nodiscard]] std::vector<Pattern> UnionAll(std::vector<Pattern> patterns);

// The canonical list of `a op b`, both canonical. With `a` an rvalue, its patterns are moved
// rather than copied, so that an operation in place builds anew only the patterns the two lists
// share and copies only those of `b` it adds.
[[nodiscard]] std::vector<Pattern> Combine(const std::vector<Pattern>& a,
                                           const std::vector<Pattern>& b, Op op);
[[nodiscard]] std::vector<Pattern> Combine(std::vector<Pattern>&& a, const std::vector<Pattern>& b,
                                           Op op);

// The ranges and names without numbers the patterns are made of.
[[nodiscard]] std::size_t Size(const std::vector<Pattern>& patterns) noexcept;

// The number of names of the pattern, and the bytes of all of them together (saturating).
[[nodiscard]] std::uint64_t Count(const Pattern& pattern) noexcept;
[[nodiscard]] std::uint64_t TextSize(const Pattern& pattern) noexcept;

// Appends the folded text of the pattern's names (see node_set.hpp) to `out`.
void AppendFold(std::string& out, const Pattern& pattern);

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_DETAIL_PATTERN_HPP_
