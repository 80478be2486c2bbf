// SPDX-License-Identifier: MIT
// Internal to the nodesets module: sets of names of several numbers as trees of range sets, their
// algebra, and the products their folded text is written from.
//
// A Tree is a set of d-tuples of numbers (d >= 1, known to whoever holds the tree): a list of
// entries, each the set of the first numbers (keys) and the tree of the d-1 remaining numbers
// shared by every one of them. For d == 1 every entry's sub tree is empty (the unit). Canonical
// form: entries sorted by their first key, key sets disjoint and not empty, sub trees pairwise
// distinct and not empty. So a product such as rack[1-4]-n[01-16] is one entry, and equality
// is equality of the lists.
//
// Thread safety: plain values and pure functions.
#ifndef NODEPART_INTERNAL_NODESETS_DETAIL_TREE_HPP_
#define NODEPART_INTERNAL_NODESETS_DETAIL_TREE_HPP_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "range_set.hpp"

namespace nodepart::nodesets::detail {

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

// The canonical tree of `count` tuples of `depth` keys laid out one after the other at `keys`,
// in any order, repeats allowed.
[[nodiscard]] Tree TupleTree(const Key* keys, std::size_t depth, std::size_t count);

// The same for `count` runs of tuples laid out at `runs`, `depth` + 1 keys a run: a tuple, then
// the last key of the run's last tuple (at least the tuple's own last key); the run is the tuples
// of the first depth - 1 keys with each last key from the tuple's to that one. Runs in any order,
// overlaps and repeats allowed.
[[nodiscard]] Tree RunTree(const Key* runs, std::size_t depth, std::size_t count);

// The ranges a tree is made of.
[[nodiscard]] std::size_t Size(const Tree& tree) noexcept;

// The products ClusterShell's nodeset folds the same names into: each name a product of its
// own, merged pairwise in the order nodeset sorts them (RangeSetND._fold_multivariate). Cubic
// in the number of names at worst: for small trees only.
[[nodiscard]] std::vector<std::vector<RangeSet>> NodesetProducts(const Tree& tree,
                                                                 std::size_t depth);

// One range of the keys of an entry, with the sub tree its values share.
struct Piece {
  Range range;
  const Tree* sub;
};

// The ranges of the entries of `tree` with their sub trees, in the order of their values (the
// entries' keys are disjoint, so the ranges are too): the tuples of a tree in order.
[[nodiscard]] std::vector<Piece> OrderedPieces(const Tree& tree);

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_DETAIL_TREE_HPP_
