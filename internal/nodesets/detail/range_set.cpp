// SPDX-License-Identifier: MIT
#include "range_set.hpp"

#include <algorithm>
#include <utility>

namespace nodepart::nodesets::detail {
namespace {

// The smallest value of `width` digits written without a leading zero; the values below it are
// zero-padded. Past 64 bits every value of that width is padded.
Key UnpaddedFrom(std::uint64_t width) {
  if (width <= 1) return 0;
  if (width - 1 > 19) return static_cast<Key>(1) << 64;
  return PowerOfTen(width - 1);
}

// Inlined into the folder's writer, as it was before the folder took an autostep: `-f` of 100,000
// sparse names (n1..n299999) took 134.2 million instructions without it, 133.7 million with it
// (callgrind, measured 2026-12-21).
[[gnu::always_inline]] inline void AppendPadded(std::string& out, std::uint64_t value,
                                                std::uint64_t pad) {
  const std::uint64_t width = std::max<std::uint64_t>(pad, DigitCount(value));
  const std::size_t at = out.size();
  out.resize(at + width);
  WriteDigits(out.data() + at, width, value);
}

}  // namespace

void AppendRange(RangeSet& set, Key lo, Key hi) {
  if (!set.empty() && set.back().hi + 1 >= lo) {
    set.back().hi = std::max(set.back().hi, hi);
  } else {
    set.push_back({lo, hi});
  }
}

RangeSet Normalize(std::vector<Range> ranges) {
  // Ranges mostly come written in order: sorting 50,000 sorted ranges cost 90 instructions a
  // range (callgrind, BM_Expand/gaps/100000/nodepart, measured 2026-12-21), checking the order
  // costs a few.
  const auto byLo = [](const Range& x, const Range& y) { return x.lo < y.lo; };
  if (!std::is_sorted(ranges.begin(), ranges.end(), byLo)) {
    std::sort(ranges.begin(), ranges.end(), byLo);
  }
  // Merged in place: a stepped range of 10^7 numbers is 320 MB of ranges, and a second list
  // beside it would double that. Memory it no longer needs goes back once it has halved.
  std::size_t kept = 0;
  for (const Range& r : ranges) {
    if (kept > 0 && ranges[kept - 1].hi + 1 >= r.lo) {
      ranges[kept - 1].hi = std::max(ranges[kept - 1].hi, r.hi);
    } else {
      ranges[kept++] = r;
    }
  }
  ranges.resize(kept);
  if (kept < ranges.capacity() / 2) ranges.shrink_to_fit();
  return ranges;
}

void AddWritten(std::vector<Range>& ranges, std::uint64_t lo, std::uint64_t hi, std::uint64_t step,
                std::uint64_t pad) {
  if (step != 1) {
    // A range a number: room for all of them at once, rather than growing by doubling through
    // twice their size.
    const std::uint64_t count = (hi - lo) / step + 1;
    if (ranges.capacity() - ranges.size() < count) {
      ranges.reserve(std::max<std::size_t>(ranges.size() + static_cast<std::size_t>(count),
                                           2 * ranges.capacity()));
    }
    for (std::uint64_t value = lo;;) {
      const Key key = MakeKey(pad != 0 ? pad : DigitCount(value), value);
      ranges.push_back({key, key});
      if (hi - value < step) break;
      value += step;
    }
    return;
  }
  if (pad != 0) {
    ranges.push_back({MakeKey(pad, lo), MakeKey(pad, hi)});
    return;
  }
  // Unpadded numbers change width at each power of ten: one range per width.
  for (std::uint64_t width = DigitCount(lo); width <= DigitCount(hi); ++width) {
    const std::uint64_t first = std::max<std::uint64_t>(lo, width == 1 ? 0 : PowerOfTen(width - 1));
    const std::uint64_t last =
        width >= 20 ? hi : std::min<std::uint64_t>(hi, PowerOfTen(width) - 1);
    ranges.push_back({MakeKey(width, first), MakeKey(width, last)});
  }
}

std::uint64_t Count(const RangeSet& set) noexcept {
  std::uint64_t count = 0;
  for (const Range& r : set) {
    const Key n = r.hi - r.lo + 1;
    count = n > UINT64_MAX ? UINT64_MAX : SaturatingAdd(count, static_cast<std::uint64_t>(n));
  }
  return count;
}

RangeSet Combine(const RangeSet& a, const RangeSet& b, Op op) {
  // One pass along both lists, piece by piece: each piece is where neither side opens or closes
  // a range, and a piece ends at the next edge of either side. A sort of the edges cost n log n
  // and 64 bytes a range besides the result.
  RangeSet out;
  std::size_t i = 0;
  std::size_t j = 0;
  Key at = 0;  // where the next piece starts; every range before it is behind i and j
  while (i < a.size() || j < b.size()) {
    const bool moreA = i < a.size();
    const bool moreB = j < b.size();
    const bool inA = moreA && a[i].lo <= at;
    const bool inB = moreB && b[j].lo <= at;
    if (!inA && !inB) {
      at = !moreB || (moreA && a[i].lo < b[j].lo) ? a[i].lo : b[j].lo;
      continue;
    }
    Key end = inA ? a[i].hi : b[j].hi;
    if (moreA) end = std::min(end, inA ? a[i].hi : a[i].lo - 1);
    if (moreB) end = std::min(end, inB ? b[j].hi : b[j].lo - 1);
    if (Keeps(op, inA, inB)) AppendRange(out, at, end);
    at = end + 1;  // no key is near 2^128: widths are far below 2^63
    if (inA && a[i].hi == end) ++i;
    if (inB && b[j].hi == end) ++j;
  }
  return out;
}

bool Contains(const RangeSet& set, Key key) noexcept {
  const auto it =
      std::upper_bound(set.begin(), set.end(), key, [](Key k, const Range& r) { return k < r.lo; });
  return it != set.begin() && std::prev(it)->hi >= key;
}

void AppendNumber(std::string& out, Key key) {
  const std::uint64_t width = WidthOf(key);
  const std::size_t at = out.size();
  out.resize(at + width);
  WriteDigits(out.data() + at, width, ValueOf(key));
}

namespace {

// ClusterShell's RangeSet folding, number by number: a chain of numbers grows while the step
// from the last one stays the same and the padding agrees (when the chain began zero-padded, the
// next number has its width; else it is not zero-padded either). A chain of step 1 is written
// as a range, any other chain as its single numbers, in the padding the chain carries. Where a
// chain of single numbers breaks on its step, the next chain keeps the padding of the broken
// one: "06-07,09,12,15,18,21,24,93-99,100-106" writes 93-99 apart from 100-106 for that reason.
// Runs of consecutive numbers are taken whole once the chain is one of step 1, so a range costs
// a few steps, not one per number.
//
// With an autostep (RangeSet._slices_padding), a chain of another step that holds at least
// `autostep` numbers is written as one stepped range too: `middle` is the autostep where a chain
// breaks, `end` the one of the last chain (ClusterShell's contiguous() gives none for the first
// and its own for the second). `Value` is std::uint64_t for the numbers of names, a signed type
// for ClusterShell's range sets, which hold negative numbers. `emit(lo, hi, step, pad)` is called
// for each range in order (step 1 for a single number).
template <typename Value, typename Emit>
class Folder {
 public:
  Folder(Emit& emit, Autostep middle, Autostep end) : emit_(emit), middle_(middle), end_(end) {}

  void Piece(std::uint64_t width, Value lo, Value hi, bool padded) {
    for (Value value = lo;; ++value) {
      // Not value == last_ + 1, which wraps at 2^64 - 1.
      if (started_ && stepped_ && step_ == 1 && value > last_ && value - last_ == 1 &&
          Agrees(width, padded)) {
        last_ = hi;
        return;
      }
      Number(value, width, padded);
      if (value == hi) return;
    }
  }

  void Finish() {
    if (!started_) return;
    if (!stepped_ || step_ == 1 || Meets(end_)) {
      Write(start_, last_, stepped_ ? step_ : 1);
    } else {
      Singles(start_, last_, step_);
    }
  }

 private:
  bool Agrees(std::uint64_t width, bool padded) const { return padded_ ? width == pad_ : !padded; }

  // Whether the chain holds at least `autostep` numbers: (last - start) / step + 1 of them.
  bool Meets(Autostep autostep) const {
    if (!autostep) return false;
    if (*autostep <= 1) return true;
    return (last_ - start_) / step_ >= static_cast<Value>(*autostep - 1);
  }

  void Number(Value value, std::uint64_t width, bool padded) {
    if (!started_) {
      started_ = true;
      Restart(value, width, padded);
      stepped_ = false;
      last_ = value;
      return;
    }
    const bool paddingBreaks = !Agrees(width, padded);
    const bool stepBreaks = !paddingBreaks && stepped_ && step_ != value - last_;
    if (paddingBreaks || stepBreaks) {
      if (!stepped_ || step_ == 1 || Meets(middle_)) {
        Write(start_, last_, stepped_ ? step_ : 1);
        Restart(value, width, padded);
      } else {
        Singles(start_, paddingBreaks ? last_ : last_ - step_, step_);
        if (paddingBreaks) {
          Restart(value, width, padded);
        } else {
          start_ = last_;
        }
      }
      stepped_ = stepBreaks;
      step_ = stepBreaks ? value - last_ : 0;
      last_ = value;
      return;
    }
    stepped_ = true;
    step_ = value - last_;
    last_ = value;
  }

  void Restart(Value value, std::uint64_t width, bool padded) {
    start_ = value;
    padded_ = padded;
    pad_ = width;
  }

  // The numbers from, from + step, ... up to `last`, none when from > last. Bounded by `last`
  // itself, as one past it wraps at 2^64 - 1.
  void Singles(Value from, Value last, Value step) {
    if (from > last) return;
    for (Value value = from;; value += step) {
      Write(value, value, 1);
      if (last - value < step) break;
    }
  }

  void Write(Value lo, Value hi, Value step) { emit_(lo, hi, step, padded_ ? pad_ : 0); }

  Emit& emit_;
  Autostep middle_;
  Autostep end_;
  bool started_ = false;
  Value start_ = 0;
  Value last_ = 0;
  bool padded_ = false;
  std::uint64_t pad_ = 0;
  bool stepped_ = false;  // whether step_ holds the step of the current chain
  Value step_ = 0;
};

// Writes the ranges of a Folder: "lo", "lo-hi" or "lo-hi/step", comma-separated.
class TextEmit {
 public:
  explicit TextEmit(std::string& out) : out_(out) {}

  void operator()(std::uint64_t lo, std::uint64_t hi, std::uint64_t step, std::uint64_t pad) {
    if (!first_) out_.push_back(',');
    first_ = false;
    AppendPadded(out_, lo, pad);
    if (lo != hi) {
      out_.push_back('-');
      AppendPadded(out_, hi, pad);
      if (step != 1) out_.append("/").append(std::to_string(step));
    }
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// Feeds the numbers of `set` to `folder`, a range at a time, each width split where its values
// stop being zero-padded.
template <typename Folder>
void FeedRanges(Folder& folder, const RangeSet& set) {
  for (const Range& r : set) {
    const std::uint64_t width = WidthOf(r.lo);
    const Key lo = ValueOf(r.lo);
    const Key hi = ValueOf(r.hi);
    const Key unpaddedFrom = UnpaddedFrom(width);
    if (lo < unpaddedFrom) {
      folder.Piece(width, static_cast<std::uint64_t>(lo),
                   static_cast<std::uint64_t>(std::min(hi, unpaddedFrom - 1)), true);
    }
    if (hi >= unpaddedFrom) {
      folder.Piece(width, static_cast<std::uint64_t>(std::max(lo, unpaddedFrom)),
                   static_cast<std::uint64_t>(hi), false);
    }
  }
  folder.Finish();
}

}  // namespace

void AppendFolded(std::string& out, const RangeSet& set) { AppendFolded(out, set, std::nullopt); }

void AppendFolded(std::string& out, const RangeSet& set, Autostep autostep) {
  TextEmit emit(out);
  Folder<std::uint64_t, TextEmit> folder(emit, autostep, autostep);
  FeedRanges(folder, set);
}

std::vector<Slice> ContiguousSlices(const RangeSet& set, Autostep autostep) {
  std::vector<Slice> slices;
  auto emit = [&slices](std::uint64_t lo, std::uint64_t hi, std::uint64_t step, std::uint64_t pad) {
    slices.push_back(Slice{lo, hi, step, pad});
  };
  Folder<std::uint64_t, decltype(emit)> folder(emit, std::nullopt, autostep);
  FeedRanges(folder, set);
  return slices;
}

std::vector<SignedSlice> SignedSlices(const RangeSet& negatives, const RangeSet& others,
                                      Autostep middle, Autostep end) {
  std::vector<SignedSlice> slices;
  auto emit = [&slices](std::int64_t lo, std::int64_t hi, std::int64_t step, std::uint64_t pad) {
    slices.push_back(SignedSlice{lo, hi, step, pad});
  };
  Folder<std::int64_t, decltype(emit)> folder(emit, middle, end);
  // The negative numbers first, from the lowest: the magnitudes from the largest. A negative
  // number is never zero-padded; its width counts the sign.
  for (std::size_t i = negatives.size(); i-- > 0;) {
    const Range& r = negatives[i];
    folder.Piece(WidthOf(r.lo) + 1, -static_cast<std::int64_t>(ValueOf(r.hi)),
                 -static_cast<std::int64_t>(ValueOf(r.lo)), false);
  }
  for (const Range& r : others) {
    const std::uint64_t width = WidthOf(r.lo);
    const Key unpaddedFrom = UnpaddedFrom(width);
    const Key lo = ValueOf(r.lo);
    const Key hi = ValueOf(r.hi);
    if (lo < unpaddedFrom) {
      folder.Piece(width, static_cast<std::int64_t>(lo),
                   static_cast<std::int64_t>(std::min(hi, unpaddedFrom - 1)), true);
    }
    if (hi >= unpaddedFrom) {
      folder.Piece(width, static_cast<std::int64_t>(std::max(lo, unpaddedFrom)),
                   static_cast<std::int64_t>(hi), false);
    }
  }
  folder.Finish();
  return slices;
}

}  // namespace nodepart::nodesets::detail
