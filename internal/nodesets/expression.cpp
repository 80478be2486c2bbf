// SPDX-License-Identifier: MIT
#include "expression.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "pattern.hpp"
#include "ranges.hpp"

namespace nodepart::nodesets {
namespace {

using detail::Key;
using detail::RangeSet;

errors::Error At(const errors::Sentinel& cause, std::size_t offset) {
  std::string text(cause.text());
  text.append(" at offset ").append(std::to_string(offset));
  return errors::Error(std::move(text));
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOperator(char c) { return c == ',' || c == '!' || c == '&' || c == '^'; }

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
  std::vector<WrittenRange> ranges;
  std::uint64_t count = 0;
  std::uint64_t widest = 0;  // the most digits a number of the group has
};

// One part of an item: literal text (digits included) or a bracket group.
struct Part {
  std::string_view text;  // the literal, or empty for a group
  std::size_t group = 0;  // index into Item::groups when text is empty
  bool isGroup = false;
};

struct Item {
  char op = ',';
  std::size_t offset = 0;
  std::vector<Part> parts;
  std::vector<Group> groups;
  std::uint64_t count = 1;
};

std::optional<errors::Error> ParseRange(std::string_view text, std::size_t offset,
                                        WrittenRange& out) {
  if (text.empty()) return At(ErrEmptyRange, offset);
  const std::size_t slash = text.find('/');
  const std::string_view base = text.substr(0, slash);
  const std::size_t dash = base.find('-');
  const std::string_view first = base.substr(0, dash);
  const std::string_view last = dash == std::string_view::npos ? first : base.substr(dash + 1);
  const auto allDigits = [](std::string_view digits) {
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), IsDigit);
  };
  if (!allDigits(first) || !allDigits(last)) return At(ErrBadRange, offset);
  std::uint64_t step = 1;
  if (slash != std::string_view::npos) {
    const std::string_view stepText = text.substr(slash + 1);
    if (!allDigits(stepText)) return At(ErrBadRange, offset);
    if (dash == std::string_view::npos) return At(ErrStepWithoutRange, offset);
    if (!detail::DigitsValue(stepText, step)) return At(ErrNumberTooLarge, offset + slash + 1);
    if (step == 0) return At(ErrZeroStep, offset + slash + 1);
  }
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  if (!detail::DigitsValue(first, lo)) return At(ErrNumberTooLarge, offset);
  if (!detail::DigitsValue(last, hi)) return At(ErrNumberTooLarge, offset + dash + 1);
  const bool padded = (first.size() > 1 && first[0] == '0') || (last.size() > 1 && last[0] == '0');
  if (padded && first.size() != last.size()) return At(ErrPaddingMismatch, offset);
  if (lo > hi) return At(ErrReversedRange, offset);
  out = WrittenRange{lo, hi, step, padded ? first.size() : 0};
  return std::nullopt;
}

std::optional<errors::Error> ParseGroup(std::string_view text, std::size_t offset, Group& out) {
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    WrittenRange range{};
    if (auto err = ParseRange(text.substr(at, comma - at), offset + at, range)) return err;
    out.ranges.push_back(range);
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
  std::size_t offset;
};

// Splits the item's parts at its numbers: the texts between them, and the slots.
void Slots(const Item& item, std::vector<std::string>& texts, std::vector<Slot>& slots,
           std::vector<Part>& parts) {
  // First cut literal parts at digit runs, so that each part is all digits, all non-digits,
  // or a group.
  parts.clear();
  for (const Part& part : item.parts) {
    if (part.isGroup) {
      parts.push_back(part);
      continue;
    }
    std::size_t at = 0;
    while (at < part.text.size()) {
      std::size_t end = detail::DigitRunEnd(part.text, at);
      if (end == at) {
        while (end < part.text.size() && !IsDigit(part.text[end])) ++end;
      }
      parts.push_back(Part{part.text.substr(at, end - at), 0, false});
      at = end;
    }
  }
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
    slots.push_back(Slot{i, j, 0});
    texts.emplace_back();
    i = j;
  }
}

// Calls visit(digits) with each number of the slot made of several parts, in order.
template <typename Visit>
void EachSlotNumber(const Item& item, const std::vector<Part>& parts, std::size_t part,
                    std::size_t last, std::string& digits, Visit& visit) {
  if (part == last) {
    visit(std::string_view(digits));
    return;
  }
  const std::size_t base = digits.size();
  if (!parts[part].isGroup) {
    digits.append(parts[part].text);
    EachSlotNumber(item, parts, part + 1, last, digits, visit);
  } else {
    for (const WrittenRange& range : item.groups[parts[part].group].ranges) {
      for (std::uint64_t value = range.lo;;) {
        const std::uint64_t width = range.Width(value);
        digits.resize(base + width);
        detail::WriteDigits(digits.data() + base, width, value);
        EachSlotNumber(item, parts, part + 1, last, digits, visit);
        digits.resize(base);
        if (range.hi - value < range.step) break;
        value += range.step;
      }
    }
  }
  digits.resize(base);
}

// Appends the numbers of one slot to `ranges` (unsorted); false when one is past 64 bits.
bool SlotNumbers(const Item& item, const std::vector<Part>& parts, const Slot& slot,
                 std::vector<detail::Range>& ranges) {
  if (slot.last - slot.first == 1 && parts[slot.first].isGroup) {
    for (const WrittenRange& r : item.groups[parts[slot.first].group].ranges) {
      detail::AddWritten(ranges, r.lo, r.hi, r.step, r.pad);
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
  EachSlotNumber(item, parts, slot.first, slot.last, digits, visit);
  return fits;
}

// The most digits a number of the slot can have.
std::uint64_t SlotWidth(const Item& item, const std::vector<Part>& parts, const Slot& slot) {
  std::uint64_t width = 0;
  for (std::size_t i = slot.first; i < slot.last; ++i) {
    width += parts[i].isGroup ? item.groups[parts[i].group].widest : parts[i].text.size();
  }
  return width;
}

// Reads the item starting at `offset` (white space already trimmed) into `out`.
std::optional<errors::Error> ParseItem(std::string_view text, std::size_t offset, Item& out) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = std::min(text.find('[', at), text.size());
    if (open > at) out.parts.push_back(Part{text.substr(at, open - at), 0, false});
    if (open == text.size()) break;
    const std::size_t close = text.find(']', open);  // balanced: checked by the caller
    Group group;
    if (auto err = ParseGroup(text.substr(open + 1, close - open - 1), offset + open + 1, group)) {
      return err;
    }
    out.count = detail::SaturatingMul(out.count, group.count);
    out.parts.push_back(Part{{}, out.groups.size(), true});
    out.groups.push_back(std::move(group));
    at = close + 1;
  }
  // Every number a name of the item holds must fit in 64 bits. A slot short enough cannot
  // overflow; a longer one is checked number by number. No number is wider than the text.
  if (text.size() < 20) return std::nullopt;
  std::vector<std::string> texts;
  std::vector<Slot> slots;
  std::vector<Part> parts;
  Slots(out, texts, slots, parts);
  for (const Slot& slot : slots) {
    if (SlotWidth(out, parts, slot) < 20) continue;
    std::vector<detail::Range> numbers;
    if (!SlotNumbers(out, parts, slot, numbers)) {
      const char* const first = parts[slot.first].isGroup ? nullptr : parts[slot.first].text.data();
      const std::size_t where =
          first != nullptr ? static_cast<std::size_t>(first - text.data()) : 0;
      return At(ErrNumberTooLarge, offset + where);
    }
  }
  return std::nullopt;
}

// Checks the whole expression and splits it into items, each with its operator.
std::optional<errors::Error> Scan(std::string_view expression, const ParseOptions& options,
                                  bool ordered, std::vector<Item>& items) {
  // Brackets first: a ']' without '[', a '[' inside a group, a '[' never closed.
  std::size_t open = std::string_view::npos;
  for (std::size_t i = 0; i < expression.size(); ++i) {
    const char c = expression[i];
    if (c == '[') {
      if (open != std::string_view::npos) return At(ErrNestedBracket, i);
      open = i;
    } else if (c == ']') {
      if (open == std::string_view::npos) return At(ErrUnbalancedClose, i);
      open = std::string_view::npos;
    }
  }
  if (open != std::string_view::npos) return At(ErrUnbalancedOpen, open);
  if (std::all_of(expression.begin(), expression.end(), IsSpace)) return std::nullopt;

  items.reserve(1 + static_cast<std::size_t>(
                        std::count_if(expression.begin(), expression.end(), IsOperator)));
  std::uint64_t total = 0;
  std::size_t start = 0;
  char op = ',';
  bool inGroup = false;
  for (std::size_t i = 0; i <= expression.size(); ++i) {
    const char c = i < expression.size() ? expression[i] : '\0';
    if (c == '[') inGroup = true;
    if (c == ']') inGroup = false;
    if (i < expression.size() && (inGroup || !IsOperator(c))) continue;
    std::size_t first = start;
    std::size_t end = i;
    while (first < end && IsSpace(expression[first])) ++first;
    while (end > first && IsSpace(expression[end - 1])) --end;
    if (first == end) return At(ErrEmptyItem, first);
    if (ordered && op != ',') return At(ErrOperatorInExpansion, start - 1);
    Item item;
    item.op = op;
    item.offset = first;
    if (auto err = ParseItem(expression.substr(first, end - first), first, item)) return err;
    total = detail::SaturatingAdd(total, item.count);
    if (total > options.limit) return At(ErrLimit, first);
    items.push_back(std::move(item));
    op = c;
    start = i + 1;
  }
  return std::nullopt;
}

// Gathers the names of items joined by unions, per pattern: the numbers of a pattern with one
// number as raw ranges sorted once at the end, the products of several numbers as trees merged
// at the end. Building a pattern per item and merging them cost about 4 us a name for a list of
// 500,000 single names (perf: allocation and moves of the patterns); gathering costs a tenth.
class Gatherer {
 public:
  void Add(const Item& item) {
    Slots(item, texts_, slots_, parts_);
    key_ = detail::PatternKey(texts_);
    auto [it, fresh] = index_.try_emplace(key_, pending_.size());
    if (fresh) pending_.push_back(Pending{detail::Pattern{key_, texts_, {}}, {}, {}});
    Pending& pending = pending_[it->second];
    if (slots_.size() == 1) {
      // Fits: checked when the item was read.
      static_cast<void>(SlotNumbers(item, parts_, slots_[0], pending.ranges));
    } else if (slots_.size() > 1) {
      std::vector<RangeSet> dims(slots_.size());
      for (std::size_t s = 0; s < slots_.size(); ++s) {
        std::vector<detail::Range> ranges;
        static_cast<void>(SlotNumbers(item, parts_, slots_[s], ranges));
        dims[s] = detail::Normalize(std::move(ranges));
      }
      pending.trees.push_back(detail::Product(dims));
    }
  }

  [[nodiscard]] bool empty() const noexcept { return pending_.empty(); }

  // The gathered names as a set; the gatherer is empty again.
  NodeSet Take() {
    std::vector<detail::Pattern> patterns;
    patterns.reserve(pending_.size());
    for (Pending& pending : pending_) {
      detail::Pattern& pattern = pending.pattern;
      if (pattern.Depth() == 1) {
        pattern.names = detail::Product({detail::Normalize(std::move(pending.ranges))});
      } else if (pattern.Depth() > 1) {
        pattern.names = detail::UnionAll(std::move(pending.trees), pattern.Depth());
      }
      patterns.push_back(std::move(pattern));
    }
    pending_.clear();
    index_.clear();
    std::sort(patterns.begin(), patterns.end(),
              [](const detail::Pattern& x, const detail::Pattern& y) { return x.key < y.key; });
    NodeSet set;
    detail::Access::Patterns(set) = std::move(patterns);
    return set;
  }

 private:
  struct Pending {
    detail::Pattern pattern;
    std::vector<detail::Range> ranges;  // one number
    std::vector<detail::Tree> trees;    // several numbers
  };
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<Pending> pending_;
  std::vector<std::string> texts_;
  std::vector<Slot> slots_;
  std::vector<Part> parts_;
  std::string key_;
};

// Emits the names of an item in the order written: `name` holds everything before part `part`.
template <typename Emit>
void EmitItem(const Item& item, std::size_t part, std::string& name, Emit& emit) {
  while (part < item.parts.size() && !item.parts[part].isGroup) {
    name.append(item.parts[part++].text);
  }
  if (part == item.parts.size()) {
    emit(std::string_view(name));
    return;
  }
  const std::size_t base = name.size();
  const bool last = std::none_of(item.parts.begin() + static_cast<std::ptrdiff_t>(part) + 1,
                                 item.parts.end(), [](const Part& p) { return p.isGroup; });
  for (const WrittenRange& range : item.groups[item.parts[part].group].ranges) {
    if (last && range.step == 1) {
      // The innermost group: count up in place, one width at a time.
      std::uint64_t lo = range.lo;
      while (true) {
        const std::uint64_t width = range.Width(lo);
        const std::uint64_t top = range.pad != 0 || width >= 20
                                      ? range.hi
                                      : std::min(range.hi, detail::PowerOfTen(width) - 1);
        name.resize(base + width);
        for (std::size_t p = part + 1; p < item.parts.size(); ++p) {
          name.append(item.parts[p].text);
        }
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
      EmitItem(item, part + 1, name, emit);
      name.resize(base);
      if (range.hi - value < range.step) break;
      value += range.step;
    }
  }
}

template <typename Emit>
std::optional<errors::Error> EmitExpression(std::string_view expression,
                                            const ParseOptions& options, Emit& emit) {
  std::vector<Item> items;
  if (auto err = Scan(expression, options, true, items)) return err;
  std::string name;
  for (const Item& item : items) {
    name.clear();
    EmitItem(item, 0, name, emit);
  }
  return std::nullopt;
}

}  // namespace

std::optional<errors::Error> Parse(std::string_view expression, NodeSet& out,
                                   const ParseOptions& options) {
  std::vector<Item> items;
  if (auto err = Scan(expression, options, false, items)) return err;
  // Items are applied from left to right; a run of unions is gathered and merged at once.
  NodeSet result;
  Gatherer batch;
  for (const Item& item : items) {
    if (item.op == ',') {
      batch.Add(item);
      continue;
    }
    if (!batch.empty()) result.Update(batch.Take());
    batch.Add(item);
    const NodeSet operand = batch.Take();
    if (item.op == '!') result.DifferenceUpdate(operand);
    if (item.op == '&') result.IntersectionUpdate(operand);
    if (item.op == '^') result.SymmetricDifferenceUpdate(operand);
  }
  if (!batch.empty()) result.Update(batch.Take());
  out = std::move(result);
  return std::nullopt;
}

std::optional<errors::Error> CountNames(std::string_view expression, std::uint64_t& out,
                                        const ParseOptions& options) {
  std::vector<Item> items;
  if (auto err = Scan(expression, options, true, items)) return err;
  std::uint64_t count = 0;
  for (const Item& item : items) count = detail::SaturatingAdd(count, item.count);
  out = count;
  return std::nullopt;
}

std::optional<errors::Error> Expand(std::string_view expression, std::vector<std::string>& out,
                                    const ParseOptions& options) {
  std::uint64_t count = 0;
  if (auto err = CountNames(expression, count, options)) return err;
  out.reserve(out.size() + static_cast<std::size_t>(count));
  auto emit = [&out](std::string_view name) { out.emplace_back(name); };
  return EmitExpression(expression, options, emit);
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
  return EmitExpression(expression, options, emit);
}

std::optional<errors::Error> ForEachExpanded(std::string_view expression, NameSink sink,
                                             const ParseOptions& options) {
  return EmitExpression(expression, options, sink);
}

}  // namespace nodepart::nodesets
