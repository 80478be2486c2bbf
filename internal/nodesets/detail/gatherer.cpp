// SPDX-License-Identifier: MIT
#include "gatherer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace nodepart::nodesets::detail {

void Gatherer::Add(const Scanned& scanned, const Item& item) {
  if (item.Plain()) {
    AddName(item.text);
    return;
  }
  PartsOf(item, parts_);
  Slots(parts_, texts_, slots_, scratch_);
  key_ = PatternKey(texts_);
  Pending& pending = Find(texts_);
  if (slots_.size() == 1) {
    // Fits: checked when the item was read.
    static_cast<void>(SlotNumbers(scanned, parts_, slots_[0], pending.ranges));
    Compact(pending);
  } else if (slots_.size() > 1 && item.count == 1 && !LastNegative(scanned)) {
    // One name ("r[3]-n[7]"): its numbers join those of the plain names, rather than a product
    // tree for each, merged pairwise at the end.
    numbers_.clear();
    for (const Slot& slot : slots_) {
      std::vector<Range> number;
      static_cast<void>(SlotNumbers(scanned, parts_, slot, number));
      numbers_.push_back(number.front().lo);
    }
    AddKeys(pending, numbers_);
  } else if (slots_.size() > 1) {
    std::vector<RangeSet> dims(slots_.size());
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      std::vector<Range> ranges;
      static_cast<void>(SlotNumbers(scanned, parts_, slots_[s], ranges));
      dims[s] = Normalize(std::move(ranges));
    }
    pending.trees.push_back(Product(std::move(dims)));
    pending.treeRanges += Size(pending.trees.back());
    if (pending.treeRanges >= pending.treesAt) MergeTrees(pending);
  }
}

bool Gatherer::LastNegative(const Scanned& scanned) const {
  const Slot& last = slots_.back();
  return last.last - last.first == 1 && parts_[last.first].isGroup &&
         scanned.groups[parts_[last.first].group].negative;
}

bool Gatherer::AddToOther(std::string_view name) {
  if (last_ == SIZE_MAX || pending_.size() > kTried) return false;
  for (std::size_t p = 0; p < pending_.size(); ++p) {
    if (p != last_ && Matches(name, pending_[p], number_.data())) {
      last_ = p;
      return true;
    }
  }
  return false;
}

void Gatherer::AddNew(std::string_view name) {
  if (AddToOther(name)) return;
  std::vector<std::string> texts;
  static_cast<void>(SplitName(name, texts, numbers_));
  key_ = PatternKey(texts);
  Pending& pending = Find(texts);
  if (!numbers_.empty()) AddKeys(pending, numbers_);
}

std::vector<Pattern> Gatherer::Take() {
  std::vector<Pattern> patterns;
  patterns.reserve(pending_.size());
  for (Pending& pending : pending_) {
    Pattern& pattern = pending.pattern;
    const std::size_t depth = pattern.Depth();
    if (depth == 1) {
      std::vector<RangeSet> dims;  // not a braced list, whose elements would be copied
      dims.push_back(OneNumber(pending));
      pattern.names = Product(std::move(dims));
    } else if (depth > 1) {
      SeveralNumbers(pending, depth);
      pattern.names = UnionAll(std::move(pending.trees), depth);
    }
    patterns.push_back(std::move(pattern));
  }
  pending_.clear();
  index_.clear();
  last_ = SIZE_MAX;
  std::sort(patterns.begin(), patterns.end(),
            [](const Pattern& x, const Pattern& y) { return x.key < y.key; });
  return patterns;
}

void Gatherer::Merge(Pending& pending) {
  std::vector<Range>& ranges = pending.ranges;
  const auto byLo = [](const Range& x, const Range& y) { return x.lo < y.lo; };
  const auto mid = ranges.begin() + static_cast<std::ptrdiff_t>(pending.merged);
  if (std::is_sorted(mid, ranges.end(), byLo)) {
    std::inplace_merge(ranges.begin(), mid, ranges.end(), byLo);
  }
  ranges = Normalize(std::move(ranges));
  pending.merged = ranges.size();
  pending.compactAt = std::max(kCompactFrom, 2 * ranges.size());
}

void Gatherer::MergeTrees(Pending& pending) {
  Tree merged = UnionAll(std::move(pending.trees), pending.pattern.Depth());
  pending.trees.clear();
  pending.treeRanges = Size(merged);
  pending.treesAt = std::max(kCompactFrom, 2 * pending.treeRanges);
  pending.trees.push_back(std::move(merged));
}

Gatherer::Pending& Gatherer::Find(const std::vector<std::string>& texts) {
  auto [it, fresh] = index_.try_emplace(key_, pending_.size());
  if (fresh) {
    pending_.emplace_back();
    pending_.back().pattern = Pattern{key_, texts, {}};
  }
  Reserve(texts.size() - 1);
  last_ = it->second;
  return pending_[it->second];
}

void Gatherer::NewRun(Pending& pending, const Key* prefix, std::size_t depth, std::uint64_t width,
                      std::uint64_t value) {
  Close(pending);
  if (depth > 1) pending.first.assign(prefix, prefix + depth - 1);
  pending.open = {width, value, value};
}

void Gatherer::Close(Pending& pending) {
  OpenRun& open = pending.open;
  if (open.width == 0) return;
  const Key lo = MakeKey(open.width, open.lo);
  if (open.hi == open.lo) {
    pending.singles.insert(pending.singles.end(), pending.first.begin(), pending.first.end());
    pending.singles.push_back(lo);
  } else if (pending.first.empty()) {
    // Not compacted here, as a name alone is not: merging the ranges as they doubled cost more
    // than it saved on the short runs of standard input.
    pending.ranges.push_back({lo, MakeKey(open.width, open.hi)});
  } else {
    pending.runs.insert(pending.runs.end(), pending.first.begin(), pending.first.end());
    pending.runs.push_back(lo);
    pending.runs.push_back(MakeKey(open.width, open.hi));
  }
  open.width = 0;
}

namespace {

// The first bit from `from` on that is set (`set`) or clear (not `set`) in `bits` of `count`
// words, or count * 64 when there is none.
std::uint64_t NextBit(const std::vector<std::uint64_t>& bits, std::size_t first, std::size_t count,
                      std::uint64_t from, bool set) {
  std::size_t word = from / 64;
  if (word >= count) return count * 64;
  const std::uint64_t flip = set ? 0 : ~std::uint64_t{0};
  std::uint64_t bitsLeft = (bits[first + word] ^ flip) & (~std::uint64_t{0} << (from % 64));
  while (bitsLeft == 0) {
    if (++word == count) return count * 64;
    bitsLeft = bits[first + word] ^ flip;
  }
  return word * 64 + static_cast<std::uint64_t>(std::countr_zero(bitsLeft));
}

// The maximal runs of `keys` (numbers of one name, in any order), appended to `set` in order, by
// a bitmap of each width's values where they are dense (their extent at most 64 times their
// count: no more bitmap words than keys), in two passes rather than a sort. Returns false, with
// `set` untouched, when they are not dense or a width is past what a name of 64 bits is written
// with. Runs of two widths never touch: a width is above every value's bit.
bool DenseRuns(const std::vector<Key>& keys, RangeSet& set) {
  constexpr std::size_t kWidths = 21;
  struct Extent {
    std::uint64_t lo = UINT64_MAX;
    std::uint64_t hi = 0;
    std::size_t count = 0;
    std::size_t first = 0;  // its first word in the bitmap
    std::size_t words = 0;
  };
  std::array<Extent, kWidths> extents{};
  for (const Key key : keys) {
    const std::uint64_t width = WidthOf(key);
    if (width == 0 || width >= kWidths) return false;
    Extent& extent = extents[width];
    const std::uint64_t value = ValueOf(key);
    extent.lo = std::min(extent.lo, value);
    extent.hi = std::max(extent.hi, value);
    ++extent.count;
  }
  std::size_t words = 0;
  for (Extent& extent : extents) {
    if (extent.count == 0) continue;
    const std::uint64_t span = extent.hi - extent.lo;
    if (span / 64 > extent.count) return false;
    extent.first = words;
    extent.words = static_cast<std::size_t>(span / 64) + 1;
    words += extent.words;
  }
  std::vector<std::uint64_t> bits(words);
  for (const Key key : keys) {
    const Extent& extent = extents[WidthOf(key)];
    const std::uint64_t at = ValueOf(key) - extent.lo;
    bits[extent.first + static_cast<std::size_t>(at / 64)] |= std::uint64_t{1} << (at % 64);
  }
  for (std::uint64_t width = 1; width < kWidths; ++width) {
    const Extent& extent = extents[width];
    for (std::uint64_t at = 0;;) {
      const std::uint64_t lo = NextBit(bits, extent.first, extent.words, at, true);
      if (lo == extent.words * 64) break;
      const std::uint64_t end = NextBit(bits, extent.first, extent.words, lo, false);
      set.push_back({MakeKey(width, extent.lo + lo), MakeKey(width, extent.lo + end - 1)});
      at = end;
    }
  }
  return true;
}

}  // namespace

RangeSet Gatherer::OneNumber(Pending& pending) {
  Close(pending);
  std::vector<Key>& keys = pending.singles;
  RangeSet set;
  const bool sorted = std::is_sorted(keys.begin(), keys.end());
  if (!sorted && DenseRuns(keys, set)) {
    keys.clear();
  } else if (!sorted) {
    std::sort(keys.begin(), keys.end());
  }
  if (!keys.empty()) {
    // Coalesced inline, without the call of AppendRange a name.
    Range run{keys[0], keys[0]};
    for (const Key key : keys) {
      if (key <= run.hi + 1) {
        run.hi = std::max(run.hi, key);
      } else {
        set.push_back(run);
        run = {key, key};
      }
    }
    set.push_back(run);
  }
  keys = {};
  // Maximal runs; the keys alone of one gap are chained into progressions there.
  if (pending.ranges.empty()) return Normalize(std::move(set));
  // Merged with the ranges in place, not by a Combine of the two.
  pending.ranges.insert(pending.ranges.end(), set.begin(), set.end());
  Merge(pending);
  return std::move(pending.ranges);
}

void Gatherer::SeveralNumbers(Pending& pending, std::size_t depth) {
  Close(pending);
  if (!pending.singles.empty()) {
    pending.trees.push_back(
        TupleTree(pending.singles.data(), depth, pending.singles.size() / depth));
    pending.singles = {};
  }
  if (!pending.runs.empty()) {
    pending.trees.push_back(RunTree(pending.runs.data(), depth, pending.runs.size() / (depth + 1)));
    pending.runs = {};
  }
}
}  // namespace nodepart::nodesets::detail
