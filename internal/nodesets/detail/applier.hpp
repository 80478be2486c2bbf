// SPDX-License-Identifier: MIT
// Internal to the nodesets module. Thread safety: a plain value, one thread at a time.
#ifndef NODEPART_INTERNAL_NODESETS_DETAIL_APPLIER_HPP_
#define NODEPART_INTERNAL_NODESETS_DETAIL_APPLIER_HPP_

#include <vector>

#include "../node_set_type.hpp"
#include "gatherer.hpp"

namespace nodepart::nodesets::detail {

// The applier: reads the items of an expression (scanned.hpp) as a set, as they come, applied
// from left to right. A run of items under one operator is gathered and applied at once where
// that gives the same set:
// R,a,b is R | (a | b), R!a!b is R - (a | b), R^a^b is R ^ (a ^ b); intersections apply one by
// one, each no larger than the one before. Applying the items one by one would copy the whole
// set each time.
// An item of groups or wildcards comes as its sets, resolved as it was read, and joins the
// run as one operand, as does a whole set given to AddSet (the operands of nodesets::Operands).
class Applier {
 public:
  // A plain name in a run of unions goes straight to the gatherer, inline, without the call of
  // the general path.
  void Add(const Scanned& scanned, const Item& item) {
    if (item.op == Op::kUnion && op_ == Op::kUnion && item.Plain() && !item.Resolved()) {
      pending_ = true;
      batch_.AddName(item.text);
      return;
    }
    AddItem(scanned, item);
  }

  // Adds `set` as one operand under `op`.
  void AddSet(Op op, NodeSet set);

  // Whether the items added so far make the empty set: applies the run waiting, if any.
  [[nodiscard]] bool empty();

  // The set of the items added; the applier is empty again.
  [[nodiscard]] NodeSet Take();

 private:
  void AddItem(const Scanned& scanned, const Item& item);

  // Starts an item under `op`: applies the run waiting first when it is under another operator.
  void Begin(Op op);

  // Applies the gathered run; a union into an empty result is moved, not merged.
  void Flush();
  // The names gathered in batch_ and the sets in sets_, as one set.
  [[nodiscard]] NodeSet Batch();

  NodeSet result_;
  Gatherer batch_;
  std::vector<NodeSet> sets_;  // the resolved operands of a run of ',' or '!', beside batch_
  std::vector<NodeSet> xors_;  // the operands of a run of '^', each a set of its own
  Op op_ = Op::kUnion;
  bool pending_ = false;  // whether items of a run under op_ wait in batch_ or xors_
};

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_DETAIL_APPLIER_HPP_
