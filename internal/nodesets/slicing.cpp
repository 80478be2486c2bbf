// SPDX-License-Identifier: MIT
#include "slicing.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>

#include "../text/python.hpp"
#include "detail/access.hpp"
#include "detail/pattern.hpp"
#include "detail/range_set.hpp"
#include "detail/tree.hpp"
#include "notation_rules.hpp"

namespace nodepart::nodesets {

using detail::Access;
using detail::Entry;
using detail::Key;
using detail::Pattern;
using detail::Range;
using detail::RangeSet;
using detail::Tree;

namespace {

// The tuples at places [skip, skip + take) of `tree` (of `depth` numbers), in order, as a
// canonical tree: whole values of a range are kept as one range with their sub tree, and only
// the values at the two ends of the places are cut further.
Tree Take(const Tree& tree, std::size_t depth, std::uint64_t skip, std::uint64_t take) {
  const std::vector<detail::Piece> pieces = detail::OrderedPieces(tree);
  std::vector<Tree> parts;
  const auto add = [&](Key lo, Key hi, std::uint64_t step, Tree sub) {
    Tree part;
    RangeSet keys;
    detail::AppendRange(keys, lo, hi, step);  // canonical: a few keys are no progression
    part.entries.push_back(Entry{std::move(keys), std::move(sub)});
    parts.push_back(std::move(part));
  };
  for (const detail::Piece& piece : pieces) {
    if (take == 0) break;
    const std::uint64_t each = depth == 1 ? 1 : detail::Count(*piece.sub, depth - 1);
    const std::uint64_t step = piece.range.step;
    const Key values = detail::Members(piece.range);
    const Key all = values * each;  // far below 2^128: values <= 2^64, each < 2^64
    if (skip >= all) {
      skip -= static_cast<std::uint64_t>(all);
      continue;
    }
    Key value = piece.range.lo + Key{skip / each} * step;
    const std::uint64_t inner = skip % each;
    skip = 0;
    if (inner > 0 || take < each) {  // a part of one value's tuples
      const std::uint64_t taken = std::min(take, each - inner);
      add(value, value, 1, Take(*piece.sub, depth - 1, inner, taken));
      take -= taken;
      value += step;
    }
    if (take == 0 || value > piece.range.hi) continue;
    const Key whole = std::min<Key>((piece.range.hi - value) / step + 1, take / each);
    if (whole > 0) {
      add(value, value + (whole - 1) * step, step, depth == 1 ? Tree{} : *piece.sub);
      take -= static_cast<std::uint64_t>(whole * each);
      value += whole * step;
    }
    if (take > 0 && value <= piece.range.hi) {
      add(value, value, 1, Take(*piece.sub, depth - 1, 0, take));
      take = 0;
    }
  }
  return detail::UnionAll(std::move(parts), depth);
}

NodeSet FromPatterns(std::vector<Pattern> patterns) {
  NodeSet set;
  Access::Patterns(set) = detail::UnionAll(std::move(patterns));
  return set;
}

// The keys of a set of numbers (a NumberSet part): its one pattern's, or none.
const RangeSet& Keys(const NodeSet& set) {
  // Static, so that the reference returned for an empty set stays valid. Otherwise the reference
  // points into the set itself, which must outlive its use; a temporary set must not be passed.
  static const RangeSet kNone;
  const std::vector<Pattern>& patterns = Access::Patterns(set);
  return patterns.empty() ? kNone : patterns.front().names.entries.front().keys;
}

// The set of numbers with these keys.
NodeSet Numbers(RangeSet keys) {
  std::vector<Pattern> patterns;
  // Empty keys give a set with no pattern at all, not a pattern with an empty entry: Keys tells an
  // empty set by its lack of patterns.
  if (!keys.empty()) {
    Pattern pattern;
    // The empty texts before and after the one number. Every set built here has the same pattern
    // key, so that Apply can match the numbers of two sets.
    pattern.texts = {"", ""};
    pattern.key = detail::PatternKey(pattern.texts);
    pattern.names.entries.push_back(Entry{std::move(keys), Tree{}});
    patterns.push_back(std::move(pattern));
  }
  NodeSet set;
  Access::Patterns(set) = std::move(patterns);
  return set;
}

// The keys of the numbers of a slice.
RangeSet SliceKeys(const detail::Slice& slice) {
  std::vector<Range> ranges;
  detail::AddSigned(ranges, slice.lo, slice.hi, slice.step, slice.pad);
  return detail::Normalize(std::move(ranges));
}

}  // namespace

NodeSet Select(const NodeSet& set, std::span<const Places> places) {
  // Sorted by first place, so that one forward walk of the patterns meets the places in order.
  // Callers may therefore pass them in any order, as RandomPlaces does.
  std::vector<Places> sorted(places.begin(), places.end());
  std::sort(sorted.begin(), sorted.end(),
            [](const Places& a, const Places& b) { return a.first < b.first; });
  std::vector<Pattern> out;
  std::uint64_t offset = 0;  // the place of the pattern's first name
  std::size_t first = 0;     // the first places not wholly before the pattern
  for (const Pattern& pattern : Access::Patterns(set)) {
    const std::uint64_t count = detail::Count(pattern);
    const std::uint64_t end = detail::SaturatingAdd(offset, count);
    // Only leading places are dropped for good. With the places {0, 100} and {5, 1} and a pattern
    // starting at 50, the first one holds the index back, and the second is passed over below,
    // where from is 50 and to is 6.
    while (first < sorted.size() &&
           detail::SaturatingAdd(sorted[first].first, sorted[first].count) <= offset) {
      ++first;
    }
    std::vector<Tree> trees;
    // A pattern without numbers adds no tree, so an empty list of trees can't tell whether it was
    // selected.
    bool any = false;
    for (std::size_t i = first; i < sorted.size() && sorted[i].first < end; ++i) {
      // The places cut to this pattern's part of the order. With patterns of 3 and 5 names, the
      // places {2, 3} give one name at 2 of the first pattern and two names at 0 of the second.
      const std::uint64_t from = std::max(sorted[i].first, offset);
      const std::uint64_t to =
          std::min(detail::SaturatingAdd(sorted[i].first, sorted[i].count), end);
      if (from >= to) continue;
      any = true;
      if (pattern.Depth() > 0) {
        trees.push_back(Take(pattern.names, pattern.Depth(), from - offset, to - from));
      }
    }
    if (any) {
      Pattern selected{pattern.key, pattern.texts, Tree{}};
      // Overlapping places give overlapping trees; the union keeps each name once.
      if (pattern.Depth() > 0) selected.names = detail::UnionAll(std::move(trees), pattern.Depth());
      out.push_back(std::move(selected));
    }
    offset = end;
  }
  NodeSet result;
  Access::Patterns(result) = std::move(out);  // in order already, each pattern once
  return result;
}

void Split(const NodeSet& set, std::uint64_t parts, const std::function<void(NodeSet)>& part) {
  const std::uint64_t count = set.Count();
  // 10 names in 3 parts give size 3 and left 1, so parts of 4, 3 and 3. A parts of 0 would divide
  // by zero.
  const std::uint64_t size = count / parts;
  const std::uint64_t left = count % parts;
  // One walk of the patterns for all the parts: a part per Select walked them all each time.
  const std::vector<Pattern>& patterns = Access::Patterns(set);
  std::size_t p = 0;
  std::uint64_t offset = 0;  // the place of the first name of patterns[p]
  std::uint64_t begin = 0;
  // With more parts than names, size is 0 and the loop ends after one part for each name: 3 names
  // in 5 parts make 3 sets, none of them empty.
  for (std::uint64_t i = 0; i < std::min(parts, count); ++i) {
    const std::uint64_t end = begin + size + (i < left ? 1 : 0);
    std::vector<Pattern> out;
    while (p < patterns.size()) {
      const Pattern& pattern = patterns[p];
      const std::uint64_t last = offset + detail::Count(pattern);  // one past its last name
      const std::uint64_t from = std::max(begin, offset);
      const std::uint64_t to = std::min(end, last);
      if (from < to) {
        Pattern piece{pattern.key, pattern.texts, Tree{}};
        if (pattern.Depth() > 0) {
          piece.names = Take(pattern.names, pattern.Depth(), from - offset, to - from);
        }
        out.push_back(std::move(piece));
      }
      // The pattern still has names for the next part, so p and offset stay on it. When last
      // equals end the pattern is used up and the walk moves on.
      if (last > end) break;
      offset = last;
      ++p;
    }
    NodeSet cut;
    Access::Patterns(cut) = std::move(out);  // in order, each pattern once
    part(std::move(cut));
    begin = end;
  }
}

bool Contiguous(const NodeSet& set, std::optional<std::int64_t> autostep,
                const std::function<void(NodeSet)>& part) {
  const auto add = [&part](const Pattern& pattern, Tree names) {
    part(FromPatterns({Pattern{pattern.key, pattern.texts, std::move(names)}}));
  };
  for (const Pattern& pattern : Access::Patterns(set)) {
    const std::size_t depth = pattern.Depth();
    if (depth == 0) {
      add(pattern, Tree{});
      continue;
    }
    // Each product cut along each number in turn, the cuts of one number kept in order and
    // those of the numbers before varying fastest (RangeSetND.contiguous).
    for (const std::vector<RangeSet>& product : detail::Products(pattern.names, depth)) {
      std::vector<std::vector<RangeSet>> cut{product};
      for (std::size_t d = 0; d < depth; ++d) {
        std::vector<std::vector<RangeSet>> next;
        for (const std::vector<RangeSet>& vector : cut) {
          for (const detail::Slice& slice : detail::ContiguousSlices(vector[d], autostep)) {
            if (slice.hi == -1) return false;
            // The other numbers' sets copied, not this one's: a copy of the whole vector a
            // slice made the slicing quadratic in the runs.
            std::vector<RangeSet> piece;
            piece.reserve(depth);
            for (std::size_t k = 0; k < depth; ++k) {
              piece.push_back(k == d ? SliceKeys(slice) : vector[k]);
            }
            next.push_back(std::move(piece));
          }
        }
        cut = std::move(next);
      }
      for (std::vector<RangeSet>& piece : cut) add(pattern, detail::Product(std::move(piece)));
    }
  }
  return true;
}

namespace {

// `count` distinct places below `total` (count < total), each set of them equally likely:
// Floyd's sampling, `count` draws.
std::vector<Places> RandomPlaces(std::uint64_t total, std::uint64_t count,
                                 std::mt19937_64& engine) {
  std::unordered_set<std::uint64_t> chosen;
  chosen.reserve(static_cast<std::size_t>(count));
  // For a total of 10 and a count of 3, j is 7, 8 and 9, and each turn adds exactly one place.
  // When t is already chosen, j itself can't be, because the earlier turns drew only from places
  // below j.
  for (std::uint64_t j = total - count; j < total; ++j) {
    const std::uint64_t t = std::uniform_int_distribution<std::uint64_t>(0, j)(engine);
    if (!chosen.insert(t).second) chosen.insert(j);
  }
  std::vector<Places> places;
  places.reserve(chosen.size());
  // The order of the hash set doesn't matter, since Select sorts the places.
  for (const std::uint64_t place : chosen) places.push_back(Places{place, 1});
  return places;
}

}  // namespace

NodeSet Pick(const NodeSet& set, std::uint64_t count, std::mt19937_64& engine) {
  const std::uint64_t total = set.Count();
  // Returns without a draw, so the engine's state is unchanged. It also keeps the condition of
  // RandomPlaces that count is below total.
  if (count >= total) return set;
  return Select(set, RandomPlaces(total, count, engine));
}

std::uint64_t NumberSet::Count() const noexcept {
  return detail::SaturatingAdd(negatives.Count(), others.Count());
}

// A number belongs to one half only, so applying the operation to each half apart gives the result
// for the whole set.
void NumberSet::Apply(Op op, const NumberSet& other) {
  negatives.Apply(op, other.negatives);
  others.Apply(op, other.others);
}

namespace {

// The parts of a Python str.split(sep) of `text`.
std::vector<std::string_view> SplitAt(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(sep, start);
    // Empty parts are kept: "1," gives "1" and "", and an empty text gives one empty part.
    // ParseRange then refuses them as an empty range.
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

errors::Error NumbersError(std::string_view range, std::string_view what) {
  std::string text(ErrBadNumbers.text());
  text.append(": ").append(what).append(": \"").append(range).append("\"");
  return errors::Error(ErrBadNumbers, std::move(text));
}

// The integers lo, lo + step, ... up to hi (within kMaxNumberMagnitude of 0), the negative ones as
// their magnitudes into `negatives`, the others written with `pad` digits into `others`.
void AddProgression(std::int64_t lo, std::int64_t hi, std::int64_t step, std::uint64_t pad,
                    std::vector<Range>& negatives, std::vector<Range>& others) {
  const auto stride = static_cast<std::uint64_t>(step);
  if (lo < 0) {
    // Up to min(hi, -1): the magnitudes from the last one's to -lo.
    const std::int64_t top = std::min<std::int64_t>(hi, -1);
    // The last negative number of the progression, not simply top, because the magnitudes are
    // counted upwards from it. For -5 to 4 by 3, top is -1 and last is -2, so the magnitudes are 2
    // and 5; starting at 1 would give 1 and 4.
    const std::int64_t last = lo + (top - lo) / step * step;
    detail::AddWritten(negatives, static_cast<std::uint64_t>(-last),
                       static_cast<std::uint64_t>(-lo), stride, 0);
  }
  // The first number from 0 upwards that keeps the stride. For -5 to 4 by 3 it is -5 + 7 / 3 * 3 =
  // 1, so 1 and 4 are added. With a large step it can lie past hi, and then nothing is added.
  const std::int64_t first = lo >= 0 ? lo : lo + (-lo + step - 1) / step * step;
  if (hi >= 0 && first <= hi) {
    detail::AddWritten(others, static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(hi),
                       stride, pad);
  }
}

// The progression lo..hi of `step` (each bound within kMaxNumberMagnitude of 0) added as
// AddProgression adds it, once checked as RangeSet._parse and RangeSet.add_range check a range:
// ordered, a step of 1 or more, fewer than 10^9 numbers from start to end, and within `limit`
// numbers counted with those of `counted` before.
std::optional<errors::Error> CheckedProgression(std::string_view written, std::int64_t lo,
                                                std::int64_t hi, std::int64_t step,
                                                std::uint64_t pad, std::vector<Range>& negatives,
                                                std::vector<Range>& others, std::uint64_t& counted,
                                                std::uint64_t limit) {
  if (lo > hi || step < 1) return NumbersError(written, "invalid values in range");
  // From -2^62 to 2^62 the difference is 2^63, past an int64: it is taken unsigned.
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  if (span >= 999'999'999) return NumbersError(written, "range too large");
  const auto stride = static_cast<std::uint64_t>(step);
  const std::uint64_t count = span / stride + 1;
  if (count > limit - std::min(counted, limit)) {
    return NumbersError(written, "past the limit of " + std::to_string(limit) + " numbers");
  }
  counted += count;
  AddProgression(lo, hi, step, pad, negatives, others);
  return std::nullopt;
}

// One range of RangeSet._parse, added to `negatives` and `others` (as ranges of keys).
std::optional<errors::Error> ParseRange(std::string_view written, std::vector<Range>& negatives,
                                        std::vector<Range>& others, std::uint64_t& counted,
                                        std::uint64_t limit) {
  const std::string_view subrange = text::StripSpace(written);
  std::string_view base = subrange;
  std::string_view stepText = "1";
  if (const std::size_t slash = subrange.find('/'); slash != std::string_view::npos) {
    base = subrange.substr(0, slash);
    stepText = subrange.substr(slash + 1);
  }
  const std::optional<std::int64_t> step = text::PythonInt(stepText, 10);
  if (!step) return NumbersError(subrange, "cannot convert string to integer");
  int beginSign = 1;
  int endSign = 1;
  std::string_view begin;
  std::string_view end;
  if (base.find('-') == std::string_view::npos) {
    if (*step != 1) return NumbersError(subrange, "invalid step usage");
    begin = end = base;
  } else {
    const std::vector<std::string_view> parts = SplitAt(base, '-');
    if (parts.size() == 2) {
      begin = text::StripSpace(parts[0]);
      end = text::StripSpace(parts[1]);
      if (begin.empty()) {  // "-5"
        begin = end;
        beginSign = endSign = -1;
      }
    } else if (parts.size() == 3) {  // "-0-3"
      begin = text::StripSpace(parts[1]);
      end = text::StripSpace(parts[2]);
      beginSign = -1;
    } else if (parts.size() == 4) {  // "-8--4"
      begin = text::StripSpace(parts[1]);
      end = text::StripSpace(parts[3]);
      beginSign = endSign = -1;
    } else {
      return NumbersError(subrange, "too many '-'");
    }
  }
  // The padding, as RangeSet._parse finds it.
  const std::optional<std::int64_t> beginValue = text::PythonInt(begin, 10);
  const std::optional<std::int64_t> endValue = text::PythonInt(end, 10);
  const auto unconvertible = [&] {
    return NumbersError(subrange,
                        subrange.empty() ? "empty range" : "cannot convert string to integer");
  };
  if (!beginValue || !endValue) return unconvertible();
  std::uint64_t pad = 0;
  std::uint64_t endPad = 0;
  std::optional<std::int64_t> start;
  if (*beginValue != 0) {
    const std::string_view stripped =
        begin.substr(std::min(begin.find_first_not_of('0'), begin.size()));
    if (stripped.size() < begin.size()) pad = begin.size();
    start = text::PythonInt(stripped, 10);
  } else {
    if (begin.size() > 1) pad = begin.size();
    start = 0;
  }
  const std::string_view ends =
      *endValue != 0 ? end.substr(std::min(end.find_first_not_of('0'), end.size())) : end;
  if (ends.size() < end.size()) endPad = end.size();
  if ((pad > 0 || endPad > 0) && begin.size() != end.size()) {
    return NumbersError(subrange, "padding length mismatch");
  }
  const std::optional<std::int64_t> stop = text::PythonInt(ends, 10);
  if (!start || !stop) return unconvertible();
  if (pad > 0 && beginSign < 0) {
    return NumbersError(subrange, "padding not supported in negative ranges");
  }
  const auto bound = static_cast<std::int64_t>(kMaxNumberMagnitude);
  if (*start > bound || *stop > bound || *start < -bound || *stop < -bound) {
    return NumbersError(subrange, "number past 2^62");
  }
  return CheckedProgression(subrange, *start * beginSign, *stop * endSign, *step, pad, negatives,
                            others, counted, limit);
}

// The slices of a set in its order (detail::SignedSlices).
std::vector<detail::SignedSlice> SlicesOf(const NumberSet& set,
                                          std::optional<std::int64_t> autostep) {
  // The slices are built from references into the set's own keys, so nothing is copied first.
  // AppendFold passes its autostep here; SlicePlaces and Integers pass none and get runs of step
  // 1.
  return detail::SignedSlices(Keys(set.negatives), Keys(set.others), autostep, autostep);
}

void AppendSigned(std::string& out, std::int64_t value, std::uint64_t pad) {
  // Negated as an unsigned value, which is defined for INT64_MIN too, where negating the signed
  // value would overflow.
  std::string digits = std::to_string(value < 0 ? -static_cast<std::uint64_t>(value)
                                                : static_cast<std::uint64_t>(value));
  if (value < 0) out.push_back('-');
  // The padding counts digits only and goes after the sign: 5 with pad 3 is written 005.
  if (digits.size() < pad) out.append(pad - digits.size(), '0');
  out.append(digits);
}

}  // namespace

std::optional<errors::Error> ParseNumbers(std::string_view text, NumberSet& out,
                                          std::uint64_t limit) {
  std::vector<Range> negatives;
  std::vector<Range> others;
  std::uint64_t counted = 0;
  for (const std::string_view range : SplitAt(text, ',')) {
    // Returns before out is touched; the ranges read so far live only in the local vectors.
    if (auto err = ParseRange(range, negatives, others, counted, limit)) return err;
  }
  // The ranges are in the order they were written and may overlap, so they are normalized before
  // they become keys: "5,1-3,2" holds 1-3 and 5.
  NumberSet parsed{Numbers(detail::Normalize(std::move(negatives))),
                   Numbers(detail::Normalize(std::move(others)))};
  // A union, so numbers already in out are kept and the new ones join them.
  out.Apply(Op::kUnion, parsed);
  return std::nullopt;
}

std::optional<errors::Error> AddRange(NumberSet& out, std::int64_t start, std::int64_t stop,
                                      std::int64_t step, std::uint64_t pad) {
  const std::string written = std::to_string(start) + ", " + std::to_string(stop) + ", " +
                              std::to_string(step) + ", " + std::to_string(pad);
  const auto bound = static_cast<std::int64_t>(kMaxNumberMagnitude);
  if (start > bound || start < -bound || stop > bound + 1 || stop < -bound) {
    return NumbersError(written, "number past 2^62");
  }
  if (pad > 0 && start < 0) {
    return NumbersError(written, "padding not supported in negative ranges");
  }
  std::vector<Range> negatives;
  std::vector<Range> others;
  std::uint64_t counted = 0;
  if (auto err = CheckedProgression(written, start, stop - 1, step, pad, negatives, others, counted,
                                    UINT64_MAX)) {
    return err;
  }
  out.Apply(Op::kUnion, NumberSet{Numbers(detail::Normalize(std::move(negatives))),
                                  Numbers(detail::Normalize(std::move(others)))});
  return std::nullopt;
}

std::vector<NumberSlice> FoldSlices(const NumberSet& set, std::optional<std::int64_t> autostep) {
  std::vector<NumberSlice> out;
  for (const detail::SignedSlice& slice : SlicesOf(set, autostep)) {
    out.push_back(NumberSlice{slice.lo, slice.hi, slice.step, slice.pad});
  }
  return out;
}

void ForEachNumber(const NumberSet& set, NameSink sink) {
  // The negative numbers from the lowest: their magnitudes from the last.
  const std::vector<std::string> negatives = set.negatives.Names();
  // Larger magnitudes are lower numbers: the names 1, 2, 5 are given as -5, -2, -1. The index is
  // tested before it is lowered, so the unsigned value doesn't wrap inside the loop.
  for (std::size_t i = negatives.size(); i-- > 0;) sink("-" + negatives[i]);
  set.others.ForEachName(sink);
}

void AppendFold(std::string& out, const NumberSet& set, std::optional<std::int64_t> autostep) {
  // Commas go only between the slices of this set. Text already in out is kept and gets no comma
  // after it.
  bool first = true;
  for (const detail::SignedSlice& slice : SlicesOf(set, autostep)) {
    if (!first) out.push_back(',');
    first = false;
    AppendSigned(out, slice.lo, slice.pad);
    if (slice.lo != slice.hi) {
      out.push_back('-');
      AppendSigned(out, slice.hi, slice.pad);
      if (slice.step != 1) out.append("/").append(std::to_string(slice.step));
    }
  }
}

std::vector<Places> SlicePlaces(const NumberSet& set, std::uint64_t length) {
  // Turns a bound into a place: with a length of 10, -3 becomes 7, and -12 is held at 0.
  const auto place = [length](std::int64_t bound) -> std::uint64_t {
    if (bound >= 0) return static_cast<std::uint64_t>(bound);
    const auto back = static_cast<std::uint64_t>(-bound);
    return back >= length ? 0 : length - back;
  };
  std::vector<Places> places;
  for (const detail::SignedSlice& slice : SlicesOf(set, std::nullopt)) {
    // Steps other than 1 do not occur without an autostep: a slice is a run or one number.
    const std::uint64_t from = place(slice.lo);
    // One is added to the bound before it is turned into a place. With a length of 10, -3 to -2
    // gives 7 to 9, two places, while -3 to -1 gives an end of 0 and so nothing. An end past the
    // sequence is cut to its length: 8 to 20 gives 8 and 9.
    const std::uint64_t to = std::min(place(slice.hi + 1), length);
    if (from < to) places.push_back(Places{from, to - from});
  }
  return places;
}

NumberSet Select(const NumberSet& set, std::span<const Places> places) {
  const std::uint64_t negatives = set.negatives.Count();
  std::vector<Places> low;  // in the order of the magnitudes, the reverse of the numbers'
  std::vector<Places> high;
  for (const Places& p : places) {
    const std::uint64_t end = detail::SaturatingAdd(p.first, p.count);
    if (p.first < negatives) {
      const std::uint64_t last = std::min(end, negatives);
      // Mirrors the places within the negatives. For -5, -3, -1 the magnitudes are held as 1, 3,
      // 5; the first two places give {3 - 2, 2}, which are the magnitudes 3 and 5.
      low.push_back(Places{negatives - last, last - p.first});
    }
    // Places that span both halves add to each: with 3 negatives, {2, 3} gives the last negative
    // and the first two of the others.
    if (end > negatives) {
      const std::uint64_t first = std::max(p.first, negatives);
      high.push_back(Places{first - negatives, end - first});
    }
  }
  return NumberSet{Select(set.negatives, low), Select(set.others, high)};
}

void Split(const NumberSet& set, std::uint64_t parts, const std::function<void(NumberSet)>& part) {
  const std::uint64_t count = set.Count();
  const std::uint64_t size = count / parts;
  const std::uint64_t left = count % parts;
  std::uint64_t begin = 0;
  for (std::uint64_t i = 0; i < std::min(parts, count); ++i) {
    // 7 numbers in 3 parts give the places 0-2, 3-4 and 5-6.
    const Places places{begin, size + (i < left ? 1 : 0)};
    part(Select(set, std::span<const Places>(&places, 1)));  // two patterns at most to walk
    begin += places.count;
  }
}

bool Contiguous(const NumberSet& set, std::optional<std::int64_t> autostep,
                const std::function<void(NumberSet)>& part) {
  // Only the second autostep is passed on, unlike in SlicesOf, which gives the same one twice.
  for (const detail::SignedSlice& slice :
       detail::SignedSlices(Keys(set.negatives), Keys(set.others), std::nullopt, autostep)) {
    // Checked before the part is built, so the failing part is not given, but those before it
    // already were. A caller that sees false has to deal with them.
    if (slice.hi == -1) return false;
    std::vector<Range> negatives;
    std::vector<Range> others;
    // Puts a slice back into the two halves: -2 to 1 becomes the magnitudes 1-2 and the numbers
    // 0-1.
    AddProgression(slice.lo, slice.hi, slice.step, slice.pad, negatives, others);
    part(NumberSet{Numbers(detail::Normalize(std::move(negatives))),
                   Numbers(detail::Normalize(std::move(others)))});
  }
  return true;
}

NumberSet Pick(const NumberSet& set, std::uint64_t count, std::mt19937_64& engine) {
  const std::uint64_t total = set.Count();
  if (count >= total) return set;
  return Select(set, RandomPlaces(total, count, engine));
}

std::vector<std::int64_t> Integers(const NumberSet& set) {
  std::vector<std::int64_t> integers;
  for (const detail::SignedSlice& slice : SlicesOf(set, std::nullopt)) {
    for (std::int64_t value = slice.lo;; value += slice.step) {
      integers.push_back(value);
      // Tests the distance left before stepping, so value never goes past slice.hi.
      if (slice.hi - value < slice.step) break;
    }
  }
  return integers;
}

}  // namespace nodepart::nodesets
