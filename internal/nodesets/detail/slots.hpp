// SPDX-License-Identifier: MIT
// Internal to the nodesets module: the parts of an item with bracket groups, and its name slots,
// the runs of digits its names are split at (each a number of the names' pattern).
//
// Thread safety: pure functions.
#ifndef NODEPART_INTERNAL_NODESETS_DETAIL_SLOTS_HPP_
#define NODEPART_INTERNAL_NODESETS_DETAIL_SLOTS_HPP_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "range_set.hpp"
#include "scanned.hpp"

namespace nodepart::nodesets::detail {

// The parts of an item that has groups, in order.
void PartsOf(const Item& item, std::vector<Part>& parts);

// The runs of digits a name of the item is split at, each as the parts it is made of: a run of
// literal digits, a group, or several of them side by side ("1[0-2]" makes 10, 11, 12).
struct Slot {
  std::size_t first;  // index of the first part of the slot
  std::size_t last;   // one past the last
};

// Splits the item's parts at its numbers: the texts between them, and the slots. `parts` comes
// in as PartsOf gives it and is cut so that each literal part is all digits or none.
void Slots(std::vector<Part>& parts, std::vector<std::string>& texts, std::vector<Slot>& slots,
           std::vector<Part>& scratch);

// Appends the numbers of one slot to `ranges` (unsorted); false when one is past 64 bits.
[[nodiscard]] bool SlotNumbers(const Scanned& scanned, const std::vector<Part>& parts,
                               const Slot& slot, std::vector<Range>& ranges);

// The most digits a number of the slot can have.
[[nodiscard]] std::uint64_t SlotWidth(const Scanned& scanned, const std::vector<Part>& parts,
                                      const Slot& slot);

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_DETAIL_SLOTS_HPP_
