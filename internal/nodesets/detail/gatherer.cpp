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
    for (const Slot& slot : slots_) {
      std::vector<Range> number;
      static_cast<void>(SlotNumbers(scanned, parts_, slot, number));
      pending.singles.push_back(number.front().lo);
    }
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
  std::vector<Key>& singles = Find(texts).singles;
  singles.insert(singles.end(), numbers_.begin(), numbers_.end());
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
      if (!pending.singles.empty()) pending.trees.push_back(SeveralNumbers(pending, depth));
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
        Pending{Pattern{key_, texts, {}}, {}, {}, {}, kCompactFrom, 0, 0, kCompactFrom});
  }
  last_ = it->second;
  return pending_[it->second];
}

bool Gatherer::Matches(std::string_view name, const std::vector<std::string>& texts,
                       std::vector<Key>& keys) {
  const std::size_t size = keys.size();
  const char* at = name.data();
  const char* const end = at + name.size();
  for (auto text = texts.begin();; ++text) {
    // Byte by byte: compare's call of memcmp, for texts of a few bytes, cost 15 instructions a
    // name more (callgrind, `nodepart-nodeset -f` over 857,143 names "nid0000001"... on standard
    // input, measured 2026-12-21).
    const char* const literal = text->data();
    const std::size_t length = text->size();
    if (static_cast<std::size_t>(end - at) < length) break;
    std::size_t k = 0;
    while (k < length && at[k] == literal[k]) ++k;
    if (k < length) break;
    at += length;
    if (text + 1 == texts.end()) {
      if (at == end) return true;
      break;
    }
    const Digits digits = ReadDigits(std::string_view(at, static_cast<std::size_t>(end - at)), 0);
    if (digits.end == 0) break;
    keys.push_back(MakeKey(digits.end, digits.value));
    at += digits.end;
  }
  keys.resize(size);
  return false;
}

RangeSet Gatherer::OneNumber(Pending& pending) {
  std::vector<Key>& keys = pending.singles;
  if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
  RangeSet set;
  if (!keys.empty()) {
    // Coalesced inline: AppendRange a name cost 41 instructions of the 652 a name of
    // BM_Fold/contiguous/100000/nodepart_text (callgrind, measured 2026-12-21).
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
  if (pending.ranges.empty()) return set;
  Merge(pending);
  RangeSet written = std::move(pending.ranges);
  return set.empty() ? written : Combine(set, written, Op::kUnion);
}

Tree Gatherer::SeveralNumbers(Pending& pending, std::size_t depth) {
  Tree tree = TupleTree(pending.singles.data(), depth, pending.singles.size() / depth);
  pending.singles = {};
  return tree;
}
}  // namespace nodepart::nodesets::detail
