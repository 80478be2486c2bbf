// SPDX-License-Identifier: MIT
// Range sets on their own: their canonical form, their operations against a model of plain keys,
// the numbers of a written range, and the 1-D fold.
#include "range_set.hpp"

#include <gtest/gtest.h>

#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/node_set.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "access.hpp"
#include "pattern.hpp"

namespace nodepart::nodesets::detail {
namespace {

// Keys of width 1, so that a model of small values is a model of keys.
Key K(std::uint64_t value) { return MakeKey(1, value); }

std::set<Key> KeysOf(const RangeSet& set) {
  std::set<Key> keys;
  for (const Range& r : set) {
    for (Key k = r.lo; k <= r.hi; k += r.step) keys.insert(k);
  }
  return keys;
}

// The canonical list of a set of keys, from the rule itself (range_set.hpp): maximal runs, and
// the keys alone between them grouped from the lowest, each with the keys alone that follow it
// at the gap to the next when they are kLeastStepped or more.
RangeSet CanonicalOf(const std::set<Key>& keys) {
  RangeSet runs;
  for (const Key k : keys) {
    if (!runs.empty() && runs.back().hi + 1 == k) {
      runs.back().hi = k;
    } else {
      runs.push_back({k, k});
    }
  }
  RangeSet out;
  for (std::size_t i = 0; i < runs.size();) {
    std::size_t j = i + 1;
    const bool alone = runs[i].lo == runs[i].hi;
    if (alone && j < runs.size() && runs[j].lo == runs[j].hi &&
        runs[j].lo - runs[i].lo <= UINT64_MAX) {
      const Key gap = runs[j].lo - runs[i].lo;
      while (j < runs.size() && runs[j].lo == runs[j].hi && runs[j].lo - runs[j - 1].lo == gap) {
        ++j;
      }
      if (j - i >= kLeastStepped) {
        out.push_back({runs[i].lo, runs[j - 1].lo, static_cast<std::uint64_t>(gap)});
        i = j;
        continue;
      }
    }
    out.push_back(runs[i]);
    ++i;
  }
  return out;
}

// The same keys as a plain list, a range a run: what the fold read before progressions were kept.
RangeSet RunsOf(const std::set<Key>& keys) {
  RangeSet runs;
  for (const Key k : keys) {
    if (!runs.empty() && runs.back().hi + 1 == k) {
      runs.back().hi = k;
    } else {
      runs.push_back({k, k});
    }
  }
  return runs;
}

// Whether the list is canonical: exactly the list the rule gives for its keys.
bool Canonical(const RangeSet& set) { return set == CanonicalOf(KeysOf(set)); }

// A random list of written ranges, runs and progressions (of a step of 2 to 4, long enough now
// and then to make one) of values below `span`, zero-padded to 3 digits or, with `padded`
// false or now and then, not padded (so of widths 1 to 3).
std::vector<Range> RandomRanges(std::mt19937_64& random, std::uint64_t most, std::uint64_t span,
                                bool padded) {
  std::vector<Range> ranges;
  for (std::uint64_t i = random() % (most + 1); i > 0; --i) {
    const std::uint64_t lo = random() % span;
    const std::uint64_t step = random() % 2 == 0 ? 1 : 2 + random() % 3;
    const std::uint64_t count = 1 + random() % (step == 1 ? 6 : 2 * kLeastStepped);
    AddWritten(ranges, lo, lo + (count - 1) * step, step, padded && random() % 2 == 0 ? 3 : 0);
  }
  return ranges;
}

TEST(RangeSet, NormalizeMergesOverlapsAndNeighboursInAnyOrder) {
  struct Case {
    std::vector<Range> in;
    RangeSet want;
  };
  const Case cases[] = {
      {{}, {}},
      {{{K(5), K(7)}, {K(1), K(2)}}, {{K(1), K(2)}, {K(5), K(7)}}},
      {{{K(1), K(2)}, {K(3), K(4)}}, {{K(1), K(4)}}},  // touching
      {{{K(4), K(9)}, {K(1), K(5)}, {K(2), K(3)}}, {{K(1), K(9)}}},
      {{{K(1), K(1)}, {K(1), K(1)}, {K(3), K(3)}}, {{K(1), K(1)}, {K(3), K(3)}}},
      // Two widths never touch: 9 and 10 are keys of widths 1 and 2.
      {{{MakeKey(2, 10), MakeKey(2, 10)}, {K(9), K(9)}},
       {{K(9), K(9)}, {MakeKey(2, 10), MakeKey(2, 10)}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Normalize(c.in), c.want) << c.in.size();
}

TEST(RangeSet, OperationsMatchAModelOfKeys) {
  std::mt19937_64 random(20261221);
  const auto randomSet = [&] {
    std::vector<Range> ranges;
    for (std::uint64_t i = random() % 6; i > 0; --i) {
      const std::uint64_t lo = random() % 40;
      ranges.push_back({K(lo), K(lo + random() % 6)});
    }
    return Normalize(std::move(ranges));
  };
  for (int round = 0; round < 2000; ++round) {
    const RangeSet a = randomSet();
    const RangeSet b = randomSet();
    const std::set<Key> ka = KeysOf(a);
    const std::set<Key> kb = KeysOf(b);
    for (const Op op : {Op::kUnion, Op::kIntersection, Op::kDifference, Op::kSymmetricDifference}) {
      const RangeSet got = Combine(a, b, op);
      EXPECT_TRUE(Canonical(got));
      std::set<Key> want;
      for (std::uint64_t v = 0; v < 50; ++v) {
        if (Keeps(op, ka.contains(K(v)), kb.contains(K(v)))) want.insert(K(v));
      }
      EXPECT_EQ(KeysOf(got), want) << static_cast<int>(op);
    }
    EXPECT_EQ(Count(a), ka.size());
    for (std::uint64_t v = 0; v < 50; ++v) EXPECT_EQ(Contains(a, K(v)), ka.contains(K(v))) << v;
  }
}

// A set of many ranges met with one of a few, each way round: the ranges of the large one that
// an intersection or a difference drops are passed over by a search, whose every step count
// (one range, two, a power of two and past it, the end) the sizes here reach.
TEST(RangeSet, OperationsOfALargeAndASmallSetMatchTheModel) {
  std::mt19937_64 random(20261222);
  constexpr std::uint64_t kSpan = 3000;
  const auto randomSet = [&](std::uint64_t most) {
    std::vector<Range> ranges;
    for (std::uint64_t i = random() % (most + 1); i > 0; --i) {
      const std::uint64_t lo = random() % kSpan;
      ranges.push_back({K(lo), K(lo + random() % 4)});
    }
    return Normalize(std::move(ranges));
  };
  for (int round = 0; round < 100; ++round) {
    const RangeSet large = randomSet(400);
    const RangeSet small = randomSet(4);
    const std::set<Key> kl = KeysOf(large);
    const std::set<Key> ks = KeysOf(small);
    for (const Op op : {Op::kUnion, Op::kIntersection, Op::kDifference, Op::kSymmetricDifference}) {
      for (const bool largeFirst : {true, false}) {
        const RangeSet got = largeFirst ? Combine(large, small, op) : Combine(small, large, op);
        EXPECT_TRUE(Canonical(got));
        std::set<Key> want;
        for (std::uint64_t v = 0; v < kSpan + 4; ++v) {
          const bool inL = kl.contains(K(v));
          const bool inS = ks.contains(K(v));
          if (largeFirst ? Keeps(op, inL, inS) : Keeps(op, inS, inL)) want.insert(K(v));
        }
        EXPECT_EQ(KeysOf(got), want) << static_cast<int>(op) << " large first " << largeFirst;
      }
    }
  }
}

TEST(RangeSet, WrittenRangesSplitAtEachWidth) {
  struct Case {
    std::uint64_t lo, hi, step, pad;
    RangeSet want;
  };
  const Case cases[] = {
      {8, 12, 1, 0, {{K(8), K(9)}, {MakeKey(2, 10), MakeKey(2, 12)}}},
      {8, 12, 1, 2, {{MakeKey(2, 8), MakeKey(2, 12)}}},
      {98,
       102,
       2,
       0,
       {{MakeKey(2, 98), MakeKey(2, 98)},
        {MakeKey(3, 100), MakeKey(3, 100)},
        {MakeKey(3, 102), MakeKey(3, 102)}}},
      {UINT64_MAX - 1, UINT64_MAX, 1, 0, {{MakeKey(20, UINT64_MAX - 1), MakeKey(20, UINT64_MAX)}}},
  };
  for (const Case& c : cases) {
    std::vector<Range> ranges;
    AddWritten(ranges, c.lo, c.hi, c.step, c.pad);
    EXPECT_EQ(Normalize(ranges), c.want) << c.lo << "-" << c.hi << "/" << c.step;
  }
}

// The expected texts are ClusterShell's `nodeset -f` 1.9.1 of the same numbers in brackets.
TEST(RangeSet, FoldsAsClusterShell) {
  struct Case {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keys;  // width, value
    std::string want;
  };
  const Case cases[] = {
      {{{1, 1}, {1, 3}, {1, 5}, {1, 7}}, "1,3,5,7"},
      {{{1, 0}, {1, 1}, {1, 2}, {1, 5}, {1, 8}, {1, 9}, {2, 10}, {3, 10}, {3, 11}},
       "0-2,5,8-10,010-011"},
      {{{2, 6},   {2, 7},   {2, 9},   {2, 12},  {2, 15},  {2, 18}, {2, 21}, {2, 24},
        {2, 93},  {2, 94},  {2, 95},  {2, 96},  {2, 97},  {2, 98}, {2, 99}, {3, 100},
        {3, 101}, {3, 102}, {3, 103}, {3, 104}, {3, 105}, {3, 106}},
       "06-07,09,12,15,18,21,24,93-99,100-106"},
      {{{20, UINT64_MAX - 1}, {20, UINT64_MAX}}, "18446744073709551614-18446744073709551615"},
  };
  for (const Case& c : cases) {
    std::vector<Range> ranges;
    for (const auto& [width, value] : c.keys) {
      ranges.push_back({MakeKey(width, value), MakeKey(width, value)});
    }
    std::string out;
    AppendFolded(out, Normalize(std::move(ranges)));
    EXPECT_EQ(out, c.want);
  }
}

// Sets of runs and progressions of several steps and phases, built every way (Normalize of lists
// in any order, AppendRange key by key and range by range), against the rule, and every
// operation, the count, membership, the fold with and without an autostep and the slices
// against a model of plain keys.
TEST(RangeSet, SteppedSetsMatchAModelOfKeys) {
  std::mt19937_64 random(20270104);
  constexpr std::uint64_t kSpan = 150;
  const auto modelOf = [](const std::vector<Range>& ranges) {
    std::set<Key> keys;
    for (const Range& r : ranges) {
      for (Key k = r.lo; k <= r.hi; k += r.step) keys.insert(k);
    }
    return keys;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<Range> ra = RandomRanges(random, 6, kSpan, true);
    std::vector<Range> rb = RandomRanges(random, 6, kSpan, round % 2 == 0);
    const std::set<Key> ka = modelOf(ra);
    const std::set<Key> kb = modelOf(rb);
    std::shuffle(ra.begin(), ra.end(), random);
    const RangeSet a = Normalize(ra);
    const RangeSet b = Normalize(rb);
    ASSERT_EQ(a, CanonicalOf(ka)) << round;
    ASSERT_EQ(b, CanonicalOf(kb)) << round;
    RangeSet byKey;
    for (const Key k : ka) AppendRange(byKey, k, k);
    EXPECT_EQ(byKey, a);
    RangeSet byRange;
    for (const Range& r : RunsOf(ka)) AppendRange(byRange, r.lo, r.hi);
    EXPECT_EQ(byRange, a);
    RangeSet again;  // the canonical ranges themselves, each after the last
    for (const Range& r : a) AppendRange(again, r.lo, r.hi, r.step);
    EXPECT_EQ(again, a);
    for (const Op op : {Op::kUnion, Op::kIntersection, Op::kDifference, Op::kSymmetricDifference}) {
      std::set<Key> want;
      for (const Key k : ka) {
        if (Keeps(op, true, kb.contains(k))) want.insert(k);
      }
      for (const Key k : kb) {
        if (Keeps(op, ka.contains(k), true)) want.insert(k);
      }
      EXPECT_EQ(Combine(a, b, op), CanonicalOf(want)) << static_cast<int>(op) << " " << round;
    }
    EXPECT_EQ(Count(a), ka.size());
    for (std::uint64_t width = 1; width <= 3; ++width) {
      for (std::uint64_t v = 0; v < kSpan + std::uint64_t{8} * kLeastStepped; ++v) {
        const Key k = MakeKey(width, v);
        EXPECT_EQ(Contains(a, k), ka.contains(k)) << v;
      }
    }
    for (const Autostep autostep :
         {Autostep{}, Autostep{1}, Autostep{2}, Autostep{3}, Autostep{9}}) {
      std::string got;
      std::string want;
      AppendFolded(got, a, autostep);
      AppendFolded(want, RunsOf(ka), autostep);
      EXPECT_EQ(got, want);
      EXPECT_EQ(ContiguousSlices(a, autostep), ContiguousSlices(RunsOf(ka), autostep));
      if (round % 2 == 1) {  // negative numbers are never zero-padded
        EXPECT_EQ(SignedSlices(b, a, autostep, autostep),
                  SignedSlices(RunsOf(kb), RunsOf(ka), autostep, autostep));
      }
    }
  }
}

// A written stepped range is a progression a width, near 2^64 - 1 too, and its canonical set
// holds a range a width but for widths of too few numbers.
TEST(RangeSet, WrittenStepsAreAProgressionAWidth) {
  struct Case {
    std::uint64_t lo, hi, step, pad;
    RangeSet want;
  };
  constexpr std::uint64_t kTop = UINT64_MAX;
  const Case cases[] = {
      {1, 99, 2, 3, {{MakeKey(3, 1), MakeKey(3, 99), 2}}},
      {kTop - 30, kTop, 3, 0, {{MakeKey(20, kTop - 30), MakeKey(20, kTop), 3}}},
      {0, kTop, kTop / 8, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<Range> ranges;
    AddWritten(ranges, c.lo, c.hi, c.step, c.pad);
    const RangeSet set = Normalize(ranges);
    std::set<Key> model;
    for (std::uint64_t v = c.lo;; v += c.step) {
      model.insert(MakeKey(c.pad != 0 ? c.pad : DigitCount(v), v));
      if (c.hi - v < c.step) break;
    }
    if (!c.want.empty()) {
      EXPECT_EQ(set, c.want) << c.lo << "-" << c.hi << "/" << c.step;
    }
    EXPECT_EQ(Count(set), model.size());
    EXPECT_EQ(set, CanonicalOf(model));
  }
}

// Every other number of 10^7 costs a range a width, not one a number: 5 keys alone of width 1
// (too few for a progression) and one progression for each of the widths 2 to 8; eight such
// patterns counted together (the command's -c of eight arguments) hold as many.
TEST(RangeSet, AStepOf10To7NumbersIsARangeAWidth) {
  NodeSet set;
  ASSERT_FALSE(Parse("n[1-19999998/2]", set));
  EXPECT_EQ(Size(Access::Patterns(set)), 1U + 5U + 7U);
  EXPECT_EQ(set.Count(), 9999999U);
  NodeSet all;
  for (const char prefix : std::string("abcdefgh")) {
    NodeSet one;
    ASSERT_FALSE(Parse(std::string(1, prefix) + "aaa-[1-19999998/2]", one));
    all.Update(one);
  }
  EXPECT_EQ(all.Count(), 79999992U);
  EXPECT_EQ(Size(Access::Patterns(all)), 8 * (1U + 5U + 7U));
  // The other phase fills the gaps: one run a width.
  NodeSet other;
  NodeSet even;
  ASSERT_FALSE(Parse("n[1-19999997/2]", other));
  ASSERT_FALSE(Parse("n[2-19999998/2]", even));
  other.Update(even);
  EXPECT_EQ(Size(Access::Patterns(other)), 1U + 8U);
  EXPECT_EQ(other.Count(), 19999998U);
  EXPECT_EQ(other.Fold(), "n[1-19999998]");
}

// A contiguous set is a few ranges however many names it has: the pattern and one range a width.
TEST(RangeSet, AContiguousSetIsARangeAWidth) {
  NodeSet set;
  ASSERT_FALSE(Parse("nid[000001-999999],nid[1000000-1999999]", set));
  EXPECT_EQ(Size(Access::Patterns(set)), 3U);
  EXPECT_EQ(set.Count(), 1999999U);
  EXPECT_EQ(set.Fold(), "nid[000001-999999,1000000-1999999]");
  std::string out;
  set.AppendNames(out, "\n");
  EXPECT_EQ(out.substr(0, 20), "nid000001\nnid000002\n");
  EXPECT_EQ(out.substr(out.size() - 10), "nid1999999");
  ASSERT_FALSE(Parse("n[1-19/2]", set));
  EXPECT_EQ(Size(Access::Patterns(set)), 1U + 10U);  // every other number: a range each
  ASSERT_FALSE(Parse("n[1-9999999],n0", set));
  EXPECT_EQ(Size(Access::Patterns(set)), 1U + 7U);  // widths 1 to 7
}

}  // namespace
}  // namespace nodepart::nodesets::detail
