// SPDX-License-Identifier: MIT
#include "tree.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "../nodesets.hpp"

namespace nodepart::nodesets::detail {
namespace {

// A boundary of a range of one of two sides: the position where the range opens (its lo) or
// closes (one past its hi). `tag` is the side's own label for the range.
struct Event {
  Key at;
  bool close;
  int side;
  int tag;
  const Range* range;
};

// Calls segment(lo, hi, tagA, tagB, rangeA, rangeB) for each maximal piece of the line on which
// the open ranges of both sides do not change and at least one side has one; -1 and null where a
// side has none. Each side's spans are disjoint (a progression's span holds keys it has not).
template <typename Segment>
void Sweep(std::vector<Event>& events, Segment&& segment) {
  std::sort(events.begin(), events.end(), [](const Event& x, const Event& y) {
    if (x.at != y.at) return x.at < y.at;
    return x.close > y.close;  // closes first: a side is never open twice at one position
  });
  int open[2] = {-1, -1};
  const Range* ranges[2] = {nullptr, nullptr};
  std::size_t i = 0;
  while (i < events.size()) {
    const Key at = events[i].at;
    while (i < events.size() && events[i].at == at) {
      const Event& e = events[i];
      open[e.side] = e.close ? -1 : e.tag;
      ranges[e.side] = e.close ? nullptr : e.range;
      ++i;
    }
    if (i < events.size() && (open[0] >= 0 || open[1] >= 0)) {
      segment(at, events[i].at - 1, open[0], open[1], ranges[0], ranges[1]);
    }
  }
}

// One range of an entry's keys, with the entry's index.
struct EntryRange {
  Range range;
  std::size_t entry;
};

// The ranges of the entries of `tree`, in order and with disjoint spans. The entries' keys are
// disjoint, so runs' spans are; where progressions of several entries interleave their spans,
// their keys come one by one (a run holds none of the others' keys, so it stays whole).
std::vector<EntryRange> EntryRanges(const Tree& tree) {
  std::vector<EntryRange> ranges;
  for (std::size_t i = 0; i < tree.entries.size(); ++i) {
    for (const Range& r : tree.entries[i].keys) ranges.push_back({r, i});
  }
  // One entry's ranges are in order already.
  if (tree.entries.size() <= 1) return ranges;
  const auto byLo = [](const EntryRange& x, const EntryRange& y) {
    return x.range.lo < y.range.lo;
  };
  std::sort(ranges.begin(), ranges.end(), byLo);
  const auto overlaps = [](const EntryRange& x, const EntryRange& y) {
    return x.range.hi >= y.range.lo;
  };
  if (std::adjacent_find(ranges.begin(), ranges.end(), overlaps) == ranges.end()) return ranges;
  std::vector<EntryRange> ordered;
  for (std::size_t i = 0; i < ranges.size();) {
    std::size_t j = i + 1;
    Key reach = ranges[i].range.hi;
    while (j < ranges.size() && ranges[j].range.lo <= reach) {
      reach = std::max(reach, ranges[j].range.hi);
      ++j;
    }
    if (j == i + 1) {
      ordered.push_back(ranges[i]);
    } else {
      const std::size_t from = ordered.size();
      for (std::size_t k = i; k < j; ++k) {
        const Range& r = ranges[k].range;
        if (r.step == 1) {
          ordered.push_back(ranges[k]);
          continue;
        }
        for (Key key = r.lo;; key += r.step) {
          ordered.push_back({Range{key, key}, ranges[k].entry});
          if (key == r.hi) break;
        }
      }
      std::sort(ordered.begin() + static_cast<std::ptrdiff_t>(from), ordered.end(), byLo);
    }
    i = j;
  }
  return ordered;
}

bool Stepped(const Tree& tree) {
  return std::any_of(tree.entries.begin(), tree.entries.end(), [](const Entry& entry) {
    return std::any_of(entry.keys.begin(), entry.keys.end(),
                       [](const Range& r) { return r.step != 1; });
  });
}

// The events of the ranges of the entries of `tree` as one side of a sweep. `ranges` keeps
// the ranges the events point to when their spans are made disjoint first.
void AddEvents(std::vector<Event>& events, const Tree& tree, int side,
               std::vector<EntryRange>& ranges) {
  const auto add = [&events, side](const Range& r, std::size_t entry) {
    events.push_back({r.lo, false, side, static_cast<int>(entry), &r});
    events.push_back({r.hi + 1, true, side, static_cast<int>(entry), &r});
  };
  if (!Stepped(tree)) {  // the spans of runs of disjoint sets are disjoint
    for (std::size_t i = 0; i < tree.entries.size(); ++i) {
      for (const Range& r : tree.entries[i].keys) add(r, i);
    }
    return;
  }
  ranges = EntryRanges(tree);
  for (const EntryRange& r : ranges) add(r.range, r.entry);
}

int CompareSets(const RangeSet& a, const RangeSet& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].lo != b[i].lo) return a[i].lo < b[i].lo ? -1 : 1;
    if (a[i].hi != b[i].hi) return a[i].hi < b[i].hi ? -1 : 1;
    if (a[i].step != b[i].step) return a[i].step < b[i].step ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareTrees(const Tree& a, const Tree& b) {
  const std::size_t n = std::min(a.entries.size(), b.entries.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const int c = CompareSets(a.entries[i].keys, b.entries[i].keys)) return c;
    if (const int c = CompareTrees(a.entries[i].sub, b.entries[i].sub)) return c;
  }
  return a.entries.size() == b.entries.size() ? 0 : (a.entries.size() < b.entries.size() ? -1 : 1);
}

struct TreeLess {
  bool operator()(const Tree* a, const Tree* b) const { return CompareTrees(*a, *b) < 0; }
};

// The products of `tree`, entry by entry, before any merging.
void CollectProducts(const Tree& tree, std::size_t depth, std::vector<RangeSet>& prefix,
                     std::vector<std::vector<RangeSet>>& out) {
  for (const Entry& entry : tree.entries) {
    prefix.push_back(entry.keys);
    if (depth == 1) {
      out.push_back(prefix);
    } else {
      CollectProducts(entry.sub, depth - 1, prefix, out);
    }
    prefix.pop_back();
  }
}

// Merges product `j` into product `i` when the two differ in one number only, and erases it.
// The products are disjoint, so the sets of that number are too: the merged product holds
// exactly the names of both.
bool MergeInto(std::vector<std::vector<RangeSet>>& products, std::size_t i, std::size_t j) {
  std::size_t differing = 0;
  std::size_t at = 0;
  for (std::size_t d = 0; d < products[i].size() && differing < 2; ++d) {
    if (products[i][d] != products[j][d]) {
      ++differing;
      at = d;
    }
  }
  if (differing != 1) return false;
  products[i][at] = Combine(products[i][at], products[j][at], Op::kUnion);
  products.erase(products.begin() + static_cast<std::ptrdiff_t>(j));
  return true;
}

// Merges two products that differ in one number only, until no two do, for at most
// kMaxProductsMerged products (nodesets.hpp).
void MergeProducts(std::vector<std::vector<RangeSet>>& products) {
  if (products.size() > kMaxProductsMerged) return;
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t i = 0; i < products.size() && !changed; ++i) {
      for (std::size_t j = i + 1; j < products.size() && !changed; ++j) {
        changed = MergeInto(products, i, j);
      }
    }
  }
}

// Compares two numbers as the texts they are written as ("10" < "9", "01" < "1").
int CompareWritten(Key a, Key b) {
  std::string x;
  std::string y;
  AppendNumber(x, a);
  AppendNumber(y, b);
  return x.compare(y);
}

// ClusterShell's order of products before each pass of its merge (RangeSetND._sort): the most
// names first, then number by number the most numbers first, the lower first number and the
// lower last number, each compared as written text.
bool NodesetBefore(const std::vector<RangeSet>& x, const std::vector<RangeSet>& y) {
  const auto names = [](const std::vector<RangeSet>& product) {
    std::uint64_t count = 1;
    for (const RangeSet& set : product) count = SaturatingMul(count, Count(set));
    return count;
  };
  if (const std::uint64_t a = names(x), b = names(y); a != b) return a > b;
  for (std::size_t d = 0; d < x.size(); ++d) {
    if (const std::uint64_t a = Count(x[d]), b = Count(y[d]); a != b) return a > b;
    if (const int c = CompareWritten(x[d].front().lo, y[d].front().lo)) return c < 0;
    if (const int c = CompareWritten(x[d].back().hi, y[d].back().hi)) return c < 0;
  }
  return false;
}

// The order products are written in: by their first numbers, number by number.
void SortProducts(std::vector<std::vector<RangeSet>>& products) {
  std::sort(products.begin(), products.end(),
            [](const std::vector<RangeSet>& x, const std::vector<RangeSet>& y) {
              for (std::size_t d = 0; d < x.size(); ++d) {
                if (x[d].front().lo != y[d].front().lo) return x[d].front().lo < y[d].front().lo;
              }
              return false;
            });
}

// The order of d-tuples laid out `stride` keys apart (the tuples of TupleTree, the first tuples
// of RunTree's runs).
struct TupleLess {
  const Key* keys;
  std::size_t depth;
  std::size_t stride;
  bool operator()(std::size_t a, std::size_t b) const {
    const Key* const x = keys + a * stride;
    const Key* const y = keys + b * stride;
    return std::lexicographical_compare(x, x + depth, y, y + depth);
  }
};

std::uint64_t Hash(const Tree& tree) {
  std::uint64_t h = 1469598103934665603ULL;
  const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
  for (const Entry& entry : tree.entries) {
    for (const Range& r : entry.keys) {
      mix(static_cast<std::uint64_t>(r.lo));
      mix(static_cast<std::uint64_t>(r.lo >> 64));
      mix(static_cast<std::uint64_t>(r.hi));
      mix(r.step);
    }
    mix(Hash(entry.sub));
  }
  return h;
}

// The canonical tree of the runs order[b, e), sorted, from number `dim` on, each `stride` keys
// from the last (a tuple, stride `depth`, is a run of itself; RunTree's runs have their last key
// after the tuple): a series of equal keys at `dim` is one key, its sub tree built from the
// series; keys whose sub trees are equal share one entry; the last number's keys are the runs'
// ranges. Built in one pass over the sorted tuples, not as a product tree per name merged
// pairwise.
Tree TupleTreeOf(const Key* runs, std::size_t depth, std::size_t stride,
                 const std::vector<std::size_t>& order, std::size_t b, std::size_t e,
                 std::size_t dim) {
  Tree out;
  if (dim + 1 == depth) {
    RangeSet set;
    for (std::size_t i = b; i < e; ++i) {
      const Key* const run = runs + order[i] * stride;
      AppendRange(set, run[dim], run[stride - 1]);
    }
    out.entries.push_back(Entry{std::move(set), {}});
    return out;
  }
  std::unordered_multimap<std::uint64_t, std::size_t> bySub;
  std::size_t last = SIZE_MAX;
  for (std::size_t i = b; i < e;) {
    const Key key = runs[order[i] * stride + dim];
    std::size_t j = i + 1;
    while (j < e && runs[order[j] * stride + dim] == key) ++j;
    Tree sub = TupleTreeOf(runs, depth, stride, order, i, j, dim + 1);
    std::size_t at = SIZE_MAX;
    if (last != SIZE_MAX && out.entries[last].sub == sub) {
      at = last;
    } else {
      const std::uint64_t h = Hash(sub);
      for (auto [it, stop] = bySub.equal_range(h); it != stop; ++it) {
        if (out.entries[it->second].sub == sub) at = it->second;
      }
      if (at == SIZE_MAX) {
        at = out.entries.size();
        out.entries.push_back(Entry{{}, std::move(sub)});
        bySub.emplace(h, at);
      }
    }
    AppendRange(out.entries[at].keys, key, key);
    last = at;
    i = j;
  }
  return out;
}

}  // namespace

Tree Product(std::vector<RangeSet> dims) {
  Tree tree;
  for (std::size_t d = dims.size(); d > 0; --d) {
    Tree outer;
    outer.entries.push_back(Entry{std::move(dims[d - 1]), std::move(tree)});
    tree = std::move(outer);
  }
  return tree;
}

Tree FromProducts(const std::vector<std::vector<RangeSet>>& products, std::size_t depth) {
  std::vector<Tree> trees;
  trees.reserve(products.size());
  for (const std::vector<RangeSet>& product : products) trees.push_back(Product(product));
  return UnionAll(std::move(trees), depth);
}

Tree Combine(const Tree& a, const Tree& b, std::size_t depth, Op op) {
  if (depth == 1) {
    const RangeSet empty;
    RangeSet keys = Combine(a.entries.empty() ? empty : a.entries[0].keys,
                            b.entries.empty() ? empty : b.entries[0].keys, op);
    Tree out;
    if (!keys.empty()) out.entries.push_back(Entry{std::move(keys), Tree{}});
    return out;
  }
  std::vector<Event> events;
  std::vector<EntryRange> rangesA;
  std::vector<EntryRange> rangesB;
  AddEvents(events, a, 0, rangesA);
  AddEvents(events, b, 1, rangesB);
  // The sub tree each pair of entries gives, computed once per pair; equal results share one
  // entry, whose keys gather every segment that gives it.
  std::map<std::pair<int, int>, int> resultOf;
  std::deque<Tree> results;
  std::map<const Tree*, int, TreeLess> resultIndex;
  std::vector<RangeSet> keysOf;
  const Tree none;
  // The index in keysOf of the sub tree of the keys of entry inA and entry inB (-1: of none), -1
  // when it is empty.
  const auto resultFor = [&](int inA, int inB) {
    const auto [it, fresh] = resultOf.try_emplace({inA, inB}, -1);
    if (fresh) {
      const Tree& subA = inA >= 0 ? a.entries[static_cast<std::size_t>(inA)].sub : none;
      const Tree& subB = inB >= 0 ? b.entries[static_cast<std::size_t>(inB)].sub : none;
      Tree sub;
      if (inA >= 0 && inB >= 0) {
        sub = Combine(subA, subB, depth - 1, op);
      } else if (Keeps(op, inA >= 0, inB >= 0)) {
        sub = inA >= 0 ? subA : subB;
      }
      if (!sub.entries.empty()) {
        results.push_back(std::move(sub));
        const auto [at, added] =
            resultIndex.try_emplace(&results.back(), static_cast<int>(keysOf.size()));
        if (added) {
          keysOf.emplace_back();
        } else {
          results.pop_back();
        }
        it->second = at->second;
      }
    }
    return it->second;
  };
  Sweep(events, [&](Key lo, Key hi, int inA, int inB, const Range* rangeA, const Range* rangeB) {
    if ((rangeA == nullptr || rangeA->step == 1) && (rangeB == nullptr || rangeB->step == 1)) {
      const int result = resultFor(inA, inB);
      if (result >= 0) AppendRange(keysOf[static_cast<std::size_t>(result)], lo, hi);
      return;
    }
    // A progression's span: its keys apart from the others in it. The keys of each side in the
    // segment, those of both and those of one only, each part to its result, in order.
    const auto keysIn = [lo, hi](const Range* r) {
      RangeSet keys;
      if (r == nullptr) return keys;
      if (const std::optional<Range> within = Within(*r, lo, hi)) keys.push_back(*within);
      return keys;
    };
    const RangeSet keysA = keysIn(rangeA);
    const RangeSet keysB = keysIn(rangeB);
    std::vector<std::pair<int, RangeSet>> parts;
    const auto part = [&](int x, int y, RangeSet keys) {
      if (keys.empty()) return;
      const int result = resultFor(x, y);
      if (result < 0) return;
      for (auto& [at, held] : parts) {
        if (at == result) {
          held = Combine(held, keys, Op::kUnion);
          return;
        }
      }
      parts.emplace_back(result, std::move(keys));
    };
    part(inA, inB, Combine(keysA, keysB, Op::kIntersection));
    part(inA, -1, Combine(keysA, keysB, Op::kDifference));
    part(-1, inB, Combine(keysB, keysA, Op::kDifference));
    for (const auto& [result, keys] : parts) {
      for (const Range& r : keys) {
        AppendRange(keysOf[static_cast<std::size_t>(result)], r.lo, r.hi, r.step);
      }
    }
  });
  Tree out;
  out.entries.resize(keysOf.size());
  for (const auto& [sub, index] : resultIndex) {
    Entry& entry = out.entries[static_cast<std::size_t>(index)];
    entry.keys = std::move(keysOf[static_cast<std::size_t>(index)]);
    entry.sub = *sub;
  }
  std::sort(out.entries.begin(), out.entries.end(),
            [](const Entry& x, const Entry& y) { return x.keys.front().lo < y.keys.front().lo; });
  return out;
}

Tree UnionAll(std::vector<Tree> trees, std::size_t depth) {
  if (trees.empty()) return Tree{};
  if (depth == 1) {
    std::vector<Range> ranges;
    for (const Tree& tree : trees) {
      if (!tree.entries.empty()) {
        ranges.insert(ranges.end(), tree.entries[0].keys.begin(), tree.entries[0].keys.end());
      }
    }
    std::vector<RangeSet> dims;  // not a braced list, whose elements would be copied
    dims.push_back(Normalize(std::move(ranges)));
    return Product(std::move(dims));
  }
  while (trees.size() > 1) {
    std::vector<Tree> next;
    next.reserve((trees.size() + 1) / 2);
    for (std::size_t i = 0; i + 1 < trees.size(); i += 2) {
      next.push_back(Combine(trees[i], trees[i + 1], depth, Op::kUnion));
    }
    if (trees.size() % 2 != 0) next.push_back(std::move(trees.back()));
    trees = std::move(next);
  }
  return std::move(trees.front());
}

std::uint64_t Count(const Tree& tree, std::size_t depth) noexcept {
  std::uint64_t count = 0;
  for (const Entry& entry : tree.entries) {
    const std::uint64_t below = depth == 1 ? 1 : Count(entry.sub, depth - 1);
    count = SaturatingAdd(count, SaturatingMul(Count(entry.keys), below));
  }
  return count;
}

bool Contains(const Tree& tree, const Key* keys, std::size_t depth) noexcept {
  for (const Entry& entry : tree.entries) {
    if (Contains(entry.keys, keys[0])) {
      return depth == 1 || Contains(entry.sub, keys + 1, depth - 1);
    }
  }
  return false;
}

std::vector<std::vector<RangeSet>> Products(const Tree& tree, std::size_t depth) {
  std::vector<std::vector<RangeSet>> products;
  std::vector<RangeSet> prefix;
  CollectProducts(tree, depth, prefix, products);
  MergeProducts(products);
  SortProducts(products);
  return products;
}

std::vector<std::vector<RangeSet>> NodesetProducts(const Tree& tree, std::size_t depth) {
  // Every name a product of its own.
  std::vector<std::vector<RangeSet>> products;
  std::vector<RangeSet> prefix;
  std::vector<std::vector<RangeSet>> collected;
  CollectProducts(tree, depth, prefix, collected);
  for (const std::vector<RangeSet>& product : collected) {
    std::vector<Key> at(depth);
    std::vector<std::size_t> range(depth, 0);
    for (std::size_t d = 0; d < depth; ++d) at[d] = product[d].front().lo;
    while (true) {
      std::vector<RangeSet> single(depth);
      for (std::size_t d = 0; d < depth; ++d) single[d] = {Range{at[d], at[d]}};
      products.push_back(std::move(single));
      // The next name of the product, the last number counting fastest.
      std::size_t d = depth;
      while (d > 0) {
        const RangeSet& set = product[d - 1];
        if (at[d - 1] < set[range[d - 1]].hi) {
          at[d - 1] += set[range[d - 1]].step;
          break;
        }
        if (range[d - 1] + 1 < set.size()) {
          at[d - 1] = set[++range[d - 1]].lo;
          break;
        }
        range[d - 1] = 0;
        at[d - 1] = set.front().lo;
        --d;
      }
      if (d == 0) break;
    }
  }
  // RangeSetND._fold_multivariate_merge, step for step: passes over the sorted list, each first
  // product merged with the ones after it while they merge; a pass that merges nothing is
  // followed by passes that try every pair.
  bool full = false;
  bool changed = true;
  while (changed) {
    changed = false;
    std::stable_sort(products.begin(), products.end(), NodesetBefore);
    std::size_t first = 0;
    while (first + 1 < products.size()) {
      std::size_t second = first + 1;
      ++first;
      while (second < products.size()) {
        if (MergeInto(products, first - 1, second)) {
          changed = true;
        } else if (!full) {
          break;
        } else {
          ++second;
        }
      }
    }
    if (!changed && !full) changed = full = true;
  }
  SortProducts(products);
  return products;
}

namespace {

Tree TreeOfRuns(const Key* runs, std::size_t depth, std::size_t stride, std::size_t count) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  const TupleLess less{runs, depth, stride};
  if (!std::is_sorted(order.begin(), order.end(), less))
    std::sort(order.begin(), order.end(), less);
  return TupleTreeOf(runs, depth, stride, order, 0, count, 0);
}

}  // namespace

Tree TupleTree(const Key* keys, std::size_t depth, std::size_t count) {
  return TreeOfRuns(keys, depth, depth, count);
}

Tree RunTree(const Key* runs, std::size_t depth, std::size_t count) {
  return TreeOfRuns(runs, depth, depth + 1, count);
}

// The ranges a tree is made of.
std::size_t Size(const Tree& tree) noexcept {
  std::size_t size = 0;
  for (const Entry& entry : tree.entries) size += entry.keys.size() + Size(entry.sub);
  return size;
}

std::vector<Piece> OrderedPieces(const Tree& tree) {
  std::vector<Piece> pieces;
  if (!Stepped(tree)) {  // the spans of runs of disjoint sets are disjoint
    for (const Entry& entry : tree.entries) {
      for (const Range& r : entry.keys) pieces.push_back({r, &entry.sub});
    }
    // One entry's ranges are in order already.
    if (tree.entries.size() > 1) {
      std::sort(pieces.begin(), pieces.end(),
                [](const Piece& x, const Piece& y) { return x.range.lo < y.range.lo; });
    }
    return pieces;
  }
  for (const EntryRange& r : EntryRanges(tree)) {
    pieces.push_back({r.range, &tree.entries[r.entry].sub});
  }
  return pieces;
}

}  // namespace nodepart::nodesets::detail
