// SPDX-License-Identifier: MIT
#include "range_set.hpp"

#include <algorithm>
#include <type_traits>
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

// Inlined into the folder's writer, as it was before the folder took an autostep.
[[gnu::always_inline]] inline void AppendPadded(std::string& out, std::uint64_t value,
                                                std::uint64_t pad) {
  const std::uint64_t width = std::max<std::uint64_t>(pad, DigitCount(value));
  const std::size_t at = out.size();
  out.resize(at + width);
  WriteDigits(out.data() + at, width, value);
}

}  // namespace

namespace {

// Builds a canonical set (range_set.hpp) from keys given in order, a few steps a call:
// ranges_[0, size_) is the set. It may write into the very list it reads, in place, as Normalize
// does with plain runs: each range it keeps holds the first key of a range read (a run's first
// key starts a range read, a key alone is one), so it never writes past the range being read.
class Appender {
 public:
  Appender(std::vector<Range>& ranges, std::size_t size) : ranges_(ranges), size_(size) {}

  [[nodiscard]] std::size_t size() const noexcept { return size_; }

  // Appends a range as it is, which keeps the set canonical.
  void Push(const Range& r) {
    if (size_ < ranges_.size()) {
      ranges_[size_] = r;
    } else {
      ranges_.push_back(r);
    }
    ++size_;
  }

  // The keys lo, lo + step, ... hi, as AppendRange takes them.
  void Add(Key lo, Key hi, std::uint64_t step) {
    if (step == 1 || lo == hi) {
      AddRun(lo, hi);
      return;
    }
    // Key by key until the last range is a progression of this step that ends at the key added:
    // the keys after it follow it. It takes kLeastStepped + 1 keys at most.
    for (Key key = lo;; key += step) {
      AddRun(key, key);
      if (key == hi) return;
      Range& last = ranges_[size_ - 1];
      if (last.step == step && last.hi == key) {
        last.hi = hi;
        return;
      }
    }
  }

 private:
  void AddRun(Key lo, Key hi) {
    if (size_ == 0) {
      Push({lo, hi, 1});
      return;
    }
    Range& last = ranges_[size_ - 1];
    if (lo <= last.hi + 1) {
      if (last.step == 1) {
        last.hi = std::max(last.hi, hi);
        return;
      }
      // The progression's last key is no longer alone: it starts the run.
      const Key key = last.hi;
      DropLast();
      AddRun(key, std::max(key, hi));
      return;
    }
    if (lo == hi) {
      AddAlone(lo);
    } else {
      Push({lo, hi, 1});
    }
  }

  // A key alone after every key of the set and not next to the last one: it follows the last
  // progression at its step, or makes one with the keys alone before it at one gap.
  void AddAlone(Key key) {
    Range& last = ranges_[size_ - 1];
    const Key gap = key - last.hi;
    if (last.step != 1) {
      if (gap == last.step) {
        last.hi = key;
      } else {
        Push({key, key, 1});
      }
      return;
    }
    if (last.lo == last.hi && gap <= UINT64_MAX) {
      std::size_t chain = 1;  // the key, and the keys alone before it at the gap
      Key first = key;
      while (chain < kLeastStepped && chain <= size_) {
        const Range& r = ranges_[size_ - chain];
        if (r.lo != r.hi || first - r.lo != gap) break;
        first = r.lo;
        ++chain;
      }
      if (chain == kLeastStepped) {
        size_ -= chain - 1;
        Push({first, key, static_cast<std::uint64_t>(gap)});
        return;
      }
    }
    Push({key, key, 1});
  }

  // Takes the last key off the last range, a progression; with too few keys left for one, they
  // are keys alone (which no key alone before them chained with, or they would have started it).
  void DropLast() {
    Range& last = ranges_[size_ - 1];
    last.hi -= last.step;
    if (Members(last) >= kLeastStepped) return;
    const Range r = last;
    --size_;
    for (Key key = r.lo;; key += r.step) {
      Push({key, key, 1});
      if (key == r.hi) break;
    }
  }

  std::vector<Range>& ranges_;
  std::size_t size_;
};

}  // namespace

std::optional<Range> Within(const Range& r, Key lo, Key hi) noexcept {
  const Key top = std::min(hi, r.hi);
  if (r.step == 1) {
    const Key first = std::max(lo, r.lo);
    if (first > top) return std::nullopt;
    return Range{first, top, 1};
  }
  const Key first = lo <= r.lo ? r.lo : r.lo + (lo - r.lo + r.step - 1) / r.step * r.step;
  if (first > top) return std::nullopt;
  const Key last = first + (top - first) / r.step * r.step;
  return Range{first, last, first == last ? 1 : r.step};
}

void AppendRange(RangeSet& set, Key lo, Key hi, std::uint64_t step) {
  Appender appender(set, set.size());
  appender.Add(lo, hi, step);
  set.resize(appender.size());
}

RangeSet Normalize(std::vector<Range> ranges) {
  // Ranges mostly come written in order, so the order is checked before they are sorted.
  const auto byLo = [](const Range& x, const Range& y) { return x.lo < y.lo; };
  if (!std::is_sorted(ranges.begin(), ranges.end(), byLo)) {
    std::sort(ranges.begin(), ranges.end(), byLo);
  }
  if (std::all_of(ranges.begin(), ranges.end(), [](const Range& r) { return r.step == 1; })) {
    // Runs, merged in place: memory it no longer needs goes back once it has halved. What
    // cannot meet a progression is taken inline, as plainly as before progressions were kept;
    // the appender sees the rest.
    static_assert(kLeastStepped >= 3);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const Key lo = ranges[i].lo;  // read first: what is kept may be written over it
      const Key hi = ranges[i].hi;
      if (kept > 0 && ranges[kept - 1].step == 1) {
        Range& last = ranges[kept - 1];
        if (last.hi + 1 >= lo) {
          last.hi = std::max(last.hi, hi);
          continue;
        }
        // A key alone chains only after two keys alone at its gap.
        const bool chains = lo == hi && last.lo == last.hi && kept >= 2 &&
                            ranges[kept - 2].lo == ranges[kept - 2].hi &&
                            last.lo - ranges[kept - 2].lo == lo - last.lo;
        if (!chains) {
          ranges[kept++] = Range{lo, hi, 1};
          continue;
        }
      }
      Appender appender(ranges, kept);
      appender.Add(lo, hi, 1);
      kept = appender.size();
    }
    ranges.resize(kept);
    if (ranges.size() < ranges.capacity() / 2) ranges.shrink_to_fit();
    return ranges;
  }
  RangeSet out;
  for (const Range& r : ranges) {
    const bool after =
        out.empty() || (out.back().step == 1 ? r.lo >= out.back().lo : r.lo >= out.back().hi);
    if (after) {
      AppendRange(out, r.lo, r.hi, r.step);
      continue;
    }
    // Within ranges already kept (progressions that interleave, or overlap ones kept since):
    // the ranges it meets are combined with it.
    const auto meets = std::partition_point(out.begin(), out.end(),
                                            [&r](const Range& x) { return x.hi + 1 < r.lo; });
    const RangeSet tail(meets, out.end());
    out.erase(meets, out.end());
    for (const Range& m : Combine(tail, RangeSet{r}, Op::kUnion)) {
      AppendRange(out, m.lo, m.hi, m.step);
    }
  }
  return out;
}

void AddWritten(std::vector<Range>& ranges, std::uint64_t lo, std::uint64_t hi, std::uint64_t step,
                std::uint64_t pad) {
  // Unpadded numbers change width at each power of ten: one range per width.
  const std::uint64_t least = pad != 0 ? pad : DigitCount(lo);
  const std::uint64_t most = pad != 0 ? pad : DigitCount(hi);
  for (std::uint64_t width = least; width <= most; ++width) {
    const std::uint64_t from = pad != 0 || width == 1 ? lo : std::max(lo, PowerOfTen(width - 1));
    const std::uint64_t to =
        pad != 0 || width >= 20 ? hi : std::min<std::uint64_t>(hi, PowerOfTen(width) - 1);
    const Range all{MakeKey(width, lo), MakeKey(width, hi), step};
    if (const std::optional<Range> r = Within(all, MakeKey(width, from), MakeKey(width, to))) {
      ranges.push_back(*r);
    }
  }
}

void AddNegative(std::vector<Range>& ranges, std::uint64_t lo, std::uint64_t hi,
                 std::uint64_t step) {
  ranges.push_back(Range{NegativeKey(hi), NegativeKey(lo), step});
}

void AddSigned(std::vector<Range>& ranges, SignedValue lo, SignedValue hi, std::uint64_t step,
               std::uint64_t pad) {
  if (lo < 0) {
    // Up to min(hi, -1), as magnitudes: from the last one's to -lo.
    const SignedValue top = std::min<SignedValue>(hi, -1);
    const SignedValue last = lo + (top - lo) / step * step;
    AddNegative(ranges, static_cast<std::uint64_t>(-last), static_cast<std::uint64_t>(-lo), step);
  }
  const SignedValue first = lo >= 0 ? lo : lo + (-lo + step - 1) / step * step;
  if (hi >= 0 && first <= hi) {
    AddWritten(ranges, static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(hi), step,
               pad);
  }
}

std::uint64_t WrittenBytes(const Range& r) noexcept {
  const auto members = [](const Range& part) {
    const Key n = Members(part);
    return n > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(n);
  };
  if (!IsNegative(r.lo)) return SaturatingMul(WidthOf(r.lo), members(r));
  // The magnitudes change width at each power of ten: the sign and the digits of each width.
  std::uint64_t bytes = 0;
  const std::uint64_t least = MagnitudeOf(r.hi);
  const std::uint64_t most = MagnitudeOf(r.lo);
  for (std::uint64_t width = DigitCount(least); width <= DigitCount(most); ++width) {
    const std::uint64_t from = std::max(least, width == 1 ? 1 : PowerOfTen(width - 1));
    const std::uint64_t to = width >= 20 ? most : std::min(most, PowerOfTen(width) - 1);
    if (const std::optional<Range> part = Within(r, NegativeKey(to), NegativeKey(from))) {
      bytes = SaturatingAdd(bytes, SaturatingMul(width + 1, members(*part)));
    }
  }
  return bytes;
}

std::uint64_t Count(const RangeSet& set) noexcept {
  std::uint64_t count = 0;
  for (const Range& r : set) {
    const Key n = Members(r);
    count = n > UINT64_MAX ? UINT64_MAX : SaturatingAdd(count, static_cast<std::uint64_t>(n));
  }
  return count;
}

namespace {

// Moves `k` past the ranges of `side` that end before the next range of `other` (from `m`) and
// `at` to that range's start; with no range of `other` left, past them all. A set met with a far
// smaller one (a group of a few ranges against a set of many) then costs the small one's ranges
// times the logarithm of the large one's, not the large one's.
void SkipTo(const RangeSet& side, std::size_t& k, const RangeSet& other, std::size_t m, Key& at) {
  if (m >= other.size()) {
    k = side.size();
    return;
  }
  const Key next = other[m].lo;
  at = next;
  const auto endsBefore = [next](const Range& r) { return r.hi < next; };
  // Balanced sets pass one range at a time: that costs no search.
  if (!endsBefore(side[k])) return;
  if (k + 1 == side.size() || !endsBefore(side[k + 1])) {
    ++k;
    return;
  }
  std::size_t step = 2;
  while (k + step < side.size() && endsBefore(side[k + step])) step *= 2;
  const auto first = side.begin() + static_cast<std::ptrdiff_t>(k + step / 2);
  const auto last = side.begin() + static_cast<std::ptrdiff_t>(std::min(k + step, side.size()));
  k = static_cast<std::size_t>(std::partition_point(first, last, endsBefore) - side.begin());
}

// Appends the keys of [at, end] that `op` keeps, where `a` and `b` are the ranges of each side
// whose span holds the piece (null: none), one of them at least a progression.
void AddPiece(RangeSet& out, Op op, const Range* a, const Range* b, Key at, Key end) {
  const std::optional<Range> inA = a != nullptr ? Within(*a, at, end) : std::nullopt;
  const std::optional<Range> inB = b != nullptr ? Within(*b, at, end) : std::nullopt;
  const auto add = [&out](const Range& r) { AppendRange(out, r.lo, r.hi, r.step); };
  if (!inA || !inB) {
    if (inA && Keeps(op, true, false)) add(*inA);
    if (inB && Keeps(op, false, true)) add(*inB);
    return;
  }
  const bool both = Keeps(op, true, true);
  if (a->step == 1 || b->step == 1) {
    // A run across the piece against a progression's keys: those are in both, the keys
    // between them in the run's side alone.
    const Range& keys = a->step == 1 ? *inB : *inA;
    const bool between = a->step == 1 ? Keeps(op, true, false) : Keeps(op, false, true);
    if (both && between) {
      AppendRange(out, at, end);
    } else if (both) {
      add(keys);
    } else if (between) {
      Key from = at;
      for (Key key = keys.lo;; key += keys.step) {
        if (key > from) AppendRange(out, from, key - 1);
        from = key + 1;
        if (key == keys.hi) break;
      }
      if (from <= end) AppendRange(out, from, end);
    }
    return;
  }
  if (*inA == *inB) {  // one step, one phase
    if (both) add(*inA);
    return;
  }
  // Progressions of other steps or phases interleave: key by key.
  Key x = inA->lo;
  Key y = inB->lo;
  bool moreX = true;
  bool moreY = true;
  const auto next = [](Key& key, bool& more, const Range& r) {
    if (key == r.hi) {
      more = false;
    } else {
      key += r.step;
    }
  };
  while (moreX || moreY) {
    if (moreX && (!moreY || x <= y)) {
      const bool alsoB = moreY && x == y;
      if (Keeps(op, true, alsoB)) AppendRange(out, x, x);
      if (alsoB) next(y, moreY, *inB);
      next(x, moreX, *inA);
    } else {
      if (Keeps(op, false, true)) AppendRange(out, y, y);
      next(y, moreY, *inB);
    }
  }
}

}  // namespace

RangeSet Combine(const RangeSet& a, const RangeSet& b, Op op) {
  // One pass along both lists, piece by piece: each piece is where neither side opens or closes
  // a range, and a piece ends at the next edge of either side. A sort of the edges cost n log n
  // and 64 bytes a range besides the result.
  RangeSet out;
  std::size_t i = 0;
  std::size_t j = 0;
  Key at = 0;  // where the next piece starts; every range before it is behind i and j
  const bool dropsA = !Keeps(op, true, false);
  const bool dropsB = !Keeps(op, false, true);
  while (i < a.size() || j < b.size()) {
    const bool moreA = i < a.size();
    const bool moreB = j < b.size();
    const bool inA = moreA && a[i].lo <= at;
    const bool inB = moreB && b[j].lo <= at;
    if (!inA && !inB) {
      at = !moreB || (moreA && a[i].lo < b[j].lo) ? a[i].lo : b[j].lo;
      continue;
    }
    // Nothing of one side alone is kept (an intersection, or what a difference takes away): its
    // ranges before the other side's next one are passed over at once.
    if (inA && !inB && dropsA) {
      SkipTo(a, i, b, j, at);
      continue;
    }
    if (inB && !inA && dropsB) {
      SkipTo(b, j, a, i, at);
      continue;
    }
    Key end = inA ? a[i].hi : b[j].hi;
    if (moreA) end = std::min(end, inA ? a[i].hi : a[i].lo - 1);
    if (moreB) end = std::min(end, inB ? b[j].hi : b[j].lo - 1);
    if ((!inA || a[i].step == 1) && (!inB || b[j].step == 1)) {
      if (Keeps(op, inA, inB)) AppendRange(out, at, end);
    } else {
      AddPiece(out, op, inA ? &a[i] : nullptr, inB ? &b[j] : nullptr, at, end);
    }
    at = end + 1;  // no key is near 2^128: widths are far below 2^63
    if (inA && a[i].hi == end) ++i;
    if (inB && b[j].hi == end) ++j;
  }
  return out;
}

bool Contains(const RangeSet& set, Key key) noexcept {
  const auto it =
      std::upper_bound(set.begin(), set.end(), key, [](Key k, const Range& r) { return k < r.lo; });
  if (it == set.begin()) return false;
  const Range& r = *std::prev(it);
  return r.hi >= key && (r.step == 1 || (key - r.lo) % r.step == 0);
}

void AppendNumber(std::string& out, Key key) {
  if (IsNegative(key)) {
    out.push_back('-');
    AppendNumber(out, MakeKey(DigitCount(MagnitudeOf(key)), MagnitudeOf(key)));
    return;
  }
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
template <typename ValueType, typename Emit>
class Folder {
 public:
  using Value = ValueType;
  Folder(Emit& emit, Autostep middle, Autostep end) : emit_(emit), middle_(middle), end_(end) {}

  // The numbers lo, lo + step, ... hi, of one width and padding.
  void Piece(std::uint64_t width, Value lo, Value hi, Value step, bool padded) {
    if (step != 1) {
      SteppedPiece(width, lo, hi, step, padded);
      return;
    }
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

  // Apart, so that the runs' path stays as it was (inlined with the writer).
  [[gnu::noinline]] void SteppedPiece(std::uint64_t width, Value lo, Value hi, Value step,
                                      bool padded) {
    // After its first two numbers the chain is of this step and ends at the second, whatever
    // came before: the numbers after it only lengthen it.
    Number(lo, width, padded);
    if (lo == hi) return;
    Number(lo + step, width, padded);
    last_ = hi;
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

// A number of a fold written with its sign: only negative numbers need more than AppendPadded.
void AppendPadded(std::string& out, SignedValue value, std::uint64_t pad) {
  if (value < 0) out.push_back('-');
  AppendPadded(out, static_cast<std::uint64_t>(value < 0 ? -value : value), pad);
}

// Writes the ranges of a Folder: "lo", "lo-hi" or "lo-hi/step", comma-separated. `Value` is
// std::uint64_t, or SignedValue for a set with negative numbers.
template <typename Value>
class TextEmit {
 public:
  explicit TextEmit(std::string& out) : out_(out) {}

  void operator()(Value lo, Value hi, Value step, std::uint64_t pad) {
    if (!first_) out_.push_back(',');
    first_ = false;
    AppendPadded(out_, lo, pad);
    if (lo != hi) {
      out_.push_back('-');
      AppendPadded(out_, hi, pad);
      if (step != 1) out_.append("/").append(std::to_string(static_cast<std::uint64_t>(step)));
    }
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// Calls visit(range, padded) with the keys of `r` below the first value of its width written
// without a leading zero, then with the others (each part when it has keys).
template <typename Visit>
void SplitPadding(const Range& r, Visit visit) {
  const Key unpadded = r.lo - ValueOf(r.lo) + UnpaddedFrom(WidthOf(r.lo));
  if (r.step == 1) {  // as plainly as before progressions were kept: a fold's every range
    if (r.lo < unpadded) visit(Range{r.lo, std::min(r.hi, unpadded - 1)}, true);
    if (r.hi >= unpadded) visit(Range{std::max(r.lo, unpadded), r.hi}, false);
    return;
  }
  if (r.lo < unpadded) {
    if (const std::optional<Range> part = Within(r, r.lo, unpadded - 1)) visit(*part, true);
  }
  if (r.hi >= unpadded) {
    if (const std::optional<Range> part = Within(r, unpadded, r.hi)) visit(*part, false);
  }
}

// Feeds the numbers of `set` to `folder`, a range at a time, each width split where its values
// stop being zero-padded. A folder of SignedValue takes the negative numbers too, which come
// first; they are never zero-padded.
template <typename Folder>
void FeedRanges(Folder& folder, const RangeSet& set) {
  for (const Range& r : set) {
    if constexpr (std::is_same_v<typename Folder::Value, SignedValue>) {
      if (IsNegative(r.lo)) {
        folder.Piece(0, -static_cast<SignedValue>(MagnitudeOf(r.lo)),
                     -static_cast<SignedValue>(MagnitudeOf(r.hi)), static_cast<SignedValue>(r.step),
                     false);
        continue;
      }
    }
    SplitPadding(r, [&folder](const Range& part, bool padded) {
      using Value = typename Folder::Value;
      folder.Piece(WidthOf(part.lo), static_cast<Value>(ValueOf(part.lo)),
                   static_cast<Value>(ValueOf(part.hi)), static_cast<Value>(part.step), padded);
    });
  }
  folder.Finish();
}

// Whether the set holds negative numbers (they come first).
bool HasNegative(const RangeSet& set) noexcept {
  return !set.empty() && IsNegative(set.front().lo);
}

template <typename Value>
void Fold(std::string& out, const RangeSet& set, Autostep autostep) {
  TextEmit<Value> emit(out);
  Folder<Value, TextEmit<Value>> folder(emit, autostep, autostep);
  FeedRanges(folder, set);
}

template <typename Value>
void Slices(std::vector<Slice>& slices, const RangeSet& set, Autostep autostep) {
  auto emit = [&slices](Value lo, Value hi, Value step, std::uint64_t pad) {
    slices.push_back(Slice{lo, hi, static_cast<std::uint64_t>(step), pad});
  };
  Folder<Value, decltype(emit)> folder(emit, std::nullopt, autostep);
  FeedRanges(folder, set);
}

// The sets with negative numbers apart and cold, so that the code of the others is compiled as
// it was (inlined as it was: the unit's growth is bounded).
[[gnu::noinline, gnu::cold]] void FoldSigned(std::string& out, const RangeSet& set,
                                             Autostep autostep) {
  Fold<SignedValue>(out, set, autostep);
}
[[gnu::noinline, gnu::cold]] void SlicesSigned(std::vector<Slice>& slices, const RangeSet& set,
                                               Autostep autostep) {
  Slices<SignedValue>(slices, set, autostep);
}

}  // namespace

void AppendFolded(std::string& out, const RangeSet& set) { AppendFolded(out, set, std::nullopt); }

void AppendFolded(std::string& out, const RangeSet& set, Autostep autostep) {
  if (HasNegative(set)) {
    FoldSigned(out, set, autostep);
    return;
  }
  Fold<std::uint64_t>(out, set, autostep);
}

std::vector<Slice> ContiguousSlices(const RangeSet& set, Autostep autostep) {
  std::vector<Slice> slices;
  if (HasNegative(set)) {
    SlicesSigned(slices, set, autostep);
  } else {
    Slices<std::uint64_t>(slices, set, autostep);
  }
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
                 -static_cast<std::int64_t>(ValueOf(r.lo)), static_cast<std::int64_t>(r.step),
                 false);
  }
  for (const Range& r : others) {
    SplitPadding(r, [&folder](const Range& part, bool padded) {
      folder.Piece(WidthOf(part.lo), static_cast<std::int64_t>(ValueOf(part.lo)),
                   static_cast<std::int64_t>(ValueOf(part.hi)),
                   static_cast<std::int64_t>(part.step), padded);
    });
  }
  folder.Finish();
  return slices;
}

}  // namespace nodepart::nodesets::detail
