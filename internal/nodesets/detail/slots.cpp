// SPDX-License-Identifier: MIT
#include "slots.hpp"

#include <algorithm>
#include <string_view>

namespace nodepart::nodesets::detail {
namespace {

// Calls visit(digits) with each number of the slot made of several parts, in order.
template <typename Visit>
void EachSlotNumber(const Scanned& scanned, const std::vector<Part>& parts, std::size_t part,
                    std::size_t last, std::string& digits, Visit& visit) {
  // Each level of the recursion adds one part to `digits`, so past the last part the buffer holds
  // a whole number. The view given to visit lasts only for that call, as the buffer is then cut
  // back and reused.
  if (part == last) {
    visit(std::string_view(digits));
    return;
  }
  const std::size_t base = digits.size();
  if (!parts[part].isGroup) {
    digits.append(parts[part].text);
    EachSlotNumber(scanned, parts, part + 1, last, digits, visit);
  } else {
    const Group& group = scanned.groups[parts[part].group];
    for (std::size_t r = group.first; r < group.last; ++r) {
      const WrittenRange& range = scanned.ranges[r];
      for (std::uint64_t value = range.lo;;) {
        const std::uint64_t width = range.Width(value);
        digits.resize(base + width);
        WriteDigits(digits.data() + base, width, value);
        EachSlotNumber(scanned, parts, part + 1, last, digits, visit);
        digits.resize(base);
        // Tested before the step is added, since with `hi` near 2^64 - 1 the sum could wrap and
        // the loop would not end. From 1 to 6 by 2 it stops at 5, as 6 - 5 < 2.
        if (range.hi - value < range.step) break;
        value += range.step;
      }
    }
  }
  digits.resize(base);
}

}  // namespace

void PartsOf(const Item& item, std::vector<Part>& parts) {
  parts.clear();
  // Groups are numbered by counting brackets, so the item's groups must lie in scanned.groups one
  // after the other, in text order.
  std::size_t group = item.firstGroup;
  std::size_t at = 0;
  const std::string_view text = item.text;
  while (at < text.size()) {
    const std::size_t open = std::min(text.find('[', at), text.size());
    if (open > at) parts.push_back(Part{text.substr(at, open - at), 0, false});
    if (open == text.size()) break;
    parts.push_back(Part{{}, group++, true});
    // Relies on the brackets being balanced, which Scan checks: with no ']' the npos + 1 would
    // wrap to 0 and the loop would start over.
    at = text.find(']', open) + 1;
  }
}

void Slots(std::vector<Part>& parts, std::vector<std::string>& texts, std::vector<Slot>& slots,
           std::vector<Part>& scratch) {
  scratch.clear();
  for (const Part& part : parts) {
    if (part.isGroup) {
      scratch.push_back(part);
      continue;
    }
    std::size_t at = 0;
    while (at < part.text.size()) {
      std::size_t end = DigitRunEnd(part.text, at);
      if (end == at) {
        while (end < part.text.size() && !IsDigit(part.text[end])) ++end;
      }
      scratch.push_back(Part{part.text.substr(at, end - at), 0, false});
      at = end;
    }
  }
  parts.swap(scratch);
  // texts[k] comes before slots[k] and one more text follows the last slot, empty where the item
  // begins or ends with a number. "n1[0-2]-x" is cut into n, 1, the group and -x: texts "n" and
  // "-x", one slot {1, 3}.
  texts.assign(1, std::string());
  slots.clear();
  for (std::size_t i = 0; i < parts.size();) {
    const bool numeric = parts[i].isGroup || IsDigit(parts[i].text[0]);
    if (!numeric) {
      texts.back().append(parts[i].text);
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < parts.size() && (parts[j].isGroup || IsDigit(parts[j].text[0]))) ++j;
    slots.push_back(Slot{i, j});
    texts.emplace_back();
    i = j;
  }
}

bool SlotNumbers(const Scanned& scanned, const std::vector<Part>& parts, const Slot& slot,
                 std::vector<Range>& ranges) {
  if (slot.last - slot.first == 1 && parts[slot.first].isGroup) {
    const Group& group = scanned.groups[parts[slot.first].group];
    for (std::size_t r = group.first; r < group.last; ++r) {
      const WrittenRange& range = scanned.ranges[r];
      if (range.negative) {
        AddNegative(ranges, range.lo, range.hi, range.step);
      } else {
        AddWritten(ranges, range.lo, range.hi, range.step, range.pad);
      }
    }
    return true;
  }
  bool fits = true;
  std::string digits;
  auto visit = [&](std::string_view number) {
    std::uint64_t value = 0;
    if (!DigitsValue(number, value)) {
      fits = false;
      return;
    }
    const Key key = MakeKey(number.size(), value);
    ranges.push_back({key, key});
  };
  EachSlotNumber(scanned, parts, slot.first, slot.last, digits, visit);
  return fits;
}

std::uint64_t SlotWidth(const Scanned& scanned, const std::vector<Part>& parts, const Slot& slot) {
  std::uint64_t width = 0;
  for (std::size_t i = slot.first; i < slot.last; ++i) {
    // Widths add up because the parts stand side by side: "1[8-12]" gives 1 + 2 = 3.
    width += parts[i].isGroup ? scanned.groups[parts[i].group].widest : parts[i].text.size();
  }
  return width;
}

}  // namespace nodepart::nodesets::detail
