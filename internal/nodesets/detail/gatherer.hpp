// SPDX-License-Identifier: MIT
// Internal to the nodesets module: the gatherer, which collects the names of many items joined
// by unions and builds their set once.
//
// Thread safety: a plain value, one thread at a time.
#ifndef NODEPART_INTERNAL_NODESETS_DETAIL_GATHERER_HPP_
#define NODEPART_INTERNAL_NODESETS_DETAIL_GATHERER_HPP_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pattern.hpp"
#include "range_set.hpp"
#include "scanned.hpp"
#include "slots.hpp"
#include "tree.hpp"

namespace nodepart::nodesets::detail {

// Gathers the names of items joined by unions, per pattern. A plain name is split into its
// pattern key and numbers with no allocation, and its numbers appended to a flat list of runs of
// its pattern: a name that follows the last one (the same numbers but for the last, one more) only
// widens the last run. At the end each list is sorted once (when not sorted already) and
// coalesced into ranges in one pass. Items with groups add their ranges (one number) or product
// trees (several), merged at the end with the names.
class Gatherer {
 public:
  void Add(const Scanned& scanned, const Item& item);

  // Adds one name whose numbers all fit in 64 bits. Names come in runs of one pattern, so the
  // name is first matched against the texts of the last one, which neither builds its key nor
  // looks it up. Inline, the new pattern's path apart.
  void AddName(std::string_view name) {
    if (!AddToLast(name)) AddNew(name);
  }

  // Adds the name when it is of the pattern of the last name or item added and its numbers fit
  // in 64 bits; otherwise adds nothing and returns false. Such a name is as good a name as the
  // one its pattern was made from: its texts are theirs, the rest digits.
  [[nodiscard]] bool AddToLast(std::string_view name) {
    return last_ != SIZE_MAX && Matches(name, pending_[last_], number_.data());
  }

  // Adds a name whose numbers all fit in 64 bits, of a new pattern or not. While there are few
  // patterns, the name is first matched against each, as AddToLast matches the last: names of a
  // few patterns mixed (a shuffled list) so find theirs with no key built nor looked up.
  void AddNew(std::string_view name);

  [[nodiscard]] bool empty() const noexcept { return pending_.empty(); }

  // The gathered names as the patterns of a set; the gatherer is empty again.
  [[nodiscard]] std::vector<Pattern> Take();

 private:
  // AddNew's try of the patterns other than the last, when there are at most kTried.
  [[nodiscard]] bool AddToOther(std::string_view name);

  static constexpr std::size_t kTried = 8;

  // The last number of the open run as read: its width and its first and last values.
  struct OpenRun {
    std::uint64_t width = 0;  // 0: no open run
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
  };

  struct Pending {
    Pattern pattern;
    // The plain names, in runs: a name that follows the last (the same numbers but for the last,
    // one more) joins its run. A run that ends with its first name is a name alone, `depth` keys
    // in `singles`; a longer one of several numbers is `depth` + 1 keys in `runs` (the numbers of
    // its first name, then the last number of its last), of one number a range in `ranges`.
    // Names out of order cost their numbers each, as a plain list of them would.
    std::vector<Key> singles;
    std::vector<Key> runs;
    OpenRun open;
    std::vector<Key> first;     // the first depth - 1 numbers of the open run
    std::vector<Range> ranges;  // one number
    std::vector<Tree> trees;    // several numbers
    std::size_t compactAt = kCompactFrom;
    std::size_t merged = 0;      // ranges[0, merged) are merged already
    std::size_t treeRanges = 0;  // the ranges of `trees`
    std::size_t treesAt = kCompactFrom;
  };

  // Merges the pending ranges once they have doubled since they were last merged, so that
  // ranges that overlap or touch across items cost memory once, not once per item, for a time
  // that stays n log n.
  static constexpr std::size_t kCompactFrom = std::size_t{1} << 16;

  static void Compact(Pending& pending) {
    if (pending.ranges.size() >= pending.compactAt) Merge(pending);
  }

  // The pending ranges of one number, sorted and merged: what came since the last merge is
  // mostly in order (a stepped range is written so), and two sorted runs merge in one pass,
  // where sorting the whole sorted again what was sorted.
  static void Merge(Pending& pending);

  // The same for the trees of several numbers, once their ranges have doubled.
  static void MergeTrees(Pending& pending);

  // The pending names of the pattern key_ (whose texts are `texts`), made when new.
  [[nodiscard]] Pending& Find(const std::vector<std::string>& texts);

  // Whether `name` is of the pattern of `pending` with numbers that fit in 64 bits; when it is,
  // its numbers are read into `number` (room for the pattern's) and it is added (AddRun).
  // Inline, as AddName is.
  [[nodiscard]] static bool Matches(std::string_view name, Pending& pending, Key* number) {
    const std::vector<std::string>& texts = pending.pattern.texts;
    const std::size_t depth = texts.size() - 1;
    const char* at = name.data();
    const char* const end = at + name.size();
    Digits digits{0, 0, true};
    for (std::size_t t = 0;; ++t) {
      // Byte by byte: compare's call of memcmp costs more than texts of a few bytes.
      const char* const literal = texts[t].data();
      const std::size_t length = texts[t].size();
      if (static_cast<std::size_t>(end - at) < length) return false;
      std::size_t k = 0;
      while (k < length && at[k] == literal[k]) ++k;
      if (k < length) return false;
      at += length;
      if (t == depth) break;
      const auto offset = static_cast<std::size_t>(at - name.data());
      digits = ReadDigits(name, offset);
      digits.end -= offset;  // the number's width
      if (digits.end == 0 || !digits.fits) return false;
      number[t] = MakeKey(digits.end, digits.value);
      at += digits.end;
    }
    if (at != end) return false;
    if (depth > 0) AddRun(pending, number, depth, digits.end, digits.value);
    return true;
  }

  // Adds the name of `depth` numbers, the first depth - 1 of them `prefix` and the last `width`
  // digits of value `value`, to the open run when it follows it or is in it (the same first
  // numbers, the last from the run's first to one past its last), else as a run of its own, which
  // is the open one. The open run's last number is compared as read, in 64 bits, and only the
  // first name of a run is written, rather than keys of 128 bits compared and written for each
  // name.
  static void AddRun(Pending& pending, const Key* prefix, std::size_t depth, std::uint64_t width,
                     std::uint64_t value) {
    OpenRun& open = pending.open;
    // lo <= value <= hi + 1 in one comparison: value - lo wraps past it when value < lo (and a
    // run of all 2^64 values, whose hi - lo + 1 wraps to 0, only has a run start after it, merged
    // at the end). A width is never 0, the open run's width when there is none.
    if (width == open.width && value - open.lo <= open.hi - open.lo + 1) {
      bool same = true;
      for (std::size_t d = 0; same && d + 1 < depth; ++d) same = pending.first[d] == prefix[d];
      if (same) {
        if (value > open.hi) open.hi = value;
        return;
      }
    }
    NewRun(pending, prefix, depth, width, value);
  }

  // The name of AddRun as a run of its own, now the open one.
  static void NewRun(Pending& pending, const Key* prefix, std::size_t depth, std::uint64_t width,
                     std::uint64_t value);

  // AddRun of a name's numbers as keys (at least one).
  static void AddKeys(Pending& pending, const std::vector<Key>& numbers) {
    const Key last = numbers.back();
    AddRun(pending, numbers.data(), numbers.size(), WidthOf(last), ValueOf(last));
  }

  // Whether the last number of the item being added (parts_, slots_) is a group holding a
  // negative number: such a number has no width, which the runs of plain names go by.
  [[nodiscard]] bool LastNegative(const Scanned& scanned) const;

  // Puts the open run, if any, with the others: there is no open run then.
  static void Close(Pending& pending);

  // Makes room in number_ for the numbers of a name of `depth` numbers (a pattern's, as each
  // pattern is made or found).
  void Reserve(std::size_t depth) {
    if (number_.size() < depth) number_.resize(depth);
  }

  [[nodiscard]] static RangeSet OneNumber(Pending& pending);

  // The plain names of several numbers as trees, put with the others in `trees`.
  static void SeveralNumbers(Pending& pending, std::size_t depth);

  std::unordered_map<std::string, std::size_t> index_;
  std::vector<Pending> pending_;
  std::size_t last_ = SIZE_MAX;  // the pattern of the last name added
  std::vector<std::string> texts_;
  std::vector<Slot> slots_;
  std::vector<Part> parts_;
  std::vector<Part> scratch_;
  std::vector<Key> numbers_;
  std::vector<Key> number_;  // the numbers of the name being matched
  std::string key_;
};

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_DETAIL_GATHERER_HPP_
