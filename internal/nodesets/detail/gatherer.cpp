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
  } else if (slots_.size() > 1 && item.count == 1) {
    // One name ("r[3]-n[7]"): its numbers join those of the plain names. A product tree for
    // each, merged pairwise at the end, cost 85 s for 10^6 such names (2.9 s written plain;
    // measured 2026-12-21).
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
      if (!pending.runs.empty()) pending.trees.push_back(SeveralNumbers(pending, depth));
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
    pending_.push_back(
        Pending{Pattern{key_, texts, {}}, {}, {}, {}, {}, kCompactFrom, 0, 0, kCompactFrom});
  }
  Reserve(texts.size() - 1);
  last_ = it->second;
  return pending_[it->second];
}

void Gatherer::NewRun(Pending& pending, const Key* prefix, std::size_t depth, std::uint64_t width,
                      std::uint64_t value) {
  Close(pending);
  std::vector<Key>& runs = pending.runs;
  runs.insert(runs.end(), prefix, prefix + depth - 1);
  const Key key = MakeKey(width, value);
  runs.push_back(key);
  runs.push_back(key);
  pending.open = {width, value, value};
}

RangeSet Gatherer::OneNumber(Pending& pending) {
  // The runs of the plain names join the written ranges, and all are merged at once.
  Close(pending);
  const std::vector<Key>& runs = pending.runs;
  for (std::size_t i = 0; i + 1 < runs.size(); i += 2)
    pending.ranges.push_back({runs[i], runs[i + 1]});
  pending.runs = {};
  Merge(pending);
  return std::move(pending.ranges);
}

Tree Gatherer::SeveralNumbers(Pending& pending, std::size_t depth) {
  Close(pending);
  Tree tree = TupleTree(pending.runs.data(), depth, pending.runs.size() / (depth + 1));
  pending.runs = {};
  return tree;
}
}  // namespace nodepart::nodesets::detail
