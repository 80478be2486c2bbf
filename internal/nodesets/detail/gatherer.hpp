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
// pattern key and numbers with no allocation, and its numbers appended to a flat list of its
// pattern; at the end each list is sorted once (when not sorted already) and coalesced into
// ranges in one pass. Items with groups add their ranges (one number) or product trees (several),
// merged at the end with the names.
class Gatherer {
 public:
  void Add(const Scanned& scanned, const Item& item);

  // Adds one name whose numbers all fit in 64 bits. Names come in runs of one pattern, so the
  // name is first matched against the texts of the last one, which neither builds its key nor
  // looks it up: building and looking up the key of each name cost 318 instructions a name of
  // "nid0000001,..." (callgrind, BM_Fold/contiguous/100000/nodepart_text, measured 2026-12-21).
  // Inline, the new pattern's path apart: the call cost 22 instructions a name of
  // `nodepart-nodeset -f` over 857,143 names "nid0000001"... on standard input (callgrind, 414.8
  // against 395.9 million, measured 2026-12-21).
  void AddName(std::string_view name) {
    if (last_ == SIZE_MAX ||
        !Matches(name, pending_[last_].pattern.texts, pending_[last_].singles)) {
      AddNew(name);
    }
  }

  [[nodiscard]] bool empty() const noexcept { return pending_.empty(); }

  // The gathered names as the patterns of a set; the gatherer is empty again.
  [[nodiscard]] std::vector<Pattern> Take();

 private:
  struct Pending {
    Pattern pattern;
    std::vector<Key> singles;   // the numbers of the plain names, `depth` per name
    std::vector<Range> ranges;  // one number
    std::vector<Tree> trees;    // several numbers
    std::size_t compactAt = kCompactFrom;
    std::size_t merged = 0;      // ranges[0, merged) are merged already
    std::size_t treeRanges = 0;  // the ranges of `trees`
    std::size_t treesAt = kCompactFrom;
  };

  // Merges the pending ranges once they have doubled since they were last merged, so that
  // ranges that overlap or touch across items cost memory once, not once per item, for a time
  // that stays n log n: 8 items "n[1-19999997/2]", "n[2-19999998/2]", ... (10^7 ranges each)
  // held 80 million ranges, 2.5 GB, until the end (measured 2026-12-21).
  static constexpr std::size_t kCompactFrom = std::size_t{1} << 16;

  static void Compact(Pending& pending) {
    if (pending.ranges.size() >= pending.compactAt) Merge(pending);
  }

  // The pending ranges of one number, sorted and merged: what came since the last merge is
  // mostly in order (a stepped range is written so), and two sorted runs merge in one pass,
  // where sorting the whole took 3.5 of the 4.7 s of -c 'n[1-19999997/2]' 'n[2-19999998/2]'
  // (measured 2026-12-21).
  static void Merge(Pending& pending);

  // The same for the trees of several numbers, once their ranges have doubled: the 11 items
  // "p1-[1-19999997/2]", "p1-[2-19999998/2]", "p2-[1-19999997/2]", ... held 3.1 GB of trees
  // until the end (938 MB merged so; measured 2026-12-21).
  static void MergeTrees(Pending& pending);

  // Adds a name that is not of the pattern of the last one.
  void AddNew(std::string_view name);

  // The pending names of the pattern key_ (whose texts are `texts`), made when new.
  [[nodiscard]] Pending& Find(const std::vector<std::string>& texts);

  // Whether `name` is of the pattern with these texts; when it is, its numbers are appended to
  // `keys` (the pattern's own singles), which are left as they were when it is not.
  [[nodiscard]] static bool Matches(std::string_view name, const std::vector<std::string>& texts,
                                    std::vector<Key>& keys);

  [[nodiscard]] static RangeSet OneNumber(Pending& pending);

  [[nodiscard]] static Tree SeveralNumbers(Pending& pending, std::size_t depth);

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

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_DETAIL_GATHERER_HPP_
