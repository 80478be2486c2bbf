// SPDX-License-Identifier: MIT
#include "expression.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "pattern.hpp"
#include "ranges.hpp"
#include "space.hpp"

namespace nodepart::nodesets {

errors::Error ParseError::ToError() const {
  std::string text(cause->text());
  text.append(" at offset ").append(std::to_string(offset));
  return errors::Error(std::move(text));
}

namespace {

using detail::Key;
using detail::RangeSet;

using Failure = std::optional<ParseError>;

ParseError At(const errors::Sentinel& cause, std::size_t offset) { return {&cause, offset}; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct WrittenRange {
  std::uint64_t lo;
  std::uint64_t hi;
  std::uint64_t step;
  std::uint64_t pad;  // 0: not zero-padded

  [[nodiscard]] std::uint64_t Width(std::uint64_t value) const {
    return pad != 0 ? pad : detail::DigitCount(value);
  }
};

struct Group {
  std::size_t first = 0;  // its ranges: Scanned::ranges[first, last)
  std::size_t last = 0;
  std::uint64_t count = 0;
  std::uint64_t widest = 0;  // the most digits a number of the group has
};

// One item: its text (white space trimmed) and its groups, Scanned::groups[firstGroup,
// lastGroup), one per bracket of the text in order. An item without groups is a plain name.
struct Item {
  std::string_view text;
  std::size_t offset = 0;
  char op = ',';
  std::size_t firstGroup = 0;
  std::size_t lastGroup = 0;
  std::uint64_t count = 1;

  [[nodiscard]] bool Plain() const noexcept { return firstGroup == lastGroup; }
};

// A checked expression. Items are small and groups and ranges sit in flat lists shared by all
// items, so that a list of single names costs no allocation per name: with a vector of parts
// and one of groups per item, 10^5 names cost 2,208 instructions a name to fold (callgrind,
// BM_Fold/contiguous/100000/nodepart_text), of which Scan and the allocator were a third.
struct Scanned {
  std::vector<Item> items;
  std::vector<Group> groups;
  std::vector<WrittenRange> ranges;

  void clear() noexcept {
    items.clear();
    groups.clear();
    ranges.clear();
  }
};

// One part of an item: literal text (digits included) or a bracket group.
struct Part {
  std::string_view text;  // the literal, or empty for a group
  std::size_t group = 0;  // index into Scanned::groups when isGroup
  bool isGroup = false;
};

// The parts of an item that has groups, in order.
void PartsOf(const Item& item, std::vector<Part>& parts) {
  parts.clear();
  std::size_t group = item.firstGroup;
  std::size_t at = 0;
  const std::string_view text = item.text;
  while (at < text.size()) {
    const std::size_t open = std::min(text.find('[', at), text.size());
    if (open > at) parts.push_back(Part{text.substr(at, open - at), 0, false});
    if (open == text.size()) break;
    parts.push_back(Part{{}, group++, true});
    at = text.find(']', open) + 1;
  }
}

// A run of decimal digits read in one pass: where it ends, and its value when it fits 64 bits.
struct Digits {
  std::size_t end;
  std::uint64_t value;
  bool fits;
};

// A run of fewer than 20 digits always fits; only a longer one is converted again with the
// overflow check (which, a digit, cost 7 of the 17 instructions of the loop: callgrind,
// BM_Expand/gaps/100000/nodepart).
inline Digits ReadDigits(std::string_view text, std::size_t at) noexcept {
  const std::size_t start = at;
  std::uint64_t value = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
  }
  bool fits = true;
  if (at - start >= 20) fits = detail::DigitsValue(text.substr(start, at - start), value);
  return {at, value, fits};
}

// One range, "N", "N-M" or "N-M/STEP", read in one pass: splitting at '/' and '-' first and
// checking and converting each part on its own read every byte six times; a group of 50,000
// ranges cost 1,023 instructions a name to parse and expand that way (callgrind,
// BM_Expand/gaps/100000/nodepart), two fifths of it in Scan.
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
    out.count = detail::SaturatingAdd(out.count,
                                      detail::SaturatingAdd((range.hi - range.lo) / range.step, 1));
    out.widest = std::max(out.widest, range.Width(range.hi));
    if (comma == text.size()) return std::nullopt;
    at = comma + 1;
  }
}

// The runs of digits a name of the item is split at, each as the parts it is made of: a run of
// literal digits, a group, or several of them side by side ("1[0-2]" makes 10, 11, 12).
struct Slot {
  std::size_t first;  // index of the first part of the slot
  std::size_t last;   // one past the last
};

// Splits the item's parts at its numbers: the texts between them, and the slots. `parts` comes
// in as PartsOf gives it and is cut so that each literal part is all digits or none.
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
      std::size_t end = detail::DigitRunEnd(part.text, at);
      if (end == at) {
        while (end < part.text.size() && !IsDigit(part.text[end])) ++end;
      }
      scratch.push_back(Part{part.text.substr(at, end - at), 0, false});
      at = end;
    }
  }
  parts.swap(scratch);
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

// Calls visit(digits) with each number of the slot made of several parts, in order.
template <typename Visit>
void EachSlotNumber(const Scanned& scanned, const std::vector<Part>& parts, std::size_t part,
                    std::size_t last, std::string& digits, Visit& visit) {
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
        detail::WriteDigits(digits.data() + base, width, value);
        EachSlotNumber(scanned, parts, part + 1, last, digits, visit);
        digits.resize(base);
        if (range.hi - value < range.step) break;
        value += range.step;
      }
    }
  }
  digits.resize(base);
}

// Appends the numbers of one slot to `ranges` (unsorted); false when one is past 64 bits.
bool SlotNumbers(const Scanned& scanned, const std::vector<Part>& parts, const Slot& slot,
                 std::vector<detail::Range>& ranges) {
  if (slot.last - slot.first == 1 && parts[slot.first].isGroup) {
    const Group& group = scanned.groups[parts[slot.first].group];
    for (std::size_t r = group.first; r < group.last; ++r) {
      const WrittenRange& range = scanned.ranges[r];
      detail::AddWritten(ranges, range.lo, range.hi, range.step, range.pad);
    }
    return true;
  }
  bool fits = true;
  std::string digits;
  auto visit = [&](std::string_view number) {
    std::uint64_t value = 0;
    if (!detail::DigitsValue(number, value)) {
      fits = false;
      return;
    }
    const Key key = detail::MakeKey(number.size(), value);
    ranges.push_back({key, key});
  };
  EachSlotNumber(scanned, parts, slot.first, slot.last, digits, visit);
  return fits;
}

// The most digits a number of the slot can have.
std::uint64_t SlotWidth(const Scanned& scanned, const std::vector<Part>& parts, const Slot& slot) {
  std::uint64_t width = 0;
  for (std::size_t i = slot.first; i < slot.last; ++i) {
    width += parts[i].isGroup ? scanned.groups[parts[i].group].widest : parts[i].text.size();
  }
  return width;
}

// Reads the groups of `item` (its text and offset set, white space trimmed) into `scanned`. An
// item whose names pass `limit` is refused before its numbers are checked against 64 bits, which
// visits them one by one.
Failure ParseItem(Scanned& scanned, Item& item, std::uint64_t limit) {
  const std::string_view text = item.text;
  item.firstGroup = scanned.groups.size();
  std::size_t at = 0;
  bool afterGroup = false;
  while (at < text.size()) {
    const std::size_t open = std::min(text.find('[', at), text.size());
    if (open == at && afterGroup) return At(ErrAdjacentGroups, item.offset + open);
    if (open == text.size()) break;
    if (scanned.groups.size() - item.firstGroup == kMostNumbers) {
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
    item.count = detail::SaturatingMul(item.count, group.count);
    scanned.groups.push_back(group);
    at = close + 1;
    afterGroup = true;
  }
  item.lastGroup = scanned.groups.size();
  // Every number a name of the item holds must fit in 64 bits. A slot short enough cannot
  // overflow; a longer one is checked number by number. No number is wider than the text, and a
  // text shorter than 20 bytes holds fewer than kMostNumbers numbers.
  if (text.size() < 20) return std::nullopt;
  if (item.Plain()) {
    std::size_t numbers = 0;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t end = detail::DigitRunEnd(text, i);
      if (end == i) {
        ++i;
        continue;
      }
      if (++numbers > kMostNumbers) return At(ErrTooManyNumbers, item.offset);
      if (!ReadDigits(text, i).fits) return At(ErrNumberTooLarge, item.offset + i);
      i = end;
    }
    return std::nullopt;
  }
  std::vector<std::string> texts;
  std::vector<Slot> slots;
  std::vector<Part> parts;
  std::vector<Part> scratch;
  PartsOf(item, parts);
  Slots(parts, texts, slots, scratch);
  if (slots.size() > kMostNumbers) return At(ErrTooManyNumbers, item.offset);
  if (item.count > limit) return At(ErrLimit, item.offset);
  for (const Slot& slot : slots) {
    if (SlotWidth(scanned, parts, slot) < 20) continue;
    std::vector<detail::Range> numbers;
    if (!SlotNumbers(scanned, parts, slot, numbers)) {
      const char* const first = parts[slot.first].isGroup ? nullptr : parts[slot.first].text.data();
      const std::size_t where =
          first != nullptr ? static_cast<std::size_t>(first - text.data()) : 0;
      return At(ErrNumberTooLarge, item.offset + where);
    }
  }
  return std::nullopt;
}

// The bytes that end a run of plain text: brackets, operators and the reserved bytes.
constexpr auto kSpecial = [] {
  std::array<bool, 256> special{};
  for (const char c : {'[', ']', ',', '!', '&', '^', '@', '*', '?'}) {
    special[static_cast<unsigned char>(c)] = true;
  }
  return special;
}();

bool IsReserved(char c) { return c == '@' || c == '*' || c == '?'; }

// Checks the whole expression and splits it into items, each with its operator, passed to
// consume(scanned, item) as each is read and checked; `scanned` (which comes in empty) holds the
// groups of the items. Once an item has failed, or would pass the limit, no more are passed,
// and the error is returned at the end: a caller that builds as items come throws it away.
//
// Items are passed as they come rather than stored: a list of 10^6 names, stored as items,
// took 223 ms to fold (BM_Fold/contiguous/1000000/nodepart_text), half of it in moving the
// 56 MB of items through memory.
//
// One pass: the brackets are checked as they come, and a bad bracket anywhere is the error even
// after a bad item (the first bad item is kept, and only the brackets are checked past it). Runs
// of plain text are skipped by a table lookup a byte. Checking the brackets in a pass of their
// own and then splitting at operators byte by byte cost 512 instructions a name of
// "nid0000001,nid0000002,..." (callgrind, BM_Fold/contiguous/100000/nodepart_text).
template <typename Consume>
Failure Scan(std::string_view expression, const ParseOptions& options, bool ordered,
             Scanned& scanned, Consume&& consume) {
  if (IsAllSpace(expression)) return std::nullopt;
  const std::size_t size = expression.size();
  Failure failure;  // the first bad item
  std::uint64_t total = 0;
  std::size_t start = 0;
  std::size_t open = std::string_view::npos;
  bool brackets = false;  // whether the current item has any
  char op = ',';
  for (std::size_t i = 0;; ++i) {
    while (i < size && !kSpecial[static_cast<unsigned char>(expression[i])]) ++i;
    const char c = i < size ? expression[i] : '\0';
    if (c == '[') {
      if (open != std::string_view::npos) return At(ErrNestedBracket, i);
      open = i;
      brackets = true;
      continue;
    }
    if (c == ']') {
      if (open == std::string_view::npos) return At(ErrUnbalancedClose, i);
      open = std::string_view::npos;
      continue;
    }
    if (i == size && open != std::string_view::npos) return At(ErrUnbalancedOpen, open);
    if (i < size && open != std::string_view::npos) continue;  // an operator inside a group
    if (i < size && IsReserved(c)) {
      if (!failure) failure = At(ErrReservedCharacter, i);
      continue;
    }
    if (!failure) {
      const auto [first, end] = TrimSpace(expression, start, i);
      if (first == end) {
        failure = At(ErrEmptyItem, first);
      } else if (ordered && op != ',') {
        failure = At(ErrOperatorInExpansion, start - 1);
      } else {
        Item item;
        item.op = op;
        item.offset = first;
        item.text = expression.substr(first, end - first);
        item.firstGroup = item.lastGroup = scanned.groups.size();
        // A short item without brackets is a plain name that fits: nothing to read.
        if (brackets || item.text.size() >= 20) {
          failure = ParseItem(scanned, item, options.limit - total);
        }
        if (!failure) {
          total = detail::SaturatingAdd(total, item.count);
          if (total > options.limit) {
            failure = At(ErrLimit, first);
          } else {
            consume(static_cast<const Scanned&>(scanned), item);
          }
        }
      }
    }
    if (i == size) return failure;
    op = c;
    start = i + 1;
    brackets = false;
  }
}

// Scan, keeping the items in scanned.items.
Failure ScanItems(std::string_view expression, const ParseOptions& options, bool ordered,
                  Scanned& scanned) {
  return Scan(expression, options, ordered, scanned,
              [&scanned](const Scanned&, const Item& item) { scanned.items.push_back(item); });
}

// The order of d-tuples of keys laid out one after the other.
struct TupleLess {
  const Key* keys;
  std::size_t depth;
  bool operator()(std::size_t a, std::size_t b) const {
    return std::lexicographical_compare(keys + a * depth, keys + (a + 1) * depth, keys + b * depth,
                                        keys + (b + 1) * depth);
  }
};

std::uint64_t Hash(const detail::Tree& tree) {
  std::uint64_t h = 1469598103934665603ULL;
  const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
  for (const detail::Entry& entry : tree.entries) {
    for (const detail::Range& r : entry.keys) {
      mix(static_cast<std::uint64_t>(r.lo));
      mix(static_cast<std::uint64_t>(r.lo >> 64));
      mix(static_cast<std::uint64_t>(r.hi));
    }
    mix(Hash(entry.sub));
  }
  return h;
}

// The canonical tree of the tuples order[b, e), sorted, from number `dim` on: a run of equal
// keys at `dim` is one key, its sub tree built from the run; keys whose sub trees are equal share
// one entry. Built in one pass over the sorted tuples; merging a product tree per name pairwise
// cost 12,368 instructions a name for rack[1-1000]-n[001-100] given name by name (callgrind,
// BM_Fold/2d/100000/nodepart_text).
detail::Tree TupleTree(const Key* keys, std::size_t depth, const std::vector<std::size_t>& order,
                       std::size_t b, std::size_t e, std::size_t dim) {
  detail::Tree out;
  if (dim + 1 == depth) {
    RangeSet set;
    for (std::size_t i = b; i < e; ++i) {
      const Key key = keys[order[i] * depth + dim];
      detail::AppendRange(set, key, key);
    }
    out.entries.push_back(detail::Entry{std::move(set), {}});
    return out;
  }
  std::unordered_multimap<std::uint64_t, std::size_t> bySub;
  std::size_t last = SIZE_MAX;
  for (std::size_t i = b; i < e;) {
    const Key key = keys[order[i] * depth + dim];
    std::size_t j = i + 1;
    while (j < e && keys[order[j] * depth + dim] == key) ++j;
    detail::Tree sub = TupleTree(keys, depth, order, i, j, dim + 1);
    std::size_t at = SIZE_MAX;
    if (last != SIZE_MAX && out.entries[last].sub == sub) {
      at = last;
    } else {
      const std::uint64_t h = Hash(sub);
      for (auto [it, stop] = bySub.equal_range(h); it != stop; ++it) {
        if (out.entries[it->second].sub == sub) at = it->second;
      }
      if (at == SIZE_MAX) {
        at = out.entries.size();
        out.entries.push_back(detail::Entry{{}, std::move(sub)});
        bySub.emplace(h, at);
      }
    }
    detail::AppendRange(out.entries[at].keys, key, key);
    last = at;
    i = j;
  }
  return out;
}

// The ranges a tree is made of.
std::size_t Size(const detail::Tree& tree) {
  std::size_t size = 0;
  for (const detail::Entry& entry : tree.entries) size += entry.keys.size() + Size(entry.sub);
  return size;
}

// The ranges and names without numbers the patterns are made of.
std::size_t Size(const std::vector<detail::Pattern>& patterns) {
  std::size_t size = 0;
  for (const detail::Pattern& pattern : patterns) size += 1 + Size(pattern.names);
  return size;
}

// Gathers the names of items joined by unions, per pattern. A plain name is split into its
// pattern key and numbers with no allocation, and its numbers appended to a flat list of its
// pattern; at the end each list is sorted once (when not sorted already) and coalesced into
// ranges in one pass. Items with groups add their ranges (one number) or product trees (several),
// merged at the end with the names.
class Gatherer {
 public:
  void Add(const Scanned& scanned, const Item& item) {
    if (item.Plain()) {
      AddName(item.text);
      return;
    }
    PartsOf(item, parts_);
    Slots(parts_, texts_, slots_, scratch_);
    key_ = detail::PatternKey(texts_);
    Pending& pending = Find(texts_);
    if (slots_.size() == 1) {
      // Fits: checked when the item was read.
      static_cast<void>(SlotNumbers(scanned, parts_, slots_[0], pending.ranges));
      Compact(pending);
    } else if (slots_.size() > 1 && item.count == 1) {
      // One name ("r[3]-n[7]"): its numbers join those of the plain names. A product tree for
      // each, merged pairwise at the end, cost 85 s for 10^6 such names (2.9 s written plain).
      for (const Slot& slot : slots_) {
        std::vector<detail::Range> number;
        static_cast<void>(SlotNumbers(scanned, parts_, slot, number));
        pending.singles.push_back(number.front().lo);
      }
    } else if (slots_.size() > 1) {
      std::vector<RangeSet> dims(slots_.size());
      for (std::size_t s = 0; s < slots_.size(); ++s) {
        std::vector<detail::Range> ranges;
        static_cast<void>(SlotNumbers(scanned, parts_, slots_[s], ranges));
        dims[s] = detail::Normalize(std::move(ranges));
      }
      pending.trees.push_back(detail::Product(std::move(dims)));
      pending.treeRanges += Size(pending.trees.back());
      if (pending.treeRanges >= pending.treesAt) MergeTrees(pending);
    }
  }

  // Adds one name whose numbers all fit in 64 bits. Names come in runs of one pattern, so the
  // name is first matched against the texts of the last one, which neither builds its key nor
  // looks it up: building and looking up the key of each name cost 318 instructions a name of
  // "nid0000001,..." (callgrind, BM_Fold/contiguous/100000/nodepart_text).
  void AddName(std::string_view name) {
    numbers_.clear();
    if (last_ == SIZE_MAX || !Matches(name, pending_[last_].pattern.texts)) {
      std::vector<std::string> texts;
      static_cast<void>(detail::SplitName(name, texts, numbers_));
      key_ = detail::PatternKey(texts);
      static_cast<void>(Find(texts));
    }
    std::vector<Key>& singles = pending_[last_].singles;
    if (numbers_.size() == 1) {
      singles.push_back(numbers_[0]);
    } else {
      singles.insert(singles.end(), numbers_.begin(), numbers_.end());
    }
  }

  [[nodiscard]] bool empty() const noexcept { return pending_.empty(); }

  // The gathered names as a set; the gatherer is empty again.
  NodeSet Take() {
    std::vector<detail::Pattern> patterns;
    patterns.reserve(pending_.size());
    for (Pending& pending : pending_) {
      detail::Pattern& pattern = pending.pattern;
      const std::size_t depth = pattern.Depth();
      if (depth == 1) {
        std::vector<RangeSet> dims;  // not a braced list, whose elements would be copied
        dims.push_back(OneNumber(pending));
        pattern.names = detail::Product(std::move(dims));
      } else if (depth > 1) {
        if (!pending.singles.empty()) pending.trees.push_back(SeveralNumbers(pending, depth));
        pattern.names = detail::UnionAll(std::move(pending.trees), depth);
      }
      patterns.push_back(std::move(pattern));
    }
    pending_.clear();
    index_.clear();
    last_ = SIZE_MAX;
    std::sort(patterns.begin(), patterns.end(),
              [](const detail::Pattern& x, const detail::Pattern& y) { return x.key < y.key; });
    NodeSet set;
    detail::Access::Patterns(set) = std::move(patterns);
    return set;
  }

 private:
  struct Pending {
    detail::Pattern pattern;
    std::vector<Key> singles;           // the numbers of the plain names, `depth` per name
    std::vector<detail::Range> ranges;  // one number
    std::vector<detail::Tree> trees;    // several numbers
    std::size_t compactAt = kCompactFrom;
    std::size_t merged = 0;      // ranges[0, merged) are merged already
    std::size_t treeRanges = 0;  // the ranges of `trees`
    std::size_t treesAt = kCompactFrom;
  };

  // Merges the pending ranges once they have doubled since they were last merged, so that
  // ranges that overlap or touch across items cost memory once, not once per item, for a time
  // that stays n log n: 8 items "n[1-19999997/2]", "n[2-19999998/2]", ... (10^7 ranges each)
  // held 80 million ranges, 2.5 GB, until the end.
  static constexpr std::size_t kCompactFrom = std::size_t{1} << 16;

  static void Compact(Pending& pending) {
    if (pending.ranges.size() >= pending.compactAt) Merge(pending);
  }

  // The pending ranges of one number, sorted and merged: what came since the last merge is
  // mostly in order (a stepped range is written so), and two sorted runs merge in one pass,
  // where sorting the whole took 3.5 of the 4.7 s of -c 'n[1-19999997/2]' 'n[2-19999998/2]'.
  static void Merge(Pending& pending) {
    std::vector<detail::Range>& ranges = pending.ranges;
    const auto byLo = [](const detail::Range& x, const detail::Range& y) { return x.lo < y.lo; };
    const auto mid = ranges.begin() + static_cast<std::ptrdiff_t>(pending.merged);
    if (std::is_sorted(mid, ranges.end(), byLo)) {
      std::inplace_merge(ranges.begin(), mid, ranges.end(), byLo);
    }
    ranges = detail::Normalize(std::move(ranges));
    pending.merged = ranges.size();
    pending.compactAt = std::max(kCompactFrom, 2 * ranges.size());
  }

  // The same for the trees of several numbers, once their ranges have doubled: the 11 items
  // "p1-[1-19999997/2]", "p1-[2-19999998/2]", "p2-[1-19999997/2]", ... held 3.1 GB of trees
  // until the end (938 MB merged so).
  static void MergeTrees(Pending& pending) {
    detail::Tree merged = detail::UnionAll(std::move(pending.trees), pending.pattern.Depth());
    pending.trees.clear();
    pending.treeRanges = Size(merged);
    pending.treesAt = std::max(kCompactFrom, 2 * pending.treeRanges);
    pending.trees.push_back(std::move(merged));
  }

  // The pending names of the pattern key_ (whose texts are `texts`), made when new.
  Pending& Find(const std::vector<std::string>& texts) {
    auto [it, fresh] = index_.try_emplace(key_, pending_.size());
    if (fresh) {
      pending_.push_back(
          Pending{detail::Pattern{key_, texts, {}}, {}, {}, {}, kCompactFrom, 0, 0, kCompactFrom});
    }
    last_ = it->second;
    return pending_[it->second];
  }

  // Whether `name` is of the pattern with these texts; its numbers, when it is, in numbers_.
  bool Matches(std::string_view name, const std::vector<std::string>& texts) {
    std::size_t at = 0;
    for (std::size_t d = 0;; ++d) {
      const std::string& text = texts[d];
      if (name.size() - at < text.size() || name.compare(at, text.size(), text) != 0) return false;
      at += text.size();
      if (d + 1 == texts.size()) return at == name.size();
      if (at == name.size() || !IsDigit(name[at])) return false;
      const Digits digits = ReadDigits(name, at);
      numbers_.push_back(detail::MakeKey(digits.end - at, digits.value));
      at = digits.end;
    }
  }

  static RangeSet OneNumber(Pending& pending) {
    std::vector<Key>& keys = pending.singles;
    if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
    RangeSet set;
    if (!keys.empty()) {
      // Coalesced inline: AppendRange a name cost 41 instructions of the 652 a name of
      // BM_Fold/contiguous/100000/nodepart_text (callgrind).
      detail::Range run{keys[0], keys[0]};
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
    return set.empty() ? written : detail::Combine(set, written, detail::Op::kUnion);
  }

  static detail::Tree SeveralNumbers(Pending& pending, std::size_t depth) {
    const std::size_t count = pending.singles.size() / depth;
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    const TupleLess less{pending.singles.data(), depth};
    if (!std::is_sorted(order.begin(), order.end(), less)) {
      std::sort(order.begin(), order.end(), less);
    }
    detail::Tree tree = TupleTree(pending.singles.data(), depth, order, 0, count, 0);
    pending.singles = {};
    return tree;
  }

  std::unordered_map<std::string, std::size_t> index_;
  std::vector<Pending> pending_;
  std::size_t last_ = SIZE_MAX;  // the pattern of the last name added
  std::vector<std::string> texts_;
  std::vector<Slot> slots_;
  std::vector<Part> parts_;
  std::vector<Part> scratch_;
  std::vector<Key> numbers_;
  std::string key_;
};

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
    if (last && range.step == 1) {
      // The innermost group: count up in place, one width at a time.
      std::uint64_t lo = range.lo;
      while (true) {
        const std::uint64_t width = range.Width(lo);
        const std::uint64_t top = range.pad != 0 || width >= 20
                                      ? range.hi
                                      : std::min(range.hi, detail::PowerOfTen(width) - 1);
        name.resize(base + width);
        for (std::size_t p = part + 1; p < parts.size(); ++p) name.append(parts[p].text);
        detail::EmitRange(name, base, width, lo, top, emit);
        name.resize(base);
        if (top == range.hi) break;
        lo = top + 1;
      }
      continue;
    }
    for (std::uint64_t value = range.lo;;) {
      const std::uint64_t width = range.Width(value);
      name.resize(base + width);
      detail::WriteDigits(name.data() + base, width, value);
      EmitItem(scanned, parts, part + 1, name, emit);
      name.resize(base);
      if (range.hi - value < range.step) break;
      value += range.step;
    }
  }
}

template <typename Emit>
Failure EmitExpression(std::string_view expression, const ParseOptions& options, Emit& emit) {
  Scanned scanned;
  if (auto err = ScanItems(expression, options, true, scanned)) return err;
  std::string name;
  std::vector<Part> parts;
  for (const Item& item : scanned.items) {
    if (item.Plain()) {
      emit(item.text);
      continue;
    }
    PartsOf(item, parts);
    name.clear();
    EmitItem(scanned, parts, 0, name, emit);
  }
  return std::nullopt;
}

// Reads the items of an expression as a set, as they come, applied from left to right. A run of
// items under one operator is gathered and applied at once where that gives the same set:
// R,a,b is R | (a | b), R!a!b is R - (a | b), R^a^b is R ^ (a ^ b); intersections apply one by
// one, each no larger than the one before. Applying the items one by one copied the whole set
// each time: "n1^n3^...", 3x10^4 items, took 48 s.
class Applier {
 public:
  void Add(const Scanned& scanned, const Item& item) {
    if (pending_ && item.op != op_) Flush();
    op_ = item.op;
    pending_ = true;
    batch_.Add(scanned, item);
    if (op_ == '^') xors_.push_back(batch_.Take());
    if (op_ == '&') Flush();
  }

  NodeSet Take() {
    if (pending_) Flush();
    return std::move(result_);
  }

 private:
  // Applies the gathered run; a union into an empty result is moved, not merged.
  void Flush() {
    pending_ = false;
    switch (op_) {
      case ',':
        if (result_.empty()) {
          result_ = batch_.Take();
        } else {
          result_.Update(batch_.Take());
        }
        break;
      case '!':
        result_.DifferenceUpdate(batch_.Take());
        break;
      case '&':
        result_.IntersectionUpdate(batch_.Take());
        break;
      default:
        result_.SymmetricDifferenceUpdate(NodeSet::SymmetricDifferenceOf(std::move(xors_)));
        xors_.clear();
        break;
    }
  }

  NodeSet result_;
  Gatherer batch_;
  std::vector<NodeSet> xors_;  // the operands of a run of '^', each a set of its own
  char op_ = ',';
  bool pending_ = false;  // whether items of a run under op_ wait in batch_ or xors_
};

std::optional<errors::Error> ToError(const Failure& failure) {
  if (!failure) return std::nullopt;
  return failure->ToError();
}

}  // namespace

std::optional<errors::Error> Parse(std::string_view expression, NodeSet& out,
                                   const ParseOptions& options) {
  Scanned scanned;
  Applier applier;
  const auto add = [&applier](const Scanned& s, const Item& item) { applier.Add(s, item); };
  if (auto err = Scan(expression, options, false, scanned, add)) return err->ToError();
  out = applier.Take();
  return std::nullopt;
}

std::optional<errors::Error> CountNames(std::string_view expression, std::uint64_t& out,
                                        const ParseOptions& options) {
  Scanned scanned;
  std::uint64_t count = 0;
  const auto add = [&count](const Scanned&, const Item& item) {
    count = detail::SaturatingAdd(count, item.count);
  };
  if (auto err = Scan(expression, options, true, scanned, add)) return err->ToError();
  out = count;
  return std::nullopt;
}

std::optional<errors::Error> Expand(std::string_view expression, std::vector<std::string>& out,
                                    const ParseOptions& options) {
  std::uint64_t count = 0;
  if (auto err = CountNames(expression, count, options)) return err;
  out.reserve(out.size() + static_cast<std::size_t>(count));
  auto emit = [&out](std::string_view name) { out.emplace_back(name); };
  return ToError(EmitExpression(expression, options, emit));
}

std::optional<errors::Error> AppendExpansion(std::string_view expression, std::string& out,
                                             std::string_view separator,
                                             const ParseOptions& options) {
  bool first = true;
  auto emit = [&](std::string_view name) {
    if (!first) out.append(separator);
    first = false;
    out.append(name);
  };
  return ToError(EmitExpression(expression, options, emit));
}

std::optional<errors::Error> ForEachExpanded(std::string_view expression, NameSink sink,
                                             const ParseOptions& options) {
  return ToError(EmitExpression(expression, options, sink));
}

NodeSet detail::FromSingleNames(std::span<const std::string> names) {
  Gatherer gatherer;
  for (const std::string& name : names) gatherer.AddName(name);
  return gatherer.Take();
}

namespace {

// Merges of the sets of expressions with operators wait for this many patterns at least.
constexpr std::size_t kMergeFrom = 1024;

}  // namespace

struct SetBuilder::State {
  ParseOptions options;
  Scanned scanned;
  Gatherer unions;  // the expressions without operators
  // The patterns of the sets of those with operators, merged once they have doubled since the
  // last merge: a union into one set per expression copied that set each time, and 3x10^4
  // words "n1!zz" on standard input took 56 s.
  std::vector<detail::Pattern> operated;
  std::size_t sinceMerge = 0;  // patterns added to `operated` since its last merge
  std::size_t mergeAt = kMergeFrom;
  std::uint64_t limit = 0;  // for the names counted since the last Recount or Take
  std::uint64_t added = 0;  // names counted since the last Recount or Take (at most limit)
};

SetBuilder::SetBuilder(const ParseOptions& options) : state_(std::make_unique<State>()) {
  state_->options = options;
  state_->limit = options.limit;
}
SetBuilder::SetBuilder(SetBuilder&&) noexcept = default;
SetBuilder& SetBuilder::operator=(SetBuilder&&) noexcept = default;
SetBuilder::~SetBuilder() = default;

std::optional<ParseError> SetBuilder::Add(std::string_view expression) {
  State& state = *state_;
  state.scanned.clear();
  const ParseOptions remaining{state.limit - state.added};
  if (auto err = ScanItems(expression, remaining, false, state.scanned)) return err;
  for (const Item& item : state.scanned.items) {
    state.added = detail::SaturatingAdd(state.added, item.count);
  }
  const bool unions = std::all_of(state.scanned.items.begin(), state.scanned.items.end(),
                                  [](const Item& item) { return item.op == ','; });
  if (unions) {
    for (const Item& item : state.scanned.items) state.unions.Add(state.scanned, item);
    return std::nullopt;
  }
  Applier applier;
  for (const Item& item : state.scanned.items) applier.Add(state.scanned, item);
  NodeSet set = applier.Take();
  std::vector<detail::Pattern>& patterns = detail::Access::Patterns(set);
  state.sinceMerge += patterns.size();
  for (detail::Pattern& pattern : patterns) state.operated.push_back(std::move(pattern));
  if (state.sinceMerge >= state.mergeAt) {
    state.operated = detail::UnionAll(std::move(state.operated));
    state.mergeAt = std::max(kMergeFrom, Size(state.operated));
    state.sinceMerge = 0;
  }
  return std::nullopt;
}

void SetBuilder::Recount(std::uint64_t limit) {
  state_->limit = limit;
  state_->added = 0;
}

std::uint64_t SetBuilder::Counted() const noexcept { return state_->added; }

NodeSet SetBuilder::Take() {
  State& state = *state_;
  state.limit = state.options.limit;
  state.added = 0;
  NodeSet set = state.unions.Take();
  if (!state.operated.empty()) {
    std::vector<detail::Pattern>& patterns = detail::Access::Patterns(set);
    for (detail::Pattern& pattern : state.operated) patterns.push_back(std::move(pattern));
    patterns = detail::UnionAll(std::move(patterns));
    state.operated.clear();
    state.sinceMerge = 0;
    state.mergeAt = kMergeFrom;
  }
  return set;
}

}  // namespace nodepart::nodesets
