// SPDX-License-Identifier: MIT
#include "scanner.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "pattern.hpp"
#include "slots.hpp"

namespace nodepart::nodesets::detail {
namespace {

// One range, "N", "N-M" or "N-M/STEP", read in one pass: splitting at '/' and '-' first and
// checking and converting each part on its own read every byte six times.
Failure ParseRange(std::string_view text, std::size_t offset, WrittenRange& out) {
  if (text.empty()) return At(ErrEmptyRange, offset);
  const Digits first = ReadDigits(text, 0);
  if (first.end == 0) return At(ErrBadRange, offset);
  Digits last = first;
  std::size_t lastAt = 0;
  bool dash = false;
  std::size_t at = first.end;
  if (at < text.size() && text[at] == '-') {
    dash = true;
    lastAt = at + 1;
    last = ReadDigits(text, lastAt);
    if (last.end == lastAt) return At(ErrBadRange, offset);
    at = last.end;
  }
  std::uint64_t step = 1;
  if (at < text.size() && text[at] == '/') {
    const Digits stepDigits = ReadDigits(text, at + 1);
    if (stepDigits.end == at + 1 || stepDigits.end != text.size()) return At(ErrBadRange, offset);
    if (!dash) return At(ErrStepWithoutRange, offset);
    if (!stepDigits.fits) return At(ErrNumberTooLarge, offset + at + 1);
    if (stepDigits.value == 0) return At(ErrZeroStep, offset + at + 1);
    step = stepDigits.value;
    at = text.size();
  }
  if (at != text.size()) return At(ErrBadRange, offset);
  if (!first.fits) return At(ErrNumberTooLarge, offset);
  if (!last.fits) return At(ErrNumberTooLarge, offset + lastAt);
  const std::size_t firstWidth = first.end;
  const std::size_t lastWidth = dash ? last.end - lastAt : firstWidth;
  const bool padded = (firstWidth > 1 && text[0] == '0') || (lastWidth > 1 && text[lastAt] == '0');
  if (padded && firstWidth != lastWidth) return At(ErrPaddingMismatch, offset);
  if (first.value > last.value) return At(ErrReversedRange, offset);
  out = WrittenRange{first.value, last.value, step, padded ? firstWidth : 0};
  return std::nullopt;
}

Failure ParseGroup(std::string_view text, std::size_t offset, std::vector<WrittenRange>& ranges,
                   Group& out) {
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    WrittenRange range{};
    if (auto err = ParseRange(text.substr(at, comma - at), offset + at, range)) return err;
    ranges.push_back(range);
    out.count = SaturatingAdd(out.count, SaturatingAdd((range.hi - range.lo) / range.step, 1));
    out.widest = std::max(out.widest, range.Width(range.hi));
    if (comma == text.size()) return std::nullopt;
    at = comma + 1;
  }
}

}  // namespace

Failure ParseItem(Scanned& scanned, Item& item, std::uint64_t limit) {
  const std::string_view text = item.text;
  item.firstGroup = scanned.groups.size();
  std::size_t at = 0;
  bool afterGroup = false;
  while (at < text.size()) {
    const std::size_t open = std::min(text.find('[', at), text.size());
    if (open == at && afterGroup) return At(ErrAdjacentGroups, item.offset + open);
    if (open == text.size()) break;
    if (scanned.groups.size() - item.firstGroup == kMaxNumbers) {
      return At(ErrTooManyNumbers, item.offset);
    }
    const std::size_t close = text.find(']', open);  // balanced: checked by the caller
    Group group;
    group.first = scanned.ranges.size();
    if (auto err = ParseGroup(text.substr(open + 1, close - open - 1), item.offset + open + 1,
                              scanned.ranges, group)) {
      return err;
    }
    group.last = scanned.ranges.size();
    item.count = SaturatingMul(item.count, group.count);
    scanned.groups.push_back(group);
    at = close + 1;
    afterGroup = true;
  }
  item.lastGroup = scanned.groups.size();
  // Every number a name of the item holds must fit in 64 bits. A slot short enough cannot
  // overflow; a longer one is checked number by number. No number is wider than the text, and a
  // text shorter than 20 bytes holds fewer than kMaxNumbers numbers.
  if (text.size() < 20) return std::nullopt;
  if (item.Plain()) {
    const Failure failure = CheckNumbers(text);
    if (failure) return At(*failure->cause, item.offset + failure->offset);
    return std::nullopt;
  }
  std::vector<std::string> texts;
  std::vector<Slot> slots;
  std::vector<Part> parts;
  std::vector<Part> scratch;
  PartsOf(item, parts);
  Slots(parts, texts, slots, scratch);
  if (slots.size() > kMaxNumbers) return At(ErrTooManyNumbers, item.offset);
  if (item.count > limit) return At(ErrLimit, item.offset);
  for (const Slot& slot : slots) {
    if (SlotWidth(scanned, parts, slot) < 20) continue;
    std::vector<Range> numbers;
    if (!SlotNumbers(scanned, parts, slot, numbers)) {
      const char* const first = parts[slot.first].isGroup ? nullptr : parts[slot.first].text.data();
      const std::size_t where =
          first != nullptr ? static_cast<std::size_t>(first - text.data()) : 0;
      return At(ErrNumberTooLarge, item.offset + where);
    }
  }
  return std::nullopt;
}

Failure ScanItems(std::string_view expression, const ParseOptions& options, bool ordered,
                  Scanned& scanned) {
  return Scan(expression, options, ordered, scanned,
              [&scanned](const Scanned&, const Item& item) { scanned.items.push_back(item); });
}

}  // namespace nodepart::nodesets::detail
