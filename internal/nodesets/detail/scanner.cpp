// SPDX-License-Identifier: MIT
#include "scanner.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "pattern.hpp"
#include "slots.hpp"

namespace nodepart::nodesets::detail {
namespace {

// A group's ranges as they are counted: each range added to `ranges` and `group`. Inlined, as
// the one range's path was before the slow form had its own.
[[gnu::always_inline]] inline void AddRange(const WrittenRange& range,
                                            std::vector<WrittenRange>& ranges, Group& group) {
  ranges.push_back(range);
  group.count = SaturatingAdd(group.count, SaturatingAdd((range.hi - range.lo) / range.step, 1));
  group.widest = std::max(group.widest, range.Width(range.hi));
  group.negative = group.negative || range.negative;
}

// A number of a range read in the slow form: its digits, white space around them dropped.
struct SignedBound {
  std::string_view digits;
  std::size_t at;  // the offset of the digits in the range's text
  bool negative;
};

// The slow form of a range, as ClusterShell's RangeSet reads it: white space around the numbers,
// the step and the signs ("- 5", "1 - 2 / 2"), and negative numbers ("-5", "-8--4", "-3-2"). A
// negative range is never zero-padded, and only the start's padding counts, as in nodeset
// ("-10-05" is -10 to 5). Where nodeset takes a part before a sign for nothing ("1-2-3" as
// -2-3), it is refused here. A range across 0 gives two written ranges, the negative one first.
Failure ParseSpacedRange(std::string_view text, std::size_t offset,
                         std::vector<WrittenRange>& ranges, Group& group) {
  const auto [first, end] = TrimSpace(text, 0, text.size());
  if (first == end) return At(ErrEmptyRange, offset);
  const std::size_t at = offset + first;
  const std::string_view range = text.substr(0, end);
  const std::size_t slash = std::min(range.find('/', first), range.size());
  // The step is read by Python's int(), not stripped first, and int() takes every white space
  // but U+001C to U+001F: before the step, and before the '/' of a range without a dash.
  const auto intRefuses = [](std::string_view space) {
    return std::any_of(space.begin(), space.end(),
                       [](char c) { return c >= '\x1c' && c <= '\x1f'; });
  };
  std::uint64_t step = 1;
  if (slash != range.size()) {
    const auto [from, to] = TrimSpace(range, slash + 1, range.size());
    if (intRefuses(range.substr(slash + 1, from - slash - 1))) return At(ErrBadRange, at);
    const Digits digits = ReadDigits(range.substr(0, to), from);
    if (from == to || digits.end != to) return At(ErrBadRange, at);
    if (!digits.fits) return At(ErrNumberTooLarge, offset + from);
    if (digits.value == 0) return At(ErrZeroStep, offset + from);
    step = digits.value;
  }
  // The parts between the dashes, white space trimmed.
  std::array<Trimmed, 4> parts{};
  std::size_t count = 0;
  for (std::size_t from = first;;) {
    const std::size_t dash = std::min(range.find('-', from), slash);
    if (count == parts.size()) return At(ErrBadRange, at);
    parts[count++] = TrimSpace(range, from, dash);
    if (dash == slash) break;
    from = dash + 1;
  }
  const auto empty = [&parts](std::size_t i) { return parts[i].first == parts[i].end; };
  const auto bound = [&](std::size_t i, bool negative) {
    return SignedBound{range.substr(parts[i].first, parts[i].end - parts[i].first), parts[i].first,
                       negative};
  };
  SignedBound lo{};
  SignedBound hi{};
  if (count == 1) {
    if (step != 1) return At(ErrStepWithoutRange, at);
    if (intRefuses(range.substr(parts[0].end, slash - parts[0].end))) return At(ErrBadRange, at);
    lo = hi = bound(0, false);
  } else if (count == 2 && empty(0)) {  // "-5"
    lo = hi = bound(1, true);
  } else if (count == 2) {
    lo = bound(0, false);
    hi = bound(1, false);
  } else if (count == 3 && empty(0)) {  // "-3-2"
    lo = bound(1, true);
    hi = bound(2, false);
  } else if (count == 4 && empty(0) && empty(2)) {  // "-8--4"
    lo = bound(1, true);
    hi = bound(3, true);
  } else {
    return At(ErrBadRange, at);
  }
  std::uint64_t loValue = 0;
  std::uint64_t hiValue = 0;
  for (auto [b, value] : {std::pair{&lo, &loValue}, std::pair{&hi, &hiValue}}) {
    const Digits digits = ReadDigits(b->digits, 0);
    if (b->digits.empty() || digits.end != b->digits.size()) return At(ErrBadRange, at);
    if (!digits.fits) return At(ErrNumberTooLarge, offset + b->at);
    *value = digits.value;
  }
  // Padding as RangeSet._parse finds it: the start's, and the end's unless it is 0.
  const bool loPadded = lo.digits.size() > 1 && lo.digits[0] == '0';
  const bool hiPadded = hi.digits.size() > 1 && hi.digits[0] == '0' && hiValue != 0;
  if ((loPadded || hiPadded) && lo.digits.size() != hi.digits.size()) {
    return At(ErrPaddingMismatch, at);
  }
  if (loPadded && lo.negative) return At(ErrNegativePadding, at);
  const bool loNegative = lo.negative && loValue != 0;  // "-0" is 0
  const bool hiNegative = hi.negative && hiValue != 0;
  const bool reversed = loNegative ? hiNegative && loValue < hiValue
                                   : hiNegative || (!hi.negative && loValue > hiValue);
  if (reversed) return At(ErrReversedRange, at);
  if (!loNegative) {
    const std::uint64_t from = lo.negative ? 0 : loValue;
    AddRange(WrittenRange{from, hiValue, step, loPadded ? lo.digits.size() : 0}, ranges, group);
    return std::nullopt;
  }
  // -loValue, -loValue + step, ... up to -1 (or -hiValue), as magnitudes; then from 0.
  const std::uint64_t top = hiNegative ? hiValue : 1;
  const std::uint64_t last = loValue - (loValue - top) / step * step;
  AddRange(WrittenRange{last, loValue, step, 0, true}, ranges, group);
  if (hiNegative) return std::nullopt;
  const std::uint64_t zeroOn = (step - loValue % step) % step;
  if (zeroOn <= hiValue) AddRange(WrittenRange{zeroOn, hiValue, step, 0}, ranges, group);
  return std::nullopt;
}

// One range, "N", "N-M" or "N-M/STEP", read in one pass: splitting at '/' and '-' first and
// checking and converting each part on its own read every byte six times. What this form does
// not read (white space, signs) is read again by ParseSpacedRange, which refuses what is bad.
Failure ParseRange(std::string_view text, std::size_t offset, std::vector<WrittenRange>& ranges,
                   Group& group) {
  if (text.empty()) return At(ErrEmptyRange, offset);
  const Digits first = ReadDigits(text, 0);
  if (first.end == 0) return ParseSpacedRange(text, offset, ranges, group);
  Digits last = first;
  std::size_t lastAt = 0;
  bool dash = false;
  std::size_t at = first.end;
  if (at < text.size() && text[at] == '-') {
    dash = true;
    lastAt = at + 1;
    last = ReadDigits(text, lastAt);
    if (last.end == lastAt) return ParseSpacedRange(text, offset, ranges, group);
    at = last.end;
  }
  std::uint64_t step = 1;
  if (at < text.size() && text[at] == '/') {
    const Digits stepDigits = ReadDigits(text, at + 1);
    if (stepDigits.end == at + 1 || stepDigits.end != text.size()) {
      return ParseSpacedRange(text, offset, ranges, group);
    }
    if (!dash && !(stepDigits.fits && stepDigits.value == 1)) {
      return At(ErrStepWithoutRange, offset);
    }
    if (!stepDigits.fits) return At(ErrNumberTooLarge, offset + at + 1);
    if (stepDigits.value == 0) return At(ErrZeroStep, offset + at + 1);
    step = stepDigits.value;
    at = text.size();
  }
  if (at != text.size()) return ParseSpacedRange(text, offset, ranges, group);
  if (!first.fits) return At(ErrNumberTooLarge, offset);
  if (!last.fits) return At(ErrNumberTooLarge, offset + lastAt);
  const std::size_t firstWidth = first.end;
  const std::size_t lastWidth = dash ? last.end - lastAt : firstWidth;
  // An end of 0 written "00" is not padding, as in RangeSet._parse (and ParseSpacedRange).
  const bool padded = (firstWidth > 1 && text[0] == '0') ||
                      (lastWidth > 1 && text[lastAt] == '0' && last.value != 0);
  if (padded && firstWidth != lastWidth) return At(ErrPaddingMismatch, offset);
  if (first.value > last.value) return At(ErrReversedRange, offset);
  AddRange(WrittenRange{first.value, last.value, step, padded ? firstWidth : 0}, ranges, group);
  return std::nullopt;
}

Failure ParseGroup(std::string_view text, std::size_t offset, std::vector<WrittenRange>& ranges,
                   Group& out) {
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    if (auto err = ParseRange(text.substr(at, comma - at), offset + at, ranges, out)) return err;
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
    // A negative number is a number of its own: digits beside it would make it another ("1-5"
    // or "-51"), which nodeset reads as neither.
    if (group.negative && ((open > 0 && IsDigit(text[open - 1])) ||
                           (close + 1 < text.size() && IsDigit(text[close + 1])))) {
      return At(ErrNegativeBesideDigits, item.offset + open);
    }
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
