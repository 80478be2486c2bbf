// SPDX-License-Identifier: MIT
#include "ranges.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

namespace nodepart::nodesets::detail {
namespace {

// The smallest value of `width` digits written without a leading zero; the values below it are
// zero-padded. Past 64 bits every value of that width is padded.
Key UnpaddedFrom(std::uint64_t width) {
  if (width <= 1) return 0;
  if (width - 1 > 19) return static_cast<Key>(1) << 64;
  return PowerOfTen(width - 1);
}

void AppendPadded(std::string& out, std::uint64_t value, std::uint64_t pad) {
  const std::uint64_t width = std::max<std::uint64_t>(pad, DigitCount(value));
  const std::size_t at = out.size();
  out.resize(at + width);
  WriteDigits(out.data() + at, width, value);
}

bool Keep(bool inA, bool inB, Op op) {
  switch (op) {
    case Op::kUnion:
      return inA || inB;
    case Op::kIntersection:
      return inA && inB;
    case Op::kDifference:
      return inA && !inB;
    case Op::kSymmetricDifference:
      return inA != inB;
  }
  return false;
}

// A boundary of a range of one of two sides: the position where the range opens (its lo) or
// closes (one past its hi). `tag` is the side's own label for the range.
struct Event {
  Key at;
  bool close;
  int side;
  int tag;
};

// Calls segment(lo, hi, tagA, tagB) for each maximal piece of the line on which the open ranges
// of both sides do not change and at least one side has one; -1 where a side has none. Each
// side's ranges are disjoint.
template <typename Segment>
void Sweep(std::vector<Event>& events, Segment&& segment) {
  std::sort(events.begin(), events.end(), [](const Event& x, const Event& y) {
    if (x.at != y.at) return x.at < y.at;
    return x.close > y.close;  // closes first: a side is never open twice at one position
  });
  int open[2] = {-1, -1};
  std::size_t i = 0;
  while (i < events.size()) {
    const Key at = events[i].at;
    while (i < events.size() && events[i].at == at) {
      const Event& e = events[i];
      open[e.side] = e.close ? -1 : e.tag;
      ++i;
    }
    if (i < events.size() && (open[0] >= 0 || open[1] >= 0)) {
      segment(at, events[i].at - 1, open[0], open[1]);
    }
  }
}

void AddEvents(std::vector<Event>& events, const RangeSet& set, int side, int tag) {
  for (const Range& r : set) {
    events.push_back({r.lo, false, side, tag});
    events.push_back({r.hi + 1, true, side, tag});
  }
}

int CompareSets(const RangeSet& a, const RangeSet& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].lo != b[i].lo) return a[i].lo < b[i].lo ? -1 : 1;
    if (a[i].hi != b[i].hi) return a[i].hi < b[i].hi ? -1 : 1;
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

// Merges two products that differ in one number only, until no two do. Quadratic in the
// number of products, so done only for the few products a folded text is read from.
constexpr std::size_t kMostProductsMerged = 256;

void MergeProducts(std::vector<std::vector<RangeSet>>& products) {
  if (products.size() > kMostProductsMerged) return;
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

}  // namespace

void AppendRange(RangeSet& set, Key lo, Key hi) {
  if (!set.empty() && set.back().hi + 1 >= lo) {
    set.back().hi = std::max(set.back().hi, hi);
  } else {
    set.push_back({lo, hi});
  }
}

RangeSet Normalize(std::vector<Range> ranges) {
  // Ranges mostly come written in order: sorting 50,000 sorted ranges cost 90 instructions a
  // range (callgrind, BM_Expand/gaps/100000/nodepart), checking the order costs a few.
  const auto byLo = [](const Range& x, const Range& y) { return x.lo < y.lo; };
  if (!std::is_sorted(ranges.begin(), ranges.end(), byLo)) {
    std::sort(ranges.begin(), ranges.end(), byLo);
  }
  // Merged in place: a stepped range of 10^7 numbers is 320 MB of ranges, and a second list
  // beside it would double that. Memory it no longer needs goes back once it has halved.
  std::size_t kept = 0;
  for (const Range& r : ranges) {
    if (kept > 0 && ranges[kept - 1].hi + 1 >= r.lo) {
      ranges[kept - 1].hi = std::max(ranges[kept - 1].hi, r.hi);
    } else {
      ranges[kept++] = r;
    }
  }
  ranges.resize(kept);
  if (kept < ranges.capacity() / 2) ranges.shrink_to_fit();
  return ranges;
}

void AddWritten(std::vector<Range>& ranges, std::uint64_t lo, std::uint64_t hi, std::uint64_t step,
                std::uint64_t pad) {
  if (step != 1) {
    // A range a number: room for all of them at once, rather than growing by doubling through
    // twice their size.
    const std::uint64_t count = (hi - lo) / step + 1;
    if (ranges.capacity() - ranges.size() < count) {
      ranges.reserve(std::max<std::size_t>(ranges.size() + static_cast<std::size_t>(count),
                                           2 * ranges.capacity()));
    }
    for (std::uint64_t value = lo;;) {
      const Key key = MakeKey(pad != 0 ? pad : DigitCount(value), value);
      ranges.push_back({key, key});
      if (hi - value < step) break;
      value += step;
    }
    return;
  }
  if (pad != 0) {
    ranges.push_back({MakeKey(pad, lo), MakeKey(pad, hi)});
    return;
  }
  // Unpadded numbers change width at each power of ten: one range per width.
  for (std::uint64_t width = DigitCount(lo); width <= DigitCount(hi); ++width) {
    const std::uint64_t first = std::max<std::uint64_t>(lo, width == 1 ? 0 : PowerOfTen(width - 1));
    const std::uint64_t last =
        width >= 20 ? hi : std::min<std::uint64_t>(hi, PowerOfTen(width) - 1);
    ranges.push_back({MakeKey(width, first), MakeKey(width, last)});
  }
}

std::uint64_t Count(const RangeSet& set) noexcept {
  std::uint64_t count = 0;
  for (const Range& r : set) {
    const Key n = r.hi - r.lo + 1;
    count = n > UINT64_MAX ? UINT64_MAX : SaturatingAdd(count, static_cast<std::uint64_t>(n));
  }
  return count;
}

RangeSet Combine(const RangeSet& a, const RangeSet& b, Op op) {
  // One pass along both lists, piece by piece: each piece is where neither side opens or closes
  // a range, and a piece ends at the next edge of either side. A sort of the edges cost n log n
  // and 64 bytes a range besides the result.
  RangeSet out;
  std::size_t i = 0;
  std::size_t j = 0;
  Key at = 0;  // where the next piece starts; every range before it is behind i and j
  while (i < a.size() || j < b.size()) {
    const bool moreA = i < a.size();
    const bool moreB = j < b.size();
    const bool inA = moreA && a[i].lo <= at;
    const bool inB = moreB && b[j].lo <= at;
    if (!inA && !inB) {
      at = !moreB || (moreA && a[i].lo < b[j].lo) ? a[i].lo : b[j].lo;
      continue;
    }
    Key end = inA ? a[i].hi : b[j].hi;
    if (moreA) end = std::min(end, inA ? a[i].hi : a[i].lo - 1);
    if (moreB) end = std::min(end, inB ? b[j].hi : b[j].lo - 1);
    if (Keep(inA, inB, op)) AppendRange(out, at, end);
    at = end + 1;  // no key is near 2^128: widths are far below 2^63
    if (inA && a[i].hi == end) ++i;
    if (inB && b[j].hi == end) ++j;
  }
  return out;
}

bool Contains(const RangeSet& set, Key key) noexcept {
  const auto it =
      std::upper_bound(set.begin(), set.end(), key, [](Key k, const Range& r) { return k < r.lo; });
  return it != set.begin() && std::prev(it)->hi >= key;
}

void AppendNumber(std::string& out, Key key) {
  const std::uint64_t width = WidthOf(key);
  const std::size_t at = out.size();
  out.resize(at + width);
  WriteDigits(out.data() + at, width, ValueOf(key));
}

namespace {

// ClusterShell's RangeSet folding, number by number: a chain of numbers grows while the step
// from the last one stays the same and the padding agrees (when the chain began zero-padded, the
// next number has its width; else it is not zero-padded either). A chain of step 1 is written
// as a range, any other chain as its single numbers, in the padding the chain carries. Where a
// chain of single numbers breaks on its step, the next chain keeps the padding of the broken
// one: "06-07,09,12,15,18,21,24,93-99,100-106" writes 93-99 apart from 100-106 for that reason.
// Runs of consecutive numbers are taken whole once the chain is one of step 1, so a range costs
// a few steps, not one per number.
class Folder {
 public:
  explicit Folder(std::string& out) : out_(out) {}

  void Piece(std::uint64_t width, std::uint64_t lo, std::uint64_t hi, bool padded) {
    for (std::uint64_t value = lo;; ++value) {
      // Not value == last_ + 1, which wraps at 2^64 - 1.
      if (started_ && stepped_ && step_ == 1 && value > last_ && value - last_ == 1 &&
          Agrees(width, padded)) {
        last_ = hi;
        return;
      }
      Number(value, width, padded);
      if (value == hi) return;
    }
  }

  void Finish() {
    if (!started_) return;
    if (!stepped_ || step_ == 1) {
      Write(start_, last_);
    } else {
      Singles(start_, last_, step_);
    }
  }

 private:
  bool Agrees(std::uint64_t width, bool padded) const { return padded_ ? width == pad_ : !padded; }

  void Number(std::uint64_t value, std::uint64_t width, bool padded) {
    if (!started_) {
      started_ = true;
      Restart(value, width, padded);
      stepped_ = false;
      last_ = value;
      return;
    }
    const bool paddingBreaks = !Agrees(width, padded);
    const bool stepBreaks = !paddingBreaks && stepped_ && step_ != value - last_;
    if (paddingBreaks || stepBreaks) {
      if (!stepped_ || step_ == 1) {
        Write(start_, last_);
        Restart(value, width, padded);
      } else {
        Singles(start_, paddingBreaks ? last_ : last_ - step_, step_);
        if (paddingBreaks) {
          Restart(value, width, padded);
        } else {
          start_ = last_;
        }
      }
      stepped_ = stepBreaks;
      step_ = stepBreaks ? value - last_ : 0;
      last_ = value;
      return;
    }
    stepped_ = true;
    step_ = value - last_;
    last_ = value;
  }

  void Restart(std::uint64_t value, std::uint64_t width, bool padded) {
    start_ = value;
    padded_ = padded;
    pad_ = width;
  }

  // The numbers from, from + step, ... up to `last`, none when from > last. Bounded by `last`
  // itself, as one past it wraps at 2^64 - 1.
  void Singles(std::uint64_t from, std::uint64_t last, std::uint64_t step) {
    if (from > last) return;
    for (std::uint64_t value = from;; value += step) {
      Write(value, value);
      if (last - value < step) break;
    }
  }

  void Write(std::uint64_t lo, std::uint64_t hi) {
    if (!first_) out_.push_back(',');
    first_ = false;
    const std::uint64_t pad = padded_ ? pad_ : 0;
    AppendPadded(out_, lo, pad);
    if (lo != hi) {
      out_.push_back('-');
      AppendPadded(out_, hi, pad);
    }
  }

  std::string& out_;
  bool first_ = true;
  bool started_ = false;
  std::uint64_t start_ = 0;
  std::uint64_t last_ = 0;
  bool padded_ = false;
  std::uint64_t pad_ = 0;
  bool stepped_ = false;  // whether step_ holds the step of the current chain
  std::uint64_t step_ = 0;
};

}  // namespace

void AppendFolded(std::string& out, const RangeSet& set) {
  Folder folder(out);
  for (const Range& r : set) {
    const std::uint64_t width = WidthOf(r.lo);
    const Key lo = ValueOf(r.lo);
    const Key hi = ValueOf(r.hi);
    const Key unpaddedFrom = UnpaddedFrom(width);
    if (lo < unpaddedFrom) {
      folder.Piece(width, static_cast<std::uint64_t>(lo),
                   static_cast<std::uint64_t>(std::min(hi, unpaddedFrom - 1)), true);
    }
    if (hi >= unpaddedFrom) {
      folder.Piece(width, static_cast<std::uint64_t>(std::max(lo, unpaddedFrom)),
                   static_cast<std::uint64_t>(hi), false);
    }
  }
  folder.Finish();
}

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
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    AddEvents(events, a.entries[i].keys, 0, static_cast<int>(i));
  }
  for (std::size_t i = 0; i < b.entries.size(); ++i) {
    AddEvents(events, b.entries[i].keys, 1, static_cast<int>(i));
  }
  // The sub tree each pair of entries gives, computed once per pair; equal results share one
  // entry, whose keys gather every segment that gives it.
  std::map<std::pair<int, int>, int> resultOf;
  std::deque<Tree> results;
  std::map<const Tree*, int, TreeLess> resultIndex;
  std::vector<RangeSet> keysOf;
  const Tree none;
  Sweep(events, [&](Key lo, Key hi, int inA, int inB) {
    const auto [it, fresh] = resultOf.try_emplace({inA, inB}, -1);
    if (fresh) {
      const Tree& subA = inA >= 0 ? a.entries[static_cast<std::size_t>(inA)].sub : none;
      const Tree& subB = inB >= 0 ? b.entries[static_cast<std::size_t>(inB)].sub : none;
      Tree sub;
      if (inA >= 0 && inB >= 0) {
        sub = Combine(subA, subB, depth - 1, op);
      } else if (Keep(inA >= 0, inB >= 0, op)) {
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
    if (it->second >= 0) AppendRange(keysOf[static_cast<std::size_t>(it->second)], lo, hi);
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
          ++at[d - 1];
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

}  // namespace nodepart::nodesets::detail
