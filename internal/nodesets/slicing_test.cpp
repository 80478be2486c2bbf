// SPDX-License-Identifier: MIT
#include "slicing.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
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
      // The upper end is lo plus 0 to 14, so the range is never reversed, which Parse would
      // refuse.
      const std::string range = std::to_string(lo) + "-" + std::to_string(lo + engine() % 15);
      switch (engine() % 4) {
        case 0:
          text += "a[" + range + "]";
          break;
        case 1:
          // Both ends have two digits, from 00-07 to 04-07, because a padded range with ends of
          // different widths is an error.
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
    Contiguous(set, std::nullopt, [&parts](NodeSet part) { parts.push_back(std::move(part)); });
    for (const NodeSet& part : parts) {
      EXPECT_FALSE(part.empty());
      count += part.Count();
      joined.Update(part);
      const std::string fold = part.Fold();
      // A comma would mean more than one range or name, so a[1-3,5] has to arrive as two parts.
      EXPECT_EQ(fold.find(','), std::string::npos) << fold;
    }
    // The union alone would hide an overlap; a name in two parts raises this sum above the set's
    // count.
    EXPECT_EQ(count, set.Count());
    EXPECT_TRUE(joined == set) << set.Fold();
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
           {"1-2-3-4-5", ""},
       }) {
    NumberSet set;
    const auto err = ParseNumbers(c.text, set);
    // An empty fold marks a text that must fail, so there is nothing to fold afterwards.
    if (c.fold.empty()) {
      EXPECT_NE(err, std::nullopt) << c.text;
      continue;
    }
    // The message reads err only when the assertion fails, which is when it holds an error.
    ASSERT_EQ(err, std::nullopt) << c.text << ": " << err->text();
    std::string fold;
    AppendFold(fold, set, std::nullopt);
    EXPECT_EQ(fold, c.fold) << c.text;
  }
}

}  // namespace
}  // namespace nodepart::nodesets
