// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <nodepart/json/encoder.hpp>
#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/node_set.hpp>
#include <nodepart/nodesets/notation_rules.hpp>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace nodepart::nodesets {
namespace {

NodeSet MustParse(std::string_view expression) {
  NodeSet set;
  const auto err = Parse(expression, set);
  EXPECT_FALSE(err.has_value()) << expression << ": " << (err ? err->text() : "");
  return set;
}

std::vector<std::string> MustExpand(std::string_view expression) {
  std::vector<std::string> names;
  const auto err = Expand(expression, names);
  EXPECT_FALSE(err.has_value()) << expression << ": " << (err ? err->text() : "");
  return names;
}

// The expected folds were taken from ClusterShell's `nodeset -f` 1.9.1 on the same input.
TEST(NodeSetFold, MatchesClusterShell) {
  struct Case {
    std::string_view expression;
    std::string_view folded;
  };
  const Case cases[] = {
      {"", ""},
      {"n1", "n1"},
      {"n[1-3,10],x", "n[1-3,10],x"},
      {"x,a,b1,a1,c", "a,a1,b1,c,x"},
      {"n3,n1,n2,n2", "n[1-3]"},
      {"n[01-10]", "n[01-10]"},
      {"n[1-10/3]", "n[1,4,7,10]"},
      {"n[1-3/2,5]", "n[1,3,5]"},
      {"n1,n01,n001,n2,n02", "n[1-2,01-02,001]"},
      {"n[000-002],n[0-2]", "n[0-2,000-002]"},
      {"n[9-11],n[08-10]", "n[9,08-11]"},
      {"n9,n00,n10", "n[9,00,10]"},
      {"n[99-100]", "n[99-100]"},
      {"n[099-100]", "n[099-100]"},
      {"n-1,n-2", "n-[1-2]"},
      {"n1[0-2]", "n[10-12]"},
      {"n[1-2]0", "n[10,20]"},
      {"a%b", "a%b"},
      {"rack[1-4]-n[01-16]", "rack[1-4]-n[01-16]"},
      {"n1-1,n1-2,n2-1", "n1-[1-2],n2-1"},
      // A chain of single numbers passes its padding on: 93-99 stays apart from 100-106.
      {"a-[93-106,06-07,06-26/3]", "a-[06-07,09,12,15,18,21,24,93-99,100-106]"},
      {"nid[0001-9408]", "nid[0001-9408]"},
      {"n18446744073709551615,n18446744073709551614",
       "n[18446744073709551614-18446744073709551615]"},
      {"  n1 , n2  ", "n[1-2]"},
      {"n[1-20]!n[5-8]", "n[1-4,9-20]"},
      {"n[1-20]&n[5-30]^n[1-6]", "n[1-4,7-20]"},
      {"n[1-5]^n[4-8]", "n[1-3,6-8]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MustParse(c.expression).Fold(), c.folded) << c.expression;
  }
}

// For several numbers the fold must hold the same names and be no longer than nodeset's.
TEST(NodeSetFold, SeveralNumbersNoLongerThanClusterShell) {
  struct Case {
    std::string_view expression;
    std::string_view clusterShell;
  };
  const Case cases[] = {
      {"rack1-n01,rack1-n02,rack2-n01", "rack1-n[01-02],rack2-n01"},
      {"a1b[1-2],a2b[1-9],a3b[1-2]", "a2b[1-9],a[1,3]b[1-2]"},
      {"a[1-3]b1,a1b2", "a[1-3]b1,a1b2"},
      {"a[1-2]b[1-3],a3b9", "a[1-2]b[1-3],a3b9"},
      {"r[1-2]c[1-3]n[1-4],r3c1n1", "r[1-2]c[1-3]n[1-4],r3c1n1"},
      // Shorter as nodeset merges the names one by one than along either end's number first.
      {"a10b12,a11b1,a12b1,a13b1,a13b10,a13b11,a13b12,a13b13,a14b1",
       "a[11-14]b1,a13b[10-13],a10b12"},
      {"x0y0z0,x0y2z2,x2y0z2,x2y1z2,x2y2z2,x2y2z3,x2y3z2,x3y1z2,x3y3z1",
       "x2y[0-3]z2,x0y0z0,x0y2z2,x2y2z3,x3y1z2,x3y3z1"},
  };
  for (const Case& c : cases) {
    const NodeSet set = MustParse(c.expression);
    const std::string folded = set.Fold();
    EXPECT_LE(folded.size(), c.clusterShell.size()) << c.expression << " -> " << folded;
    EXPECT_EQ(MustParse(folded), set) << folded;
    EXPECT_EQ(MustParse(c.clusterShell), set) << c.clusterShell;
  }
}

// Two products of the tree that differ in their first number only are written as one. 4,000
// names: too many for nodeset's own merge to be tried (which gives
// a[3001-3999]b[1,3]c2,a[1000-1999,3000]b1c2,a[3001-3999]b3c3,a3000b3c[2-3]).
TEST(NodeSetFold, ProductsThatDifferInOneNumberAreMerged) {
  EXPECT_EQ(MustParse("a[1000-1999]b1c2,a[3000-3999]b1c2,a[3000-3999]b3c[2-3]").Fold(),
            "a[1000-1999,3000-3999]b1c2,a[3000-3999]b3c[2-3]");
}

TEST(NodeSetOrder, SortsAsClusterShell) {
  EXPECT_EQ(MustParse("n10,n9,n01,n001,n1,m2,n,n%").Names(),
            (std::vector<std::string>{"m2", "n", "n%", "n1", "n9", "n01", "n10", "n001"}));
  // Patterns compare as ClusterShell's format strings: "a#" < "a%s" < "a-%s".
  EXPECT_EQ(MustParse("a1,a#,a-1").Names(), (std::vector<std::string>{"a#", "a1", "a-1"}));
  EXPECT_EQ(MustParse("b[1-2]a[1-2],b1a3").Names(),
            (std::vector<std::string>{"b1a1", "b1a2", "b1a3", "b2a1", "b2a2"}));
}

TEST(Expand, KeepsTextOrderAndDuplicates) {
  struct Case {
    std::string_view expression;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"n3,n1,n3", {"n3", "n1", "n3"}},
      {"n[3,1-2,2]", {"n3", "n1", "n2", "n2"}},
      {"n[01-03]", {"n01", "n02", "n03"}},
      {"n[8-11]", {"n8", "n9", "n10", "n11"}},
      {"n[098-101]", {"n098", "n099", "n100", "n101"}},
      {"n[1-7/3]x", {"n1x", "n4x", "n7x"}},
      {"rack[1-2]-n[01-02]", {"rack1-n01", "rack1-n02", "rack2-n01", "rack2-n02"}},
      {"a[1-2]-[3-4]", {"a1-3", "a1-4", "a2-3", "a2-4"}},
      {"a1[3-4]", {"a13", "a14"}},
      {"[1-2]", {"1", "2"}},
      {"n[18446744073709551614-18446744073709551615]",
       {"n18446744073709551614", "n18446744073709551615"}},
  };
  for (const Case& c : cases) EXPECT_EQ(MustExpand(c.expression), c.names) << c.expression;
}

TEST(Expand, BufferAndCallbackGiveTheSameNames) {
  const std::string_view expression = "x,n[1-12/5],r[1-2]-n[9-10]";
  std::string joined = "keep:";
  ASSERT_FALSE(AppendExpansion(expression, joined, " "));
  EXPECT_EQ(joined, "keep:x n1 n6 n11 r1-n9 r1-n10 r2-n9 r2-n10");
  std::vector<std::string> seen;
  ASSERT_FALSE(
      ForEachExpanded(expression, [&](std::string_view name) { seen.emplace_back(name); }));
  EXPECT_EQ(seen, MustExpand(expression));
  std::uint64_t count = 0;
  ASSERT_FALSE(CountNames(expression, count));
  EXPECT_EQ(count, 8u);
}

// The names in order and their set from one reading: each as Expand and Parse give it alone,
// appended to and replacing what the outputs held; a refusal leaves both as they were.
TEST(Expand, WithTheSetGivesExpandsNamesAndParsesSet) {
  const std::string_view expressions[] = {
      "n3,n1,n3",
      "n[3,1-2,2]",
      "n[098-101],n[8-11]",
      "n[1-7/3]x,n1x",
      "rack[1-2]-n[01-02]",
      "a[1-2]-[3-4],a1-3",
      "[1-2]",
      "a-very-long-plain-name-0,a1",
      "x",
      "  n1 , n2  ",
      "",
  };
  for (const std::string_view expression : expressions) {
    std::vector<std::string> names{"kept"};
    NodeSet set = MustParse("old[1-3]");
    ASSERT_FALSE(Expand(expression, names, set)) << expression;
    std::vector<std::string> expected{"kept"};
    ASSERT_FALSE(Expand(expression, expected));
    EXPECT_EQ(names, expected) << expression;
    NodeSet parsed;
    ASSERT_FALSE(Parse(expression, parsed));
    EXPECT_EQ(set.Fold(), parsed.Fold()) << expression;
    EXPECT_EQ(set.Names(), parsed.Names()) << expression;
  }
  struct Refused {
    std::string_view expression;
    const errors::Sentinel& cause;
    ParseOptions options;
  };
  const Refused refused[] = {
      {"n[1-3]!n2", ErrOperatorInExpansion, {}},
      {"n[1-3],n[", ErrUnbalancedOpen, {}},
      {"n,,m", ErrEmptyItem, {}},
      {"n[1-3],m", ErrLimit, ParseOptions{3}},
  };
  for (const Refused& r : refused) {
    std::vector<std::string> names{"kept"};
    NodeSet set = MustParse("old[1-3]");
    const std::optional<errors::Error> err = Expand(r.expression, names, set, r.options);
    ASSERT_TRUE(err.has_value()) << r.expression;
    EXPECT_EQ(err->cause(), &r.cause) << r.expression;
    EXPECT_EQ(names, std::vector<std::string>{"kept"}) << r.expression;
    EXPECT_EQ(set.Fold(), "old[1-3]") << r.expression;
  }
}

// A caller appending one expansion after another (a slurm.conf's NodeName lines for ALL, a
// partition's names one by one) had the vector reallocated, every name moved, at each call.
TEST(Expand, AppendingGrowsTheVectorGeometrically) {
  struct Case {
    std::string_view prefix;  // of each expression, the call's number after it
    std::size_t namesEach;
    std::string_view last;
  };
  constexpr int kCalls = 20000;
  for (const Case& c : {Case{"n", 1, "n19999"}, Case{"n[1-3]", 3, "n319999"}}) {
    std::vector<std::string> names;
    std::size_t reallocations = 0;
    for (int i = 0; i < kCalls; ++i) {
      const std::size_t capacity = names.capacity();
      ASSERT_FALSE(Expand(std::string(c.prefix) + std::to_string(i), names));
      if (names.capacity() != capacity) ++reallocations;
    }
    EXPECT_EQ(names.size(), c.namesEach * kCalls) << c.prefix;
    EXPECT_EQ(names.back(), c.last) << c.prefix;
    // log2 of the names and a few more, where a reallocation a call made 20000.
    EXPECT_LE(reallocations, 24u) << c.prefix;
  }
}

// Negative numbers and white space inside brackets, read as ClusterShell's RangeSet reads them:
// the fold, count and names (in set order) of each were taken from `nodeset -f`, `-c` and `-e`
// 1.9.1 on the same input. A negative number is a number of the pattern ("n[-5]" is n%s with
// -5), never the same name as the text "n-5" (n-%s with 5), as in nodeset.
TEST(Parse, NegativeNumbersAndSpacesAsClusterShell) {
  struct Case {
    std::string_view expression;
    std::string_view folded;
    std::uint64_t count;
    std::string_view names;
  };
  const Case cases[] = {
      {"n[-5]", "n-5", 1, "n-5"},
      {"n[-5-5]", "n[-5-5]", 11, "n-5 n-4 n-3 n-2 n-1 n0 n1 n2 n3 n4 n5"},
      {"n[-12,-10--9,-5--1,1-5]", "n[-12,-10--9,-5--1,1-5]", 13,
       "n-12 n-10 n-9 n-5 n-4 n-3 n-2 n-1 n1 n2 n3 n4 n5"},
      {"n[-0]", "n0", 1, "n0"},
      {"n[-0-3]", "n[0-3]", 4, "n0 n1 n2 n3"},
      {"n[-3--0]", "n[-3-0]", 4, "n-3 n-2 n-1 n0"},
      {"n[-10-10/5]", "n[-10,-5,0,5,10]", 5, "n-10 n-5 n0 n5 n10"},
      {"n[-5--1/2]", "n[-5,-3,-1]", 3, "n-5 n-3 n-1"},
      {"n[-10-05]", "n[-10-5]", 16, "n-10 n-9 n-8 n-7 n-6 n-5 n-4 n-3 n-2 n-1 n0 n1 n2 n3 n4 n5"},
      {"n[-10--01]", "n[-10--1]", 10, "n-10 n-9 n-8 n-7 n-6 n-5 n-4 n-3 n-2 n-1"},
      {"n[-1,00-01]", "n[-1,00-01]", 3, "n-1 n00 n01"},
      {"n[-11-9]", "n[-11-9]", 21,
       "n-11 n-10 n-9 n-8 n-7 n-6 n-5 n-4 n-3 n-2 n-1 n0 n1 n2 n3 n4 n5 n6 n7 n8 n9"},
      {"n[-3]-[1-2]", "n-3-[1-2]", 2, "n-3-1 n-3-2"},
      {"[-2-1]", "[-2-1]", 4, "-2 -1 0 1"},
      {"a[-1]b[-2-0]", "a-1b[-2-0]", 3, "a-1b-2 a-1b-1 a-1b0"},
      {"n[-18446744073709551615]", "n-18446744073709551615", 1, "n-18446744073709551615"},
      {"n-5,n[-5]", "n-5,n-5", 2, "n-5 n-5"},
      {"n[-4],n-5", "n-4,n-5", 2, "n-4 n-5"},
      {"n[ 1-2 ]", "n[1-2]", 2, "n1 n2"},
      {"n[1, 2]", "n[1-2]", 2, "n1 n2"},
      {"n[1 - 2]", "n[1-2]", 2, "n1 n2"},
      {"n[1,\t2]", "n[1-2]", 2, "n1 n2"},
      {"n[1,\u00a02]", "n[1-2]", 2, "n1 n2"},
      {"n[ - 5 - - 3 ]", "n[-5--3]", 3, "n-5 n-4 n-3"},
      {"n[1-5/ 2 ]", "n[1,3,5]", 3, "n1 n3 n5"},
      {"n[5/1]", "n5", 1, "n5"},
      {"n[9, 8-10]", "n[8-10]", 3, "n8 n9 n10"},
      {"n[ 01 - 03 ]", "n[01-03]", 3, "n01 n02 n03"},
      // An end of 0 written with zeros is no padding, spaced or not.
      {"n[0-00]", "n0", 1, "n0"},
      {"n[ 0-000 ]", "n0", 1, "n0"},
      // A name whose last number is negative, alone and beside another of its pattern.
      {"e1-[-85]", "e1--85", 1, "e1--85"},
      {"a[1]b[-7],a1b[-8]", "a1b[-8--7]", 2, "a1b-8 a1b-7"},
      {"r16n[-14--13/6]-p[-1--1]", "r16n-14-p-1", 1, "r16n-14-p-1"},
  };
  for (const Case& c : cases) {
    const NodeSet set = MustParse(c.expression);
    EXPECT_EQ(set.Fold(), c.folded) << c.expression;
    EXPECT_EQ(set.Count(), c.count) << c.expression;
    std::string names;
    set.AppendNames(names, " ");
    EXPECT_EQ(names, c.names) << c.expression;
    EXPECT_EQ(set.TextSize(), names.size() - (c.count - 1)) << c.expression;
    // The fold reads back as the same names (a single negative name is folded as its text,
    // "n-5", which is read back as another pattern, as in nodeset), and so does the expansion.
    const auto texts = [](const std::vector<std::string>& list) {
      return std::set<std::string>(list.begin(), list.end());
    };
    EXPECT_EQ(texts(MustParse(set.Fold()).Names()), texts(set.Names())) << c.expression;
    EXPECT_EQ(texts(MustExpand(c.expression)), texts(set.Names())) << c.expression;
    // A builder, as the command gathers its sets, makes the same set.
    SetBuilder builder;
    ASSERT_FALSE(builder.Add(c.expression).has_value()) << c.expression;
    EXPECT_EQ(builder.Take().Fold(), c.folded) << c.expression;
  }
}

// The set operations meet negative numbers as nodeset does (`nodeset -f` 1.9.1 on the same
// input): "n-5" and "n[-5]" are two names that no operation confuses.
TEST(Parse, NegativeNumbersInSetOperations) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"n-5,n[-4]", "n-4,n-5"},
      {"n[-2-2]!n1", "n[-2-0,2]"},
      {"n[-2-2]!n[-1]", "n[-2,0-2]"},
      {"n[-2-2]&n[0-5]", "n[0-2]"},
      {"n[-5]&n-5", ""},
      {"n[-5]!n-5", "n-5"},
      {"n[-10-10]^n[-3-30]", "n[-10--4,11-30]"},
      {"n[-3-3]!n[-3--1/2]", "n[-2,0-3]"},
      {"n[-20--10]!n[-15]", "n[-20--16,-14--10]"},
      {"n[-1]-[-1-1],n[0-1]-[-1-1]", "n[-1-1]-[-1-1]"},
  };
  for (const auto& [expression, folded] : cases) {
    EXPECT_EQ(MustParse(expression).Fold(), folded) << expression;
  }
  const NodeSet set = MustParse("n[-3-3]");
  EXPECT_TRUE(set.Contains("n0"));
  EXPECT_FALSE(set.Contains("n-3")) << "the text n-3 is the number 3 after \"n-\"";
}

TEST(Parse, RefusesBadInputWithCauseAndOffset) {
  struct Case {
    std::string_view expression;
    const errors::Sentinel& cause;
    std::size_t offset;
  };
  const Case cases[] = {
      {"n[1-3", ErrUnbalancedOpen, 1},
      {"n1]", ErrUnbalancedClose, 2},
      {"n[1,[2]]", ErrNestedBracket, 4},
      {"a,,b", ErrEmptyItem, 2},
      {",a", ErrEmptyItem, 0},
      {"a,", ErrEmptyItem, 2},
      {"a, ,b", ErrEmptyItem, 3},
      {"n[]", ErrEmptyRange, 2},
      {"n[1,]", ErrEmptyRange, 4},
      {"n[,1]", ErrEmptyRange, 2},
      {"n[3-1]", ErrReversedRange, 2},
      {"n[01-100]", ErrPaddingMismatch, 2},
      {"n[1-010]", ErrPaddingMismatch, 2},
      {"n[1-00]", ErrReversedRange, 2},
      {"n[1-2,9-010]", ErrPaddingMismatch, 6},
      {"n[18446744073709551616]", ErrNumberTooLarge, 2},
      {"n[1-18446744073709551616]", ErrNumberTooLarge, 4},
      {"x,n18446744073709551616", ErrNumberTooLarge, 3},
      {"n1844674407370955161[6-7]", ErrNumberTooLarge, 1},
      {"n[1-10/0]", ErrZeroStep, 7},
      {"n[5/2]", ErrStepWithoutRange, 2},
      {"n[5/0]", ErrStepWithoutRange, 2},
      {"n[a]", ErrBadRange, 2},
      {"n[1-]", ErrBadRange, 2},
      // White space and signs are read (see NegativeNumbersAndSpacesAsClusterShell), but only in
      // the forms nodeset reads.
      {"n[1 2]", ErrBadRange, 2},
      {"n[ 1 0 ]", ErrBadRange, 3},
      {"n[ ]", ErrEmptyRange, 2},
      {"n[1, ]", ErrEmptyRange, 4},
      {"n[5--3]", ErrBadRange, 2},
      {"n[--5]", ErrBadRange, 2},
      {"n[-]", ErrBadRange, 2},
      {"n[1-2-3]", ErrBadRange, 2},
      {"n[-1---3]", ErrBadRange, 2},
      {"n[-1--5]", ErrReversedRange, 2},
      {"n[0--1]", ErrBadRange, 2},
      {"n[ 3 - 1 ]", ErrReversedRange, 3},
      {"n[-1-5/-1]", ErrBadRange, 2},
      {"n[-5-5/ 0]", ErrZeroStep, 8},
      {"n[-05-5]", ErrPaddingMismatch, 2},
      {"n[-5-05]", ErrPaddingMismatch, 2},
      {"n[-05--01]", ErrNegativePadding, 2},
      {"n[-00]", ErrNegativePadding, 2},
      {"n[-18446744073709551616]", ErrNumberTooLarge, 3},
      {"n[ -1 - 18446744073709551616]", ErrNumberTooLarge, 8},
      {"n[+3]", ErrBadRange, 2},
      // A negative number beside digits outside its brackets is neither "n1-2" nor "n-21".
      {"n1[-2]", ErrNegativeBesideDigits, 2},
      {"n[-2]1", ErrNegativeBesideDigits, 1},
      {"x,n0[1,-2-2]", ErrNegativeBesideDigits, 4},
      {"n[1-2/x]", ErrBadRange, 2},
      {"n[1-10000001]", ErrLimit, 0},
      {"a,n[1-5000000],m[1-5000001]", ErrLimit, 15},
      // Adjacent groups: a13 could be read back only as one number.
      {"a[1-2][3-4]", ErrAdjacentGroups, 6},
      {"x,n[1][2]x", ErrAdjacentGroups, 6},
      // 10^10 numbers of 20 digits: refused from its count, before any is checked for 64 bits.
      {"n[0-9]0[0-9]0[0-9]0[0-9]0[0-9]0[0-9]0[0-9]0[0-9]0[0-9]0[0-9]0", ErrLimit, 0},
      // Node groups and wildcards are nodeset's, never names: the first reserved byte of the item.
      {"@rack1", ErrReservedCharacter, 0},
      {"n*", ErrReservedCharacter, 1},
      {"n?", ErrReservedCharacter, 1},
      {"a,n[1-2]?x*", ErrReservedCharacter, 8},
      {"a!b@c", ErrReservedCharacter, 3},
      {"n[2-1]*", ErrReservedCharacter, 6},
  };
  for (const Case& c : cases) {
    NodeSet set = MustParse("kept[1-2]");
    const auto err = Parse(c.expression, set);
    ASSERT_TRUE(err.has_value()) << c.expression;
    EXPECT_EQ(err->text(), std::string(c.cause.text()) + " at offset " + std::to_string(c.offset))
        << c.expression;
    EXPECT_EQ(set.Fold(), "kept[1-2]") << "output changed by a failed parse";
    std::vector<std::string> names{"kept"};
    const auto expandErr = Expand(c.expression, names);
    ASSERT_TRUE(expandErr.has_value()) << c.expression;
    EXPECT_EQ(expandErr->text(), err->text());
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    // The same failure as values, and nothing of the expression added.
    SetBuilder builder;
    ASSERT_FALSE(builder.Add("kept[1-2]"));
    EXPECT_EQ(err->cause(), &c.cause) << c.expression;
    EXPECT_EQ(err->offset(), c.offset) << c.expression;
    EXPECT_EQ(expandErr->cause(), &c.cause) << c.expression;
    EXPECT_EQ(expandErr->offset(), c.offset) << c.expression;
    const std::optional<errors::Error> failure = builder.Add(c.expression);
    ASSERT_TRUE(failure.has_value()) << c.expression;
    EXPECT_EQ(failure->cause(), &c.cause) << c.expression;
    EXPECT_EQ(failure->offset(), c.offset) << c.expression;
    EXPECT_EQ(failure->text(), err->text());
    EXPECT_EQ(builder.Take().Fold(), "kept[1-2]") << c.expression;
  }
}

std::string Repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(text);
  return out;
}

TEST(TooManyNumbers, TheErrorNamesTheLimit) {
  EXPECT_NE(ErrTooManyNumbers.text().find(std::to_string(kMaxNumbers)), std::string_view::npos);
}

// Names of up to kMaxNumbers numbers and items of as many groups work everywhere, with the
// stack the tests have (ASan's larger frames included).
TEST(TooManyNumbers, AtTheLimitEveryOperationWorks) {
  const std::string plain = Repeat("a1", kMaxNumbers);
  const std::string product = "a[1-2]" + Repeat("a1", kMaxNumbers - 1);
  const std::string other = "a[2-3]" + Repeat("a1", kMaxNumbers - 2) + "a[1-2]";
  const NodeSet a = MustParse(plain + "," + product);
  const NodeSet b = MustParse(other);
  EXPECT_EQ(a.Count(), 2u);
  EXPECT_EQ(b.Count(), 4u);
  EXPECT_EQ(MustParse(a.Fold()), a);
  EXPECT_EQ(MustParse(b.Fold()), b);
  EXPECT_EQ(a.Names(), (std::vector<std::string>{plain, "a2" + plain.substr(2)}));
  EXPECT_TRUE(a.Contains(plain));
  EXPECT_FALSE(b.Contains(plain));
  EXPECT_EQ(a.Union(b).Count(), 5u);
  EXPECT_EQ(a.Intersection(b).Names(), std::vector<std::string>{"a2" + plain.substr(2)});
  EXPECT_EQ(a.Difference(b).Names(), std::vector<std::string>{plain});
  EXPECT_EQ(a.SymmetricDifference(b).Count(), 4u);
  NodeSet fromNames;
  ASSERT_FALSE(NodeSet::FromNames(b.Names(), fromNames));
  EXPECT_EQ(fromNames, b);
  EXPECT_EQ(MustExpand(plain), std::vector<std::string>{plain});
  SetBuilder builder;
  for (const std::string& name : b.Names()) ASSERT_FALSE(builder.Add(name));
  EXPECT_EQ(builder.Take(), b);
  // As many groups, one a number.
  const std::string groups = Repeat("a[1]", kMaxNumbers);
  EXPECT_EQ(MustExpand(groups), std::vector<std::string>{plain});
  EXPECT_EQ(MustParse(groups).Fold(), plain);
  // As many groups, all in one number: one name of 2 * kMaxNumbers digits, every one a zero.
  const std::string zeros = "n" + Repeat("0[0]", kMaxNumbers);
  EXPECT_EQ(MustParse(zeros).Names(), std::vector<std::string>{"n" + Repeat("00", kMaxNumbers)});
  EXPECT_EQ(MustExpand(zeros), std::vector<std::string>{"n" + Repeat("00", kMaxNumbers)});
}

// One past the limit, and far past it (the stack overflowed from about 23,700 numbers up):
// refused by every entry point alike, at the offset of the item, never a crash.
TEST(TooManyNumbers, PastTheLimitEveryEntryPointRefuses) {
  struct Case {
    std::string expression;
    std::size_t offset;
  };
  const Case cases[] = {
      {Repeat("a1", kMaxNumbers + 1), 0},
      {"x, " + Repeat("a[1]", kMaxNumbers + 1), 3},
      {"x!n" + Repeat("0[0]", kMaxNumbers + 1), 2},
      {"x,y" + Repeat("a1", kMaxNumbers) + "a[1-2]", 2},
      {"x," + Repeat("a1", 30'000), 2},
      {Repeat("a[1]", 100'000), 0},
  };
  for (const Case& c : cases) {
    const std::string want =
        std::string(ErrTooManyNumbers.text()) + " at offset " + std::to_string(c.offset);
    const std::string_view shown = std::string_view(c.expression).substr(0, 40);
    NodeSet set;
    const auto err = Parse(c.expression, set);
    ASSERT_TRUE(err) << shown;
    EXPECT_EQ(err->text(), want) << shown;
    if (c.expression.find('!') == std::string::npos) {  // refused as an operator otherwise
      std::uint64_t count = 0;
      const auto countErr = CountNames(c.expression, count);
      ASSERT_TRUE(countErr) << shown;
      EXPECT_EQ(countErr->text(), want) << shown;
      std::vector<std::string> names;
      const auto expandErr = Expand(c.expression, names);
      ASSERT_TRUE(expandErr) << shown;
      EXPECT_EQ(expandErr->text(), want) << shown;
    }
    SetBuilder builder;
    const std::optional<errors::Error> failure = builder.Add(c.expression);
    ASSERT_TRUE(failure) << shown;
    EXPECT_EQ(failure->cause(), &ErrTooManyNumbers) << shown;
    EXPECT_EQ(failure->offset(), c.offset) << shown;
  }
  // Taken as one name each: not a name, and in no set.
  const NodeSet set = MustParse("a[1-2]");
  for (const std::string& name : {Repeat("a1", kMaxNumbers + 1), Repeat("a1", 30'000)}) {
    NodeSet out = set;
    const auto err = NodeSet::FromNames(std::vector<std::string>{name}, out);
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->text().starts_with(ErrNotAName.text()));
    EXPECT_EQ(out, set);
    NodeSet added = set;
    EXPECT_TRUE(added.Add(name));
    EXPECT_EQ(added, set);
    EXPECT_FALSE(set.Contains(name));
  }
}

TEST(Parse, LimitIsTheCallersAndCountsDuplicates) {
  NodeSet set;
  EXPECT_FALSE(Parse("n[1-10]", set, ParseOptions{10}));
  const auto err = Parse("n[1-10],n1", set, ParseOptions{10});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), std::string(ErrLimit.text()) + " at offset 8");
  // Far past memory if it were allocated: refused from the counts alone.
  EXPECT_TRUE(Parse("a[0-18446744073709551615]b[0-18446744073709551615]", set));
  std::vector<std::string> names;
  EXPECT_TRUE(Expand("n[1-3]", names, ParseOptions{2}));
  EXPECT_TRUE(names.empty());
}

TEST(Expand, RefusesSetOperators) {
  std::vector<std::string> names;
  const auto err = Expand("n[1-3]!n2", names);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), std::string(ErrOperatorInExpansion.text()) + " at offset 6");
}

TEST(NodeSet, CountWithoutExpanding) {
  EXPECT_EQ(MustParse("").Count(), 0u);
  EXPECT_EQ(MustParse("a,b,n[1-10],n[5-15]").Count(), 17u);
  // n10 is written the same way in both ranges: one name.
  EXPECT_EQ(MustParse("n[1-10],n[01-10]").Count(), 19u);
  EXPECT_EQ(MustParse("r[1-4]-n[01-16],r5-n1").Count(), 65u);
  NodeSet huge;
  ASSERT_FALSE(Parse("n[0-18446744073709551615]", huge, ParseOptions{UINT64_MAX}));
  EXPECT_EQ(huge.Count(), UINT64_MAX) << "2^64 names saturate";
  EXPECT_EQ(huge.Fold(), "n[0-18446744073709551615]");
}

TEST(NodeSet, SetOperations) {
  const NodeSet a = MustParse("n[1-10],r[1-2]-n[1-4],x");
  const NodeSet b = MustParse("n[5-15],r2-n[3-6],y");
  EXPECT_EQ(a.Union(b).Fold(), "n[1-15],r1-n[1-4],r2-n[1-6],x,y");
  EXPECT_EQ(a.Intersection(b).Fold(), "n[5-10],r2-n[3-4]");
  EXPECT_EQ(a.Difference(b).Fold(), "n[1-4],r1-n[1-4],r2-n[1-2],x");
  EXPECT_EQ(a.SymmetricDifference(b).Fold(), "n[1-4,11-15],r1-n[1-4],r2-n[1-2,5-6],x,y");
  EXPECT_EQ(a.Union(b).Difference(b), a.Difference(b));
  EXPECT_EQ(a.SymmetricDifference(b).SymmetricDifference(b), a);
  EXPECT_TRUE(a.Difference(a).empty());
  NodeSet c = a;
  c.DifferenceUpdate(b);
  c.Update(b);
  EXPECT_EQ(c, a.Union(b));
  c.IntersectionUpdate(a);
  EXPECT_EQ(c, a);
  c.SymmetricDifferenceUpdate(a);
  EXPECT_TRUE(c.empty());
}

TEST(NodeSet, Membership) {
  const NodeSet set = MustParse("n[1-10],n[01-03],r[1-2]-n[05-06],plain");
  for (const std::string_view name : {"n1", "n10", "n02", "r2-n06", "plain"}) {
    EXPECT_TRUE(set.Contains(name)) << name;
  }
  for (const std::string_view name : {"n0", "n11", "n001", "n04", "r3-n05", "r1-n5", "plai", "",
                                      "n[1-2]", "n1,n2", "n99999999999999999999"}) {
    EXPECT_FALSE(set.Contains(name)) << name;
  }
}

TEST(NodeSet, FromNamesTakesEachNameAsItIs) {
  NodeSet set;
  ASSERT_FALSE(NodeSet::FromNames(std::vector<std::string>{"nid3", "nid1", "nid2", "login"}, set));
  EXPECT_EQ(set.Fold(), "login,nid[1-3]");
  for (const std::string bad : {"", "n[1-2]", "a,b", " a", "a!b", "a^b", "a&b", "@x", "n*", "n?",
                                "n99999999999999999999"}) {
    NodeSet kept = set;
    const auto err = NodeSet::FromNames(std::vector<std::string>{"ok1", bad}, kept);
    ASSERT_TRUE(err) << bad;
    EXPECT_EQ(err->text(), std::string(ErrNotAName.text()) + ": " + bad);
    EXPECT_EQ(kept, set);
    EXPECT_TRUE(kept.Add(bad)) << bad;
  }
  ASSERT_FALSE(set.Add("nid4"));
  EXPECT_EQ(set.Fold(), "login,nid[1-4]");
}

// The error names which name was refused by its index, so that no caller reads it back out of
// the text.
TEST(NodeSet, FromNamesGivesTheIndexOfTheNameRefused) {
  const std::pair<std::vector<std::string>, std::size_t> cases[] = {{{"a,b"}, 0},
                                                                    {{"n1", "n2", "n[3]"}, 2},
                                                                    {{"n1", "", "@x"}, 1},
                                                                    {{"x1", "x2", "x3", " x4"}, 3}};
  for (const auto& [names, index] : cases) {
    NodeSet out;
    const auto err = NodeSet::FromNames(names, out);
    ASSERT_TRUE(err.has_value()) << index;
    EXPECT_TRUE(err->HasCause(ErrNotAName));
    EXPECT_EQ(err->offset(), std::optional<std::size_t>(index));
    EXPECT_EQ(err->text(), std::string(ErrNotAName.text()) + ": " + names[index]);
  }
}

struct Allocation {
  NodeSet nodes;
};
constexpr auto JsonFields(std::type_identity<Allocation>) noexcept {
  return std::make_tuple(std::pair{std::string_view("nodes"), &Allocation::nodes});
}

TEST(NodeSet, EncodesAsItsFoldedText) {
  const Allocation record{MustParse("nid[0001-9408]")};
  std::string out;
  ASSERT_FALSE(json::Append(out, record));
  EXPECT_EQ(out, R"({"nodes":"nid[0001-9408]"})");
  out.clear();
  ASSERT_FALSE(json::Append(out, std::vector<NodeSet>{MustParse("a\"b"), NodeSet()}));
  EXPECT_EQ(out, R"(["a\"b",""])");
}

TEST(NodeSet, AppendNamesMatchesNames) {
  const NodeSet set = MustParse("a,n[8-12,01-02],r[1-2]-n[1-2]");
  std::string out = ">";
  set.AppendNames(out, ", ");
  EXPECT_EQ(out, ">a, n8, n9, n01, n02, n10, n11, n12, r1-n1, r1-n2, r2-n1, r2-n2");
  std::vector<std::string> seen;
  set.ForEachName([&](std::string_view name) { seen.emplace_back(name); });
  EXPECT_EQ(seen, set.Names());
}

// Random sets: folding then expanding gives back the set, in order; parsing the fold gives the
// same set; Count agrees with the names.
TEST(NodeSetProperty, ExpandOfFoldIsTheSet) {
  std::mt19937_64 random(20240610);
  const auto pick = [&](std::uint64_t n) { return random() % n; };
  const std::vector<std::string> texts = {"n", "nid", "rack", "-n", "x", "c_", ""};
  for (int round = 0; round < 400; ++round) {
    std::set<std::string> names;
    std::vector<std::string> list;
    const std::uint64_t count = 1 + pick(60);
    for (std::uint64_t i = 0; i < count; ++i) {
      std::string name = texts[pick(3)];
      const std::uint64_t numbers = pick(4);
      for (std::uint64_t d = 0; d < numbers; ++d) {
        if (d > 0) name += texts[3 + pick(3)];
        const std::uint64_t value = pick(4) == 0 ? pick(1000) : pick(12);
        const std::uint64_t width = pick(3) == 0 ? 1 + pick(4) : 0;
        std::string digits = std::to_string(value);
        if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
        name += digits;
      }
      if (name.empty()) name = "e";
      names.insert(name);
      list.push_back(name);
    }
    NodeSet set;
    ASSERT_FALSE(NodeSet::FromNames(list, set));
    const std::string folded = set.Fold();
    std::vector<std::string> expanded;
    ASSERT_FALSE(Expand(folded, expanded)) << folded;
    std::vector<std::string> sortedExpanded = expanded;
    std::sort(sortedExpanded.begin(), sortedExpanded.end());
    EXPECT_EQ(sortedExpanded, std::vector<std::string>(names.begin(), names.end())) << folded;
    EXPECT_EQ(MustParse(folded), set) << folded;
    EXPECT_EQ(set.Count(), names.size());
    const std::vector<std::string> inOrder = set.Names();
    EXPECT_EQ(inOrder.size(), names.size());
    for (const std::string& name : names) EXPECT_TRUE(set.Contains(name)) << name;
  }
}

// Names given one by one, shuffled, with duplicates, build the same set as the products they
// come from, for one to three numbers; expressions with groups and operators mix in.
TEST(SetBuilder, ShuffledNamesGiveTheSetOfTheirProducts) {
  std::mt19937_64 random(20261221);
  const auto pick = [&](std::uint64_t n) { return random() % n; };
  for (int round = 0; round < 200; ++round) {
    const std::uint64_t depth = 1 + pick(3);
    std::string products;
    std::vector<std::string> names;
    for (std::uint64_t p = 0; p < 1 + pick(4); ++p) {
      std::string expression = "r";
      for (std::uint64_t d = 0; d < depth; ++d) {
        if (d > 0) expression += "-n";
        const std::uint64_t lo = pick(12);
        const std::uint64_t hi = lo + pick(pick(2) == 0 ? 3 : 14);
        expression +=
            pick(4) == 0 ? "[0" + std::to_string(lo % 10) + "-0" + std::to_string(hi % 10 + 0) + "]"
                         : "[" + std::to_string(lo) + "-" + std::to_string(hi) + "]";
      }
      if (expression.find("[0") != std::string::npos &&
          std::any_of(expression.begin(), expression.end(), [](char c) { return c == '-'; })) {
        // "[0a-0b]" may come out reversed: keep only the ranges that read.
        NodeSet probe;
        if (Parse(expression, probe)) continue;
      }
      if (!products.empty()) products += ',';
      products += expression;
      ASSERT_FALSE(Expand(expression, names));
    }
    std::vector<std::string> given = names;
    for (std::uint64_t i = 0; i < pick(5); ++i)
      given.push_back(names.empty() ? "e" : names[pick(names.size())]);
    std::shuffle(given.begin(), given.end(), random);
    SetBuilder builder;
    for (const std::string& name : given) ASSERT_FALSE(builder.Add(name)) << name;
    NodeSet want = MustParse(products);
    if (given.size() > names.size() && names.empty()) want.Update(MustParse("e"));
    const NodeSet built = builder.Take();
    EXPECT_EQ(built, want) << products;
    EXPECT_EQ(built.Fold(), want.Fold()) << products;
    EXPECT_TRUE(builder.Take().empty());
  }
}

// Names that come in runs (a range of the last number, in order or reversed, repeated, the runs
// of two patterns interleaved and in any order) build the same set as the products they come
// from, through each way names are gathered: the list of names, their text, standard input's
// words.
TEST(NodeSet, NamesInRunsGiveTheSetOfTheirProducts) {
  std::mt19937_64 random(20261225);
  const auto pick = [&](std::uint64_t n) { return random() % n; };
  const auto number = [&](std::uint64_t value, bool padded) {
    std::string digits = std::to_string(value);
    return padded && digits.size() < 2 ? "0" + digits : digits;
  };
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t depth = 1 + pick(3);
    std::string products;
    for (std::uint64_t p = 0; p < 1 + pick(3); ++p) {
      std::string expression = pick(2) == 0 ? "r" : "s";
      for (std::uint64_t d = 0; d < depth; ++d) {
        if (d > 0) expression += "-n";
        const bool padded = pick(3) == 0;
        const std::uint64_t lo = pick(d + 1 == depth ? 30 : 4);
        const std::uint64_t hi = lo + pick(d + 1 == depth ? 25 : 3);
        expression += "[" + number(lo, padded) + "-" + number(hi, padded) + "]";
      }
      if (!products.empty()) products += ',';
      products += expression;
    }
    const std::vector<std::string> names = MustExpand(products);
    std::vector<std::vector<std::string>> chunks;
    for (std::size_t i = 0; i < names.size();) {
      const std::size_t n = std::min<std::size_t>(names.size() - i, 1 + pick(12));
      chunks.emplace_back(names.begin() + static_cast<std::ptrdiff_t>(i),
                          names.begin() + static_cast<std::ptrdiff_t>(i + n));
      if (pick(4) == 0) std::reverse(chunks.back().begin(), chunks.back().end());
      i += n;
    }
    if (!chunks.empty() && pick(3) == 0) chunks.push_back(chunks[pick(chunks.size())]);
    if (pick(2) == 0) std::shuffle(chunks.begin(), chunks.end(), random);
    std::vector<std::string> given;
    std::string joined;
    std::string words;
    for (const std::vector<std::string>& chunk : chunks) {
      for (const std::string& name : chunk) {
        given.push_back(name);
        joined.append(joined.empty() ? "" : ",").append(name);
        words.append(name).append(pick(2) == 0 ? "\n" : " ");
      }
    }
    SCOPED_TRACE(testing::Message() << products << " given as " << joined);
    const NodeSet want = MustParse(products);
    NodeSet fromNames;
    ASSERT_FALSE(NodeSet::FromNames(given, fromNames));
    EXPECT_EQ(fromNames, want);
    EXPECT_EQ(fromNames.Fold(), want.Fold());
    EXPECT_EQ(MustParse(joined), want);
    SetBuilder builder;
    ASSERT_FALSE(builder.AddWords(words));
    EXPECT_EQ(builder.Take(), want);
  }
}

TEST(SetBuilder, TheLimitCountsEverythingAddedAndOperatorsApplyWithin) {
  SetBuilder builder(ParseOptions{13});
  ASSERT_FALSE(builder.Add("n[1-3]"));
  ASSERT_FALSE(builder.Add("n[4-6]"));
  ASSERT_FALSE(builder.Add("m[1-3]!m2"));
  ASSERT_FALSE(builder.Add("x7 , x8"));
  const std::optional<errors::Error> failure = builder.Add("y1,n[7-8]");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->cause(), &ErrLimit);
  EXPECT_EQ(failure->offset(), 3u);
  ASSERT_FALSE(builder.Add("y1"));
  EXPECT_EQ(builder.Take().Fold(), "m[1,3],n[1-6],x[7-8],y1");
  // Take starts the count again.
  ASSERT_FALSE(builder.Add("n[1-13]"));
  EXPECT_EQ(builder.Take().Count(), 13u);
}

// The names of a set as a plain sorted set of strings: the model the operations are checked
// against.
using Model = std::set<std::string>;

Model NamesOf(const NodeSet& set) {
  const std::vector<std::string> names = set.Names();
  return Model(names.begin(), names.end());
}

Model Apply(const Model& a, const Model& b, char op) {
  Model out;
  const auto into = std::inserter(out, out.end());
  if (op == ',') std::set_union(a.begin(), a.end(), b.begin(), b.end(), into);
  if (op == '!') std::set_difference(a.begin(), a.end(), b.begin(), b.end(), into);
  if (op == '&') std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), into);
  if (op == '^') std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), into);
  return out;
}

// A random item of a few names: plain names, groups, steps and padding, one or two numbers,
// with names that recur across items so that operations meet.
std::string RandomItem(std::mt19937_64& random) {
  const auto pick = [&](std::uint64_t n) { return random() % n; };
  const std::uint64_t a = pick(12);
  const std::uint64_t b = a + pick(8);
  switch (pick(9)) {
    case 0:
      return "n" + std::to_string(a);
    case 1:
      return "n[" + std::to_string(a) + "-" + std::to_string(b) + "]";
    case 2:
      return "n[" + std::to_string(a) + "-" + std::to_string(b + 6) + "/" +
             std::to_string(2 + pick(3)) + "]";
    case 3:
      return "n0" + std::to_string(a % 10);
    case 4:
      return "r" + std::to_string(a % 3) + "-n" + std::to_string(b);
    case 5:
      return "r[" + std::to_string(a % 3) + "]-n[" + std::to_string(b) + "]";
    case 6:
      return "r[" + std::to_string(a % 3) + "-" + std::to_string(a % 3 + pick(2)) + "]-n[" +
             std::to_string(a) + "-" + std::to_string(b) + "]";
    case 7:
      return pick(2) == 0 ? "x" : "y";
    default:
      return "n[" + std::to_string(a) + "," + std::to_string(b) + "-" + std::to_string(b + 2) + "]";
  }
}

// Expressions with runs of one operator (gathered and applied at once) and mixed orders give
// the set of applying each item in turn from left to right; the same through a SetBuilder.
TEST(Parse, RunsOfOneOperatorGiveTheSetOfEachItemInTurn) {
  std::mt19937_64 random(20261222);
  const auto pick = [&](std::uint64_t n) { return random() % n; };
  const std::string ops = ",!&^";
  for (int round = 0; round < 600; ++round) {
    std::string expression = RandomItem(random);
    Model model = NamesOf(MustParse(expression));
    char op = ops[pick(4)];
    const std::uint64_t items = pick(40);
    for (std::uint64_t i = 0; i < items; ++i) {
      if (pick(3) == 0) op = ops[pick(4)];  // runs of a few items under one operator
      // Intersections are rare, or every set would soon be empty.
      if (op == '&' && pick(3) != 0) op = '^';
      const std::string item = RandomItem(random);
      expression += op + item;
      model = Apply(model, NamesOf(MustParse(item)), op);
    }
    const NodeSet set = MustParse(expression);
    EXPECT_EQ(NamesOf(set), model) << expression;
    SetBuilder builder;
    ASSERT_FALSE(builder.Add(expression));
    ASSERT_FALSE(builder.Add("zz9"));
    EXPECT_EQ(builder.Take(), set.Union(MustParse("zz9"))) << expression;
  }
}

// Many expressions with operators, each its own set, merged into one as they come.
TEST(SetBuilder, ManyExpressionsWithOperatorsGiveTheUnionOfTheirSets) {
  std::mt19937_64 random(20261223);
  SetBuilder builder;
  Model model;
  for (int i = 0; i < 5000; ++i) {
    const std::string expression = RandomItem(random) + "!" + RandomItem(random) + "^" +
                                   RandomItem(random) +
                                   (i % 7 == 0 ? "" : ",w" + std::to_string(i));
    ASSERT_FALSE(builder.Add(expression)) << expression;
    const Model names = NamesOf(MustParse(expression));
    model.insert(names.begin(), names.end());
  }
  EXPECT_EQ(NamesOf(builder.Take()), model);
}

TEST(NodeSetProperty, OperationsAndTheirInPlaceFormsMatchTheModel) {
  std::mt19937_64 random(20261224);
  const auto pick = [&](std::uint64_t n) { return random() % n; };
  const auto randomSet = [&] {
    std::string expression = RandomItem(random);
    for (std::uint64_t i = 0; i < pick(6); ++i) expression += "," + RandomItem(random);
    return MustParse(expression);
  };
  for (int round = 0; round < 500; ++round) {
    const NodeSet a = randomSet();
    const NodeSet b = randomSet();
    const Model ma = NamesOf(a);
    const Model mb = NamesOf(b);
    // Each operation as a new set, in place, and through Apply (an lvalue and an rvalue operand).
    struct Form {
      char op;
      Op value;
      NodeSet (NodeSet::*made)(const NodeSet&) const;
      void (NodeSet::*inPlace)(const NodeSet&);
    };
    const Form forms[] = {
        {',', Op::kUnion, &NodeSet::Union, &NodeSet::Update},
        {'!', Op::kDifference, &NodeSet::Difference, &NodeSet::DifferenceUpdate},
        {'&', Op::kIntersection, &NodeSet::Intersection, &NodeSet::IntersectionUpdate},
        {'^', Op::kSymmetricDifference, &NodeSet::SymmetricDifference,
         &NodeSet::SymmetricDifferenceUpdate},
    };
    for (const Form& form : forms) {
      const NodeSet made = (a.*form.made)(b);
      EXPECT_EQ(NamesOf(made), Apply(ma, mb, form.op)) << a.Fold() << form.op << b.Fold();
      NodeSet c = a;
      (c.*form.inPlace)(b);
      EXPECT_EQ(c, made) << form.op;
      c = a;
      c.Apply(form.value, b);
      EXPECT_EQ(c, made) << form.op;
      c = a;
      c.Apply(form.value, NodeSet(b));
      EXPECT_EQ(c, made) << form.op;
      c = NodeSet();
      c.Apply(form.value, NodeSet(b));
      EXPECT_EQ(c, (NodeSet().*form.made)(b)) << form.op;
    }
    // With itself.
    NodeSet c = a;
    c.Update(c);
    EXPECT_EQ(c, a);
    c.IntersectionUpdate(c);
    EXPECT_EQ(c, a);
    c.SymmetricDifferenceUpdate(c);
    EXPECT_TRUE(c.empty());
    c = a;
    c.DifferenceUpdate(c);
    EXPECT_TRUE(c.empty());
  }
}

// Operands, given as sets or as expressions in their builder, make the set their expression
// makes, each run of one operator applied at once, asked for emptiness between two operands of
// a run or not.
TEST(Operands, MakeTheSetOfTheirExpression) {
  std::mt19937_64 random(20270104);
  const auto pick = [&](std::uint64_t n) { return random() % n; };
  static constexpr std::string_view kOperators = ",!&^";
  Operands empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.Take().empty());
  for (int round = 0; round < 300; ++round) {
    std::string expression;
    Operands operands;
    Operands asked;  // the same, asked whether it is empty after each operand
    for (std::uint64_t i = 0; i < 1 + pick(10); ++i) {
      // Runs of one operator, so that the gathering shows.
      const char op = i == 0 ? ',' : kOperators[pick(100) < 60 ? 0 : pick(4)];
      const std::string item = RandomItem(random);
      if (i > 0) expression += op;
      expression += item;
      const Op operation = op == ','   ? Op::kUnion
                           : op == '!' ? Op::kDifference
                           : op == '&' ? Op::kIntersection
                                       : Op::kSymmetricDifference;
      // As a set, or as an expression added to the builder of the operand.
      if (pick(2) == 0) {
        operands.Add(operation, MustParse(item));
      } else {
        EXPECT_EQ(operands.Next(operation).Add(item), std::nullopt) << item;
      }
      EXPECT_EQ(asked.Next(operation).Add(item), std::nullopt) << item;
      (void)asked.empty();
    }
    const NodeSet want = MustParse(expression);
    EXPECT_EQ(operands.Take(), want) << expression;
    EXPECT_EQ(asked.Take(), want) << expression;
    EXPECT_TRUE(operands.Take().empty());
  }
}

TEST(NodeSet, SymmetricDifferenceOfHasTheNamesInAnOddNumberOfSets) {
  std::mt19937_64 random(20261225);
  const auto pick = [&](std::uint64_t n) { return random() % n; };
  EXPECT_TRUE(NodeSet::SymmetricDifferenceOf({}).empty());
  for (int round = 0; round < 300; ++round) {
    std::vector<NodeSet> sets;
    std::map<std::string, int> seen;
    for (std::uint64_t i = 0; i < pick(12); ++i) {
      sets.push_back(MustParse(RandomItem(random)));
      for (const std::string& name : sets.back().Names()) ++seen[name];
    }
    Model odd;
    for (const auto& [name, times] : seen) {
      if (times % 2 == 1) odd.insert(name);
    }
    EXPECT_EQ(NamesOf(NodeSet::SymmetricDifferenceOf(sets)), odd);
  }
}

TEST(NodeSet, TextSizeIsTheBytesOfAllTheNames) {
  std::mt19937_64 random(20261226);
  const auto pick = [&](std::uint64_t n) { return random() % n; };
  for (int round = 0; round < 300; ++round) {
    std::string expression = RandomItem(random);
    for (std::uint64_t i = 0; i < pick(5); ++i) expression += "," + RandomItem(random);
    expression += ",rack[8-12]-n[098-101]-c[1-2]";
    const NodeSet set = MustParse(expression);
    std::uint64_t bytes = 0;
    for (const std::string& name : set.Names()) bytes += name.size();
    EXPECT_EQ(set.TextSize(), bytes) << expression;
  }
  EXPECT_EQ(NodeSet().TextSize(), 0u);
  NodeSet huge;
  ASSERT_FALSE(Parse("n[0-18446744073709551615]", huge, ParseOptions{UINT64_MAX}));
  EXPECT_EQ(huge.TextSize(), UINT64_MAX) << "saturates";
}

TEST(SetBuilder, RecountGivesTheExpressionsAfterItALimitOfTheirOwn) {
  SetBuilder builder(ParseOptions{10});
  ASSERT_FALSE(builder.Add("n[1-8]"));
  EXPECT_EQ(builder.Counted(), 8u);
  builder.Recount(5);
  ASSERT_FALSE(builder.Add("m[1-3]"));
  const std::optional<errors::Error> failure = builder.Add("m4,m[5-6]");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->cause(), &ErrLimit);
  EXPECT_EQ(failure->offset(), 3u);
  EXPECT_EQ(builder.Counted(), 3u);
  builder.Recount(10);
  ASSERT_FALSE(builder.Add("p[1-10]"));
  EXPECT_EQ(builder.Take().Fold(), "m[1-3],n[1-8],p[1-10]");
  // Take goes back to the builder's own limit.
  EXPECT_TRUE(builder.Add("q[1-11]"));
  EXPECT_EQ(builder.Counted(), 0u);
}

// What AddWords must give: the words of the text read by a model of nodeset's standard input
// (a line at a time at '\n', from '#' to the line's end dropped, the rest split at white space),
// each through Add in turn, the first failure with its word and line.
struct WordsModel {
  std::string fold;  // of the words added
  std::optional<std::string> failure;
};

WordsModel AddEachWord(std::string_view text, std::uint64_t limit) {
  WordsModel model;
  SetBuilder builder(ParseOptions{limit});
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t end = 0; end <= text.size() && !model.failure; ++end) {
    if (end < text.size() && text[end] != '\n') continue;
    const std::string_view whole = text.substr(lineStart, end - lineStart);
    const std::string_view kept = whole.substr(0, std::min(whole.find('#'), whole.size()));
    for (std::size_t i = 0; i < kept.size() && !model.failure;) {
      if (const std::size_t space = SpaceAt(kept, i); space != 0) {
        i += space;
        continue;
      }
      std::size_t j = i;
      while (j < kept.size() && SpaceAt(kept, j) == 0) ++j;
      const std::string_view word = kept.substr(i, j - i);
      if (const auto err = builder.Add(word)) {
        model.failure = std::string(err->text()) + " in \"" + std::string(word) + "\" at " +
                        std::to_string(lineStart + i) + ", line " + std::to_string(line);
      }
      i = j;
    }
    lineStart = end + 1;
    ++line;
  }
  model.fold = builder.Take().Fold();
  return model;
}

// AddWords against the model, on the shapes of text standard input brings: white space of every
// kind, comments, words with brackets and operators, long names, errors with their offsets and
// lines, and the limit reached by plain words and by bracketed ones.
TEST(SetBuilder, AddWordsAddsTheWordsOfStandardInputAsAddDoes) {
  struct Case {
    std::string text;
    std::uint64_t limit = kDefaultLimit;
  };
  const std::vector<Case> cases = {
      {""},
      {" \t\n\r\n\v\f"},
      {"n1 n2\nn3\n"},
      {"n3\nn1\r\nn2\tn10 n01 n1"},
      {"n1 # n2 n3\nn4"},
      {"n1#n2 n3\nn4#\n#n5\n n6 #"},
      {"#only\n#comments"},
      {"n[1-3]#c\nn[5-6]"},
      // Python's white space beyond ASCII, and characters of the same lead bytes that are not.
      {"n1\u00a0n2\u3000n3\u2028n4\u0085n5\u1680n6\u205fn7\u202fn8\u2009n9"},
      {"n1\x1cn2\x1dn3\x1en4\x1fn5"},
      {"n\u00a1x1 n\u200bx2 n\u3001x3 \xe2\x80 \xc2"},
      {"n\u00e9[1-2] n\u00e93"},
      {"n[1-5] n[3-8]!n4 a,b c&d e^f a"},
      {"r1-n2 r1-n3 r2-n1 r[1-2]-n[1-2]"},
      {"averyveryverylongnodename00000000000000000001 averyveryverylongnodename2"},
      {"n18446744073709551615 n1"},
      // Errors, each at its offset, on its line.
      {"n1\nn2 n[1-\nn3"},
      {"a b\n c]d"},
      {"n1 n@2"},
      {"n1\n\tn* n2"},
      {"n1 n?"},
      {"\n\n  n[3-1] n1"},
      {"n1 x99999999999999999999999 n2"},
      {"n1 n2,,n3"},
      {"n1 !n2"},
      // The limit, reached by a plain word and by a bracketed one, exactly and past.
      {"n1 n2 n3", 3},
      {"n1 n2 n3 n4", 3},
      {"n1 n[2-3]", 3},
      {"n[1-2] n3 n4", 3},
      {"n1 n1 n1 n1", 3},
      {"n1,n2 n3", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const WordsModel want = AddEachWord(c.text, c.limit);
    SetBuilder builder(ParseOptions{c.limit});
    const std::optional<WordsFailure> failure = builder.AddWords(c.text);
    ASSERT_EQ(failure.has_value(), want.failure.has_value()) << want.failure.value_or("");
    if (failure) {
      EXPECT_EQ(std::string(failure->error.text()) + " in \"" + std::string(failure->word) +
                    "\" at " + std::to_string(failure->wordOffset) + ", line " +
                    std::to_string(failure->line),
                *want.failure);
      EXPECT_EQ(c.text.substr(failure->wordOffset, failure->word.size()), failure->word);
    }
    // The words before a failure stay added.
    EXPECT_EQ(builder.Take().Fold(), want.fold);
  }
}

// Random texts of the pieces standard input is made of, against the model, with a limit the
// words reach in about half of them.
TEST(SetBuilderProperty, AddWordsMatchesEachWordAddedInTurn) {
  static const std::vector<std::string_view> kPieces = {
      "n",  "m",  "1",        "2",        "07",       "[1-3]",   "[2,5]", "]",    "[",  ",",
      "!",  "&",  "-",        " ",        "\n",       "\t",      "\r\n",  "#",    "@",  "*",
      "x",  "9",  "\u00a0",   "\u3000",   "\u2028",   "\u00a1",  "\xc2",  "\x1c", "n1", "n2",
      "n3", "n1", "12345678", "99999999", "99999999", "[01-10]", "[3-1]", "^"};
  std::mt19937_64 random(20261224);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t pieces = random() % 24;
    for (std::size_t k = 0; k < pieces; ++k) text += kPieces[random() % kPieces.size()];
    const std::uint64_t limit = 1 + random() % 12;
    const WordsModel want = AddEachWord(text, limit);
    SetBuilder builder(ParseOptions{limit});
    const std::optional<WordsFailure> failure = builder.AddWords(text);
    ASSERT_EQ(failure.has_value(), want.failure.has_value()) << text;
    if (failure) {
      ASSERT_EQ(std::string(failure->error.text()) + " in \"" + std::string(failure->word) +
                    "\" at " + std::to_string(failure->wordOffset) + ", line " +
                    std::to_string(failure->line),
                *want.failure)
          << text;
    }
    ASSERT_EQ(builder.Take().Fold(), want.fold) << text;
  }
}

// The count against the limit is the same as word by word, so that a run's total stays exact.
TEST(SetBuilder, AddWordsCountsAsAddDoes) {
  const std::string text = "n1 n1 n[2-4]\n# n9\nm1,m2 n5!n1 x1";
  SetBuilder each;
  for (const std::string_view word : {"n1", "n1", "n[2-4]", "m1,m2", "n5!n1", "x1"}) {
    ASSERT_FALSE(each.Add(word));
  }
  SetBuilder words;
  ASSERT_FALSE(words.AddWords(text));
  EXPECT_EQ(words.Counted(), each.Counted());
  ASSERT_FALSE(words.AddWords(text));
  EXPECT_EQ(words.Counted(), 2 * each.Counted());
  EXPECT_EQ(words.Take().Fold(), each.Take().Fold());
  // A failure leaves the count of the words before it.
  words.Recount(4);
  ASSERT_TRUE(words.AddWords(text));
  EXPECT_EQ(words.Counted(), 2U);
}

// Stepped ranges are a range a number; those that meet across expressions merge as they come,
// past the point where the gatherer merges what it holds, and the result is the same set.
TEST(SetBuilder, SteppedRangesThatMeetAcrossExpressionsMerge) {
  SetBuilder builder;
  ASSERT_FALSE(builder.Add("n[1-300001/2]"));
  ASSERT_FALSE(builder.Add("m[10-90/10],n[2-300002/2]"));
  ASSERT_FALSE(builder.Add("n[300003-400000/3]"));
  ASSERT_FALSE(builder.Add("n[300004-400000/3],n[300005-400000/3],n5"));
  const NodeSet set = builder.Take();
  EXPECT_EQ(set.Fold(), "m[10,20,30,40,50,60,70,80,90],n[1-400000]");
  EXPECT_EQ(set.Count(), 400000u + 9);
  // With two numbers, as trees.
  for (const std::string_view expression :
       {"p1-[1-300001/2]", "p2-[2-300002/2]", "p2-[1-300001/2],p1-[2-300002/2]", "p1-7"}) {
    ASSERT_FALSE(builder.Add(expression)) << expression;
  }
  const NodeSet trees = builder.Take();
  EXPECT_EQ(trees.Fold(), "p[1-2]-[1-300002]");
  EXPECT_EQ(trees.Count(), 600004u);
}

// Random sets of ranges whose numbers reach 0 and 2^64 - 1, unpadded and padded to 1 to 22
// digits, of one and two numbers, against a model that holds every name as its (width, value)
// pairs: fold, expansion, count, membership and the four set operations.
class EdgeSets {
 public:
  // A name: the depth, then the (width, value) of each number; this order is the set's order.
  using Name = std::pair<std::size_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>>;
  using Model = std::set<Name>;

  explicit EdgeSets(std::uint64_t seed) : random_(seed) {}

  // An expression of a few items and the names it holds.
  std::pair<std::string, Model> Make() {
    std::string expression;
    Model model;
    for (std::uint64_t item = 0; item < 1 + Pick(4); ++item) {
      const std::size_t depth = 1 + Pick(2);
      std::string text = "n";
      std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> numbers(depth);
      for (std::size_t d = 0; d < depth; ++d) {
        if (d > 0) text += "-";
        text += Group(numbers[d]);
      }
      for (const auto& first : numbers[0]) {
        if (depth == 1) {
          model.insert({1, {first}});
          continue;
        }
        for (const auto& second : numbers[1]) model.insert({2, {first, second}});
      }
      expression += (expression.empty() ? "" : ",") + text;
    }
    return {expression, model};
  }

  static std::string Text(const Name& name) {
    std::string text = "n";
    for (std::size_t d = 0; d < name.second.size(); ++d) {
      if (d > 0) text += "-";
      text += Digits(name.second[d].first, name.second[d].second);
    }
    return text;
  }

  static std::vector<std::string> Texts(const Model& model) {
    std::vector<std::string> texts;
    for (const Name& name : model) texts.push_back(Text(name));
    return texts;
  }

 private:
  static constexpr std::uint64_t kMax = UINT64_MAX;

  std::uint64_t Pick(std::uint64_t n) { return random_() % n; }

  static std::string Digits(std::uint64_t width, std::uint64_t value) {
    std::string digits = std::to_string(value);
    return std::string(width - digits.size(), '0') + digits;
  }

  static std::uint64_t DigitCount(std::uint64_t value) { return std::to_string(value).size(); }

  std::uint64_t Edge() {
    static constexpr std::uint64_t kEdges[] = {
        0,        1,        9,   99, 9'999'999'999'999'999'999u, 10'000'000'000'000'000'000u,
        kMax / 2, kMax - 3, kMax};
    const std::uint64_t edge = kEdges[Pick(std::size(kEdges))];
    const std::uint64_t shift = Pick(3);
    return Pick(2) == 0 ? (edge < shift ? 0 : edge - shift)
                        : (kMax - edge < shift ? kMax : edge + shift);
  }

  // A bracket group of one to three ranges, its numbers appended to `numbers`.
  std::string Group(std::vector<std::pair<std::uint64_t, std::uint64_t>>& numbers) {
    std::string text = "[";
    for (std::uint64_t r = 0; r < 1 + Pick(3); ++r) {
      const std::uint64_t lo = Edge();
      std::uint64_t hi = lo;
      std::uint64_t step = 1;
      if (Pick(3) == 0) {  // wide, stepped so that its numbers are few
        hi = std::max(lo, Edge());
        step = std::max<std::uint64_t>(1, (hi - lo) / (1 + Pick(4)));
      } else {
        hi = kMax - lo < 3 ? kMax : lo + Pick(4);
      }
      // Padded to at least the width of hi, or unpadded.
      const std::uint64_t pad = Pick(2) == 0 ? 0 : DigitCount(hi) + Pick(3);
      if (r > 0) text += ",";
      text += Digits(pad != 0 ? pad : DigitCount(lo), lo);
      if (hi != lo) text += "-" + Digits(pad != 0 ? pad : DigitCount(hi), hi);
      if (step != 1) text += "/" + std::to_string(step);
      for (std::uint64_t value = lo;; value += step) {
        numbers.emplace_back(pad != 0 ? pad : DigitCount(value), value);
        if (hi - value < step) break;
      }
    }
    return text + "]";
  }

  std::mt19937_64 random_;
};

TEST(NodeSetProperty, EdgesOfTheValuesAgreeWithAModel) {
  EdgeSets sets(18446744073709551615u);
  const auto model = [](const EdgeSets::Model& x, const EdgeSets::Model& y, auto op) {
    EdgeSets::Model out;
    op(x.begin(), x.end(), y.begin(), y.end(), std::inserter(out, out.end()));
    return EdgeSets::Texts(out);
  };
  for (int round = 0; round < 300; ++round) {
    const auto [textA, modelA] = sets.Make();
    const auto [textB, modelB] = sets.Make();
    const NodeSet a = MustParse(textA);
    const NodeSet b = MustParse(textB);
    EXPECT_EQ(a.Names(), EdgeSets::Texts(modelA)) << textA;
    EXPECT_EQ(a.Count(), modelA.size()) << textA;
    const std::string folded = a.Fold();
    EXPECT_EQ(MustParse(folded), a) << textA << " folds to " << folded;
    std::vector<std::string> expanded = MustExpand(folded);
    std::sort(expanded.begin(), expanded.end());
    std::vector<std::string> want = EdgeSets::Texts(modelA);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(expanded, want) << textA << " folds to " << folded;
    for (const EdgeSets::Name& name : modelB) {
      EXPECT_EQ(a.Contains(EdgeSets::Text(name)), modelA.count(name) == 1)
          << textA << " and " << EdgeSets::Text(name);
    }
    for (const EdgeSets::Name& name : modelA) EXPECT_TRUE(a.Contains(EdgeSets::Text(name)));
    const std::string pair = std::string(textA).append(" and ").append(textB);
    EXPECT_EQ(a.Union(b).Names(),
              model(modelA, modelB, [](auto... args) { return std::set_union(args...); }))
        << pair;
    EXPECT_EQ(a.Intersection(b).Names(),
              model(modelA, modelB, [](auto... args) { return std::set_intersection(args...); }))
        << pair;
    EXPECT_EQ(a.Difference(b).Names(),
              model(modelA, modelB, [](auto... args) { return std::set_difference(args...); }))
        << pair;
    EXPECT_EQ(
        a.SymmetricDifference(b).Names(),
        model(modelA, modelB, [](auto... args) { return std::set_symmetric_difference(args...); }))
        << pair;
  }
}

// InputWords gives the words AddWords reads, with their offsets and lines: comments to the end
// of their line left out, a '#' ending the word it touches, Unicode white space splitting.
TEST(InputWords, GivesTheWordsOfStandardInputWithTheirPlaces) {
  struct Case {
    std::string_view text;
    std::vector<std::tuple<std::string_view, std::size_t, std::size_t>> words;
  };
  const Case cases[] = {
      {"", {}},
      {"  \n\t ", {}},
      {"1 2\n# 7 8\n 5-6\n", {{"1", 0, 1}, {"2", 2, 1}, {"5-6", 11, 3}}},
      {"a#b c\nd", {{"a", 0, 1}, {"d", 6, 2}}},
      {"x\u00a0y\u3000z", {{"x", 0, 1}, {"y", 3, 1}, {"z", 7, 1}}},
      {"\n\n  n[1-2]\r\n@g", {{"n[1-2]", 4, 3}, {"@g", 12, 4}}},
  };
  for (const Case& c : cases) {
    std::vector<std::tuple<std::string_view, std::size_t, std::size_t>> got;
    for (const InputWord& word : InputWords(c.text))
      got.emplace_back(word.text, word.offset, word.line);
    EXPECT_EQ(got, c.words) << c.text;
  }
}

// Names of a few patterns mixed in a shuffled order, duplicated, are gathered per pattern with
// no key looked up and their numbers coalesced with no sort where dense: the set must be the one
// their fold names, whichever path each pattern took (dense or sparse numbers, widths a bitmap
// takes or not, more patterns than are tried before a lookup, a text that starts another's).
TEST(NodeSet, ShuffledNamesGiveTheSetOfTheirFold) {
  const std::vector<std::string_view> folds = {
      "c[00001-00050,00052],gpu[1-9,11-120,200,1000-1003],login[1-3],n[0-1000]",
      "n[1,1000000,5000000000],x[7-8]",
      "n[1000000,1000002,2000000-2000001,3000000],n[1-3]",
      "n[0000000000000000000001-0000000000000000000300,0000000000000000000302],n[1-5]",
      "a[1-20],b[1-20],c[1-20],d[1-20],e[1-20],f[1-20],g[1-20],h[1-20],i[1-20],j[1-20],k,lone",
      "n,n[1-50,64,128-191],nid,nid[1-50]",
      "n[18446744073709551550-18446744073709551615]",
  };
  std::mt19937 random(20270104);
  for (const std::string_view fold : folds) {
    std::vector<std::string> names = MustParse(fold).Names();
    const std::vector<std::string> once = names;
    names.insert(names.end(), once.begin(), once.end());
    std::shuffle(names.begin(), names.end(), random);
    NodeSet fromNames;
    ASSERT_FALSE(NodeSet::FromNames(names, fromNames)) << fold;
    EXPECT_EQ(fromNames.Fold(), MustParse(fold).Fold()) << fold;
    std::string text;
    for (const std::string& name : names) text.append(name).push_back('\n');
    SetBuilder builder;
    ASSERT_FALSE(builder.AddWords(text)) << fold;
    EXPECT_EQ(builder.Take().Fold(), fromNames.Fold()) << fold;
  }
}

}  // namespace
}  // namespace nodepart::nodesets
