// SPDX-License-Identifier: MIT
#include "applier.hpp"

#include <utility>

#include "access.hpp"

namespace nodepart::nodesets::detail {

void Applier::AddItem(const Scanned& scanned, const Item& item) {
  // Flush reads op_, so the gathered run is applied before op_ changes: in R,a,b!c, a and b join R
  // first.
  if (pending_ && item.op != op_) Flush();
  op_ = item.op;
  pending_ = true;
  if (item.Resolved()) {
    NodeSet set;
    for (std::size_t s = item.firstSet; s < item.lastSet; ++s) {
      set.Apply(Op::kUnion, scanned.sets[s]);
    }
    (op_ == Op::kSymmetricDifference ? xors_ : sets_).push_back(std::move(set));
  } else {
    batch_.Add(scanned, item);
    // Taken out of batch_ at once, since names left there together would be united: n1^n1 would
    // give n1 instead of nothing.
    if (op_ == Op::kSymmetricDifference) xors_.push_back(Batch());
  }
  // Gathered as a union, n1 and n2 would keep both names of {n1,n2}; intersected in turn they
  // leave none.
  if (op_ == Op::kIntersection) Flush();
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
  Access::Patterns(set) = batch_.Take();
  // In a run of '^' sets_ is empty, as resolved operands go to xors_.
  for (NodeSet& resolved : sets_) set.Apply(Op::kUnion, std::move(resolved));
  sets_.clear();
  return set;
}

}  // namespace nodepart::nodesets::detail
