// SPDX-License-Identifier: MIT
#include "applier.hpp"

#include <utility>

#include "access.hpp"

namespace nodepart::nodesets::detail {

void Applier::Begin(Op op) {
  if (pending_ && op != op_) Flush();
  op_ = op;
  pending_ = true;
}

void Applier::AddItem(const Scanned& scanned, const Item& item) {
  if (item.Resolved()) {
    NodeSet set;
    for (std::size_t s = item.firstSet; s < item.lastSet; ++s) {
      set.Apply(Op::kUnion, scanned.sets[s]);
    }
    AddSet(item.op, std::move(set));
    return;
  }
  Begin(item.op);
  batch_.Add(scanned, item);
  if (op_ == Op::kSymmetricDifference) xors_.push_back(Batch());
  if (op_ == Op::kIntersection) Flush();
}

void Applier::AddSet(Op op, NodeSet set) {
  Begin(op);
  (op_ == Op::kSymmetricDifference ? xors_ : sets_).push_back(std::move(set));
  if (op_ == Op::kIntersection) Flush();
}

bool Applier::empty() {
  if (pending_) Flush();
  return result_.empty();
}

NodeSet Applier::Take() {
  if (pending_) Flush();
  return std::move(result_);
}

void Applier::Flush() {
  pending_ = false;
  if (op_ == Op::kSymmetricDifference) {
    result_.Apply(op_, NodeSet::SymmetricDifferenceOf(std::move(xors_)));
    xors_.clear();
  } else {
    result_.Apply(op_, Batch());
  }
}

NodeSet Applier::Batch() {
  NodeSet set;
  std::vector<Pattern>& patterns = Access::Patterns(set);
  patterns = batch_.Take();
  if (patterns.empty() && sets_.size() == 1) {
    set = std::move(sets_.front());
  } else if (!sets_.empty()) {
    // Merged at once, as SetBuilder merges: a union per set would copy the whole set for each.
    for (NodeSet& resolved : sets_) {
      for (Pattern& pattern : Access::Patterns(resolved)) patterns.push_back(std::move(pattern));
    }
    patterns = UnionAll(std::move(patterns));
  }
  sets_.clear();
  return set;
}

}  // namespace nodepart::nodesets::detail
