// SPDX-License-Identifier: MIT
#include "gatherer.hpp"

#include <algorithm>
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

void Gatherer::AddNew(std::string_view name) {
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

RangeSet Gatherer::OneNumber(Pending& pending) {
  Close(pending);
  std::vector<Key>& keys = pending.singles;
  if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
  RangeSet set;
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
