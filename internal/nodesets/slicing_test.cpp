// SPDX-License-Identifier: MIT
#include "slicing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "expression.hpp"
#include "node_set.hpp"

namespace nodepart::nodesets {
namespace {

// Checks selecting, splitting, folding and number reading on node sets against answers worked out
// on plain name lists or written out as text. Set turns text into a set and reports a parse
// failure without stopping, so its caller still receives a set. RandomSets builds its inputs
// through Set, and the tests of Select, Split and Contiguous loop over them; the first two take
// the order of Names() as the reference for places and cuts. The last two tests use fixed tables.
// Constant seeds let a rerun of the same build see the same sets.
NodeSet Set(std::string_view text) {
  NodeSet set;
  EXPECT_EQ(Parse(text, set), std::nullopt) << text;
  return set;
}

// Random sets of one, two and three numbers with paddings and names without numbers.
std::vector<NodeSet> RandomSets() {
  std::mt19937_64 engine(20261221);
  std::vector<NodeSet> sets;
  for (int i = 0; i < 60; ++i) {
    std::string text;
    const int items = 1 + static_cast<int>(engine() % 4);
    for (int k = 0; k < items; ++k) {
      if (!text.empty()) text += ',';
      const auto lo = engine() % 20;
      const std::string range = std::to_string(lo) + "-" + std::to_string(lo + engine() % 15);
      switch (engine() % 5) {
        case 0:
          text += "a[" + range + "]";
          break;
        case 3:  // negative numbers, across 0 most often ("m[-3-10]")
          text += "m[-" + range + "]";
          break;
        case 1:
          text += "r[" + range + "]n[0" + std::to_string(engine() % 5) + "-07]";
          break;
        case 2:
          text += "x" + std::to_string(engine() % 3) + "y[1-" + std::to_string(1 + engine() % 3) +
                  "]z[" + range + "]";
          break;
        default:
          text += "plain";
          break;
      }
    }
    sets.push_back(Set(text));
  }
  return sets;
}

// The names of one or two numbers a random stepped set is written with, in the set's order: a
// name as its pattern (0 for "a%sb%s", 1 for "n%s", in the order of their keys) and its
// numbers' widths and values.
using Name = std::vector<std::uint64_t>;  // pattern, then width and value of each number

std::string TextOf(const Name& name) {
  std::string text;
  const auto number = [&](std::size_t at) {
    const std::string digits = std::to_string(name[at + 1]);
    text += std::string(name[at] - digits.size(), '0') + digits;
  };
  text += name[0] == 1 ? "n" : "a";
  number(1);
  if (name[0] == 0) {
    text += "b";
    number(3);
  }
  return text;
}

// A random expression of progressions (runs too, zero-padded or not), its names added to
// `names`.
std::string SteppedText(std::mt19937_64& engine, std::set<Name>& names) {
  const auto progression = [&engine](std::vector<std::pair<std::uint64_t, std::uint64_t>>& out) {
    const std::uint64_t step = 1 + engine() % 4;
    const std::uint64_t lo = engine() % 40;
    const std::uint64_t hi = lo + step * (engine() % 24);
    const bool padded = engine() % 4 == 0;
    for (std::uint64_t v = lo; v <= hi; v += step) {
      out.emplace_back(padded ? 3 : std::to_string(v).size(), v);
    }
    const auto bound = [padded](std::uint64_t v) {
      const std::string digits = std::to_string(v);
      return padded ? std::string(3 - digits.size(), '0') + digits : digits;
    };
    return "[" + bound(lo) + "-" + bound(hi) + "/" + std::to_string(step) + "]";
  };
  std::string text;
  for (auto items = 1 + engine() % 4; items > 0; --items) {
    if (!text.empty()) text += ',';
    std::vector<std::pair<std::uint64_t, std::uint64_t>> first;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> second;
    if (engine() % 3 == 0) {
      text += "a" + progression(first) + "b" + progression(second);
      for (const auto& [w1, v1] : first) {
        for (const auto& [w2, v2] : second) names.insert({0, w1, v1, w2, v2});
      }
    } else {
      text += "n" + progression(first);
      for (const auto& [w, v] : first) names.insert({1, w, v});
    }
  }
  return text;
}

std::vector<std::string> TextsOf(const std::set<Name>& names) {
  std::vector<std::string> texts;
  texts.reserve(names.size());
  for (const Name& name : names) texts.push_back(TextOf(name));
  return texts;
}

// Sets of progressions of several steps and phases, of one number and of two, against a model
// of their names one by one: the names in order, the count, membership, the set operations, the
// fold (that of the same names given one by one), the names at places and the parts of a split.
TEST(SlicingTest, SteppedSetsMatchAModelOfTheirNames) {
  std::mt19937_64 engine(20270104);
  for (int round = 0; round < 400; ++round) {
    std::set<Name> ka;
    std::set<Name> kb;
    const std::string ta = SteppedText(engine, ka);
    const std::string tb = SteppedText(engine, kb);
    const NodeSet a = Set(ta);
    const NodeSet b = Set(tb);
    const std::vector<std::string> names = TextsOf(ka);
    ASSERT_EQ(a.Names(), names) << ta;
    EXPECT_EQ(a.Count(), names.size());
    for (const Name& n : kb) EXPECT_EQ(a.Contains(TextOf(n)), ka.contains(n)) << TextOf(n);
    NodeSet one;
    ASSERT_EQ(NodeSet::FromNames(names, one), std::nullopt);
    EXPECT_EQ(a, one) << ta;
    EXPECT_EQ(a.Fold(), one.Fold()) << ta;
    for (const Op op : {Op::kUnion, Op::kIntersection, Op::kDifference, Op::kSymmetricDifference}) {
      std::set<Name> want;
      for (const Name& n : ka) {
        if (Keeps(op, true, kb.contains(n))) want.insert(n);
      }
      for (const Name& n : kb) {
        if (Keeps(op, ka.contains(n), true)) want.insert(n);
      }
      NodeSet got = a;
      got.Apply(op, b);
      EXPECT_EQ(got.Names(), TextsOf(want)) << ta << " op " << static_cast<int>(op) << " " << tb;
    }
    for (int i = 0; i < 4; ++i) {
      const Places places{engine() % (names.size() + 2), engine() % 40};
      std::vector<std::string> want;
      for (std::uint64_t at = places.first; at < places.first + places.count; ++at) {
        if (at < names.size()) want.push_back(names[at]);
      }
      EXPECT_EQ(Select(a, std::span<const Places>(&places, 1)).Names(), want) << ta;
    }
    std::vector<std::string> parts;
    Split(a, 1 + engine() % 5, [&](const NodeSet& part) {
      for (const std::string& name : part.Names()) parts.push_back(name);
    });
    EXPECT_EQ(parts, names) << ta;
  }
}

// Select of places against the names in order, cut by hand.
TEST(SlicingTest, SelectKeepsTheNamesAtThePlaces) {
  std::mt19937_64 engine(7);
  for (const NodeSet& set : RandomSets()) {
    const std::vector<std::string> names = set.Names();
    for (int trial = 0; trial < 10; ++trial) {
      std::vector<Places> places;
      std::vector<std::string> expected;
      // Flags, not a list, so that places that overlap or come out of order still give each name
      // once, in set order.
      std::vector<bool> taken(names.size() + 5, false);
      for (int p = 0; p < 3; ++p) {
        // A place may start up to two past the last name, and its count may be 0. With 4 names,
        // first 3 and count 5 select only the last name.
        const std::uint64_t first = engine() % (names.size() + 3);
        const std::uint64_t count = engine() % 6;
        places.push_back(Places{first, count});
        for (std::uint64_t q = first; q < first + count && q < names.size(); ++q) taken[q] = true;
      }
      for (std::size_t q = 0; q < names.size(); ++q) {
        if (taken[q]) expected.push_back(names[q]);
      }
      EXPECT_EQ(Select(set, places).Names(), expected) << set.Fold();
    }
  }
}

TEST(SlicingTest, SplitCutsInOrderIntoPartsOfEqualSize) {
  for (const NodeSet& set : RandomSets()) {
    const std::vector<std::string> names = set.Names();
    // A random set has at most 4 x 15 x 8 = 480 names, so 1000 parts always asks for more parts
    // than there are names.
    for (const std::uint64_t parts : {1U, 2U, 3U, 7U, 1000U}) {
      std::vector<NodeSet> cut;
      Split(set, parts, [&cut](NodeSet part) { cut.push_back(std::move(part)); });
      ASSERT_EQ(cut.size(), std::min<std::uint64_t>(parts, names.size()));
      std::vector<std::string> joined;
      for (std::size_t i = 0; i < cut.size(); ++i) {
        // The remainder goes one each to the leading parts: 10 names in 3 parts give 4, 3 and 3.
        // With more parts than names, the quotient is 0 and each part delivered holds one name.
        const std::uint64_t size = names.size() / parts + (i < names.size() % parts ? 1 : 0);
        EXPECT_EQ(cut[i].Count(), size);
        for (const std::string& name : cut[i].Names()) joined.push_back(name);
      }
      EXPECT_EQ(joined, names) << set.Fold();
    }
  }
}

// The parts of Contiguous are disjoint, make the set, and each part of names of one number is a
// run of consecutive numbers.
TEST(SlicingTest, ContiguousPartsMakeTheSet) {
  for (const NodeSet& set : RandomSets()) {
    NodeSet joined;
    std::uint64_t count = 0;
    std::vector<NodeSet> parts;
    const bool whole =
        Contiguous(set, std::nullopt, [&parts](NodeSet part) { parts.push_back(std::move(part)); });
    // A part ending at -1 fails, as in ClusterShell; the random sets' negative ranges reach 0.
    ASSERT_TRUE(whole) << set.Fold();
    for (const NodeSet& part : parts) {
      EXPECT_FALSE(part.empty());
      count += part.Count();
      joined.Update(part);
      const std::string fold = part.Fold();
      EXPECT_EQ(fold.find(','), std::string::npos) << fold;
    }
    EXPECT_EQ(count, set.Count());
    EXPECT_TRUE(joined == set) << set.Fold();
  }
}

// A part whose number ends at -1 fails, after the patterns before it, where `nodeset
// --contiguous` 1.9.1 fails ("Invalid range upper limit (0)"); parts ending elsewhere below 0 are
// written.
TEST(SlicingTest, ContiguousFailsAtAPartEndingAtMinusOne) {
  struct Case {
    std::string_view set;
    bool whole;
    std::vector<std::string> parts;  // the folds given before it ends
  };
  const Case cases[] = {
      {"n[-1]", false, {}},
      {"n[-3--2]", true, {"n[-3--2]"}},
      {"n[-3-0]", true, {"n[-3-0]"}},
      {"n[-5--4,-2--1]", false, {}},
      {"m1,n[-2--1],x1", false, {"m1"}},
      {"n[1-2]-[-3--1]", false, {}},
      {"n[-3--2]-[1-2]", true, {"n[-3--2]-[1-2]"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> parts;
    const bool whole = Contiguous(Set(c.set), std::nullopt,
                                  [&parts](const NodeSet& part) { parts.push_back(part.Fold()); });
    EXPECT_EQ(whole, c.whole) << c.set;
    EXPECT_EQ(parts, c.parts) << c.set;
  }
}

// Without an autostep, and along every number, the fold with options is the canonical fold for
// names of one number (the canonical text of several numbers may be shorter).
TEST(SlicingTest, FoldWithoutOptionsInEffectIsTheCanonicalFold) {
  // Covers mixed widths under one prefix, an even step that must stay written out, and the empty
  // set.
  for (const std::string_view text :
       {"n[1-3,5,7-9]", "n[01-10],n[5-12]", "n[9-12,08-10],x", "a1,a3,a5,b[01-03]", ""}) {
    const NodeSet set = Set(text);
    std::string folded;
    set.AppendFold(folded, FoldOptions{std::nullopt, std::vector<std::int64_t>{0}});
    EXPECT_EQ(folded, set.Fold()) << text;
  }
}

TEST(SlicingTest, NumbersReadAsClusterShellReadsThem) {
  struct Case {
    std::string_view text;
    std::string fold;  // "" for a failure
  };
  for (const Case& c : std::vector<Case>{
           {"1-3,5", "1-3,5"},
           {" 1 - 3 , 5", "1-3,5"},
           {"-3--1", "-3--1"},
           {"-3-2", "-3-2"},
           {"-5", "-5"},
           {"01-03", "01-03"},
           {"5,05,005", "5,05,005"},
           {"8-12/2", "8,10,12"},
           {"-5-5/3", "-5,-2,1,4"},
           {"+3", "3"},
           {"1_0", "10"},
           {"", ""},
           {"1,,2", ""},
           {"a", ""},
           {"5/2", ""},
           {"01-100", ""},
           {"-01", ""},
           {"3-1", ""},
           {"1-5/0", ""},
           {"0-1000000000", ""},
           {"-4611686018427387904-4611686018427387904", ""},
           {"-4611686018427387904--4611686018427387904", "-4611686018427387904"},
           {"4611686018427387904-4611686018427387904/3", "4611686018427387904"},
           {"1-2-3-4-5", ""},
       }) {
    NumberSet set;
    const auto err = ParseNumbers(c.text, set);
    if (c.fold.empty()) {
      EXPECT_NE(err, std::nullopt) << c.text;
      continue;
    }
    ASSERT_EQ(err, std::nullopt) << c.text << ": " << err->text();
    std::string fold;
    AppendFold(fold, set, std::nullopt);
    EXPECT_EQ(fold, c.fold) << c.text;
  }
}

// RangeSet.add_range(start, stop, step, pad) as ClusterShell adds it: the set it gives is the one
// ParseNumbers reads from the range written in its notation; refused where ClusterShell asserts
// (and for what the set cannot hold), leaving the set as it was.
TEST(SlicingTest, AddRangeAddsAsParseNumbersReads) {
  struct Case {
    std::int64_t start, stop, step;
    std::uint64_t pad;
    std::string_view same;  // "" for a refusal
  };
  for (const Case& c : std::vector<Case>{
           {1, 4, 1, 0, "1-3"},
           {1, 10, 3, 0, "1-7/3"},
           {1, 9, 3, 0, "1-7/3"},
           {0, 12, 5, 3, "000-010/5"},
           {-3, 2, 1, 0, "-3-1"},
           {-8, -3, 2, 0, "-8--4/2"},
           {5, 6, 1, 2, "05"},
           {3, 3, 1, 0, ""},
           {3, 1, 1, 0, ""},
           {1, 5, 0, 0, ""},
           {0, 1'000'000'000, 1, 0, ""},
           {0, 999'999'999, 1'000'000, 0, "0-999000000/1000000"},
           {-3, 2, 1, 2, ""},
           {4'611'686'018'427'387'904, 4'611'686'018'427'387'905, 1, 0, "4611686018427387904"},
           {4'611'686'018'427'387'905, 4'611'686'018'427'387'906, 1, 0, ""},
       }) {
    NumberSet set;
    ASSERT_EQ(ParseNumbers("100", set), std::nullopt);
    const NumberSet before = set;
    const auto err = AddRange(set, c.start, c.stop, c.step, c.pad);
    if (c.same.empty()) {
      EXPECT_NE(err, std::nullopt) << c.start << " " << c.stop;
      EXPECT_EQ(set, before);
      continue;
    }
    ASSERT_EQ(err, std::nullopt) << c.start << " " << c.stop << ": " << err->text();
    NumberSet expected = before;
    ASSERT_EQ(ParseNumbers(c.same, expected), std::nullopt) << c.same;
    EXPECT_EQ(set, expected) << c.same;
  }
}

// FoldSlices are the parts AppendFold writes: each written back gives the fold's text.
TEST(SlicingTest, FoldSlicesAreThePartsOfTheFold) {
  for (const std::string_view text :
       {"1-3,5", "1-3,5,7,9", "-3--1,2", "04-09,20", "1,01,001", "0-20/2,3", "7"}) {
    for (const std::optional<std::int64_t> autostep :
         {std::optional<std::int64_t>{}, std::optional<std::int64_t>{3}}) {
      NumberSet set;
      ASSERT_EQ(ParseNumbers(text, set), std::nullopt);
      std::string fold;
      AppendFold(fold, set, autostep);
      std::string written;
      for (const NumberSlice& slice : FoldSlices(set, autostep)) {
        NumberSet one;
        ASSERT_EQ(AddRange(one, slice.lo, slice.hi + 1, slice.step, slice.lo < 0 ? 0 : slice.pad),
                  std::nullopt);
        if (!written.empty()) written += ',';
        AppendFold(written, one,
                   slice.lo == slice.hi ? std::nullopt : std::optional<std::int64_t>{2});
      }
      EXPECT_EQ(written, fold) << text;
    }
  }
}

}  // namespace
}  // namespace nodepart::nodesets
