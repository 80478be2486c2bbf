// SPDX-License-Identifier: MIT
// Internal to the nodesets module: expansion in the order written, duplicates kept.
//
// Thread safety: pure functions; `emit` is the caller's.
#ifndef NODEPART_INTERNAL_NODESETS_DETAIL_EXPANSION_HPP_
#define NODEPART_INTERNAL_NODESETS_DETAIL_EXPANSION_HPP_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../nodesets.hpp"
#include "range_set.hpp"
#include "scanned.hpp"
#include "slots.hpp"

namespace nodepart::nodesets::detail {

// Emits the names of an item with groups in the order written: `name` holds everything before
// part `part`.
template <typename Emit>
void EmitItem(const Scanned& scanned, const std::vector<Part>& parts, std::size_t part,
              std::string& name, Emit& emit) {
  while (part < parts.size() && !parts[part].isGroup) name.append(parts[part++].text);
  if (part == parts.size()) {
    emit(std::string_view(name));
    return;
  }
  const std::size_t base = name.size();
  const bool last = std::none_of(parts.begin() + static_cast<std::ptrdiff_t>(part) + 1, parts.end(),
                                 [](const Part& p) { return p.isGroup; });
  const Group& group = scanned.groups[parts[part].group];
  for (std::size_t r = group.first; r < group.last; ++r) {
    const WrittenRange& range = scanned.ranges[r];
    if (range.negative) {
      ForEachNegative(name, base, range.lo, range.hi, range.step,
                      [&] { EmitItem(scanned, parts, part + 1, name, emit); });
      continue;
    }
    if (last && range.step == 1) {
      // The innermost group: count up in place, one width at a time.
      std::uint64_t lo = range.lo;
      while (true) {
        const std::uint64_t width = range.Width(lo);
        const std::uint64_t top =
            range.pad != 0 || width >= 20 ? range.hi : std::min(range.hi, PowerOfTen(width) - 1);
        name.resize(base + width);
        for (std::size_t p = part + 1; p < parts.size(); ++p) name.append(parts[p].text);
        EmitRange(name, base, width, lo, top, emit);
        name.resize(base);
        if (top == range.hi) break;
        lo = top + 1;
      }
      continue;
    }
    for (std::uint64_t value = range.lo;;) {
      const std::uint64_t width = range.Width(value);
      name.resize(base + width);
      WriteDigits(name.data() + base, width, value);
      EmitItem(scanned, parts, part + 1, name, emit);
      name.resize(base);
      if (range.hi - value < range.step) break;
      value += range.step;
    }
  }
}

// Calls emit(name) with each name of the checked items of `scanned` in the order written; an
// item of groups or wildcards gives the names of each of its sets in set order.
template <typename Emit>
void EmitScanned(const Scanned& scanned, Emit& emit) {
  std::string name;
  std::vector<Part> parts;
  for (const Item& item : scanned.items) {
    if (item.Resolved()) {
      for (std::size_t s = item.firstSet; s < item.lastSet; ++s) {
        scanned.sets[s].ForEachName([&emit](std::string_view n) { emit(n); });
      }
      continue;
    }
    if (item.Plain()) {
      emit(item.text);
      continue;
    }
    PartsOf(item, parts);
    name.clear();
    EmitItem(scanned, parts, 0, name, emit);
  }
}

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_DETAIL_EXPANSION_HPP_
