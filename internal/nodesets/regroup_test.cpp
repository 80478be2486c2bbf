// SPDX-License-Identifier: MIT
#include <nodepart/nodesets/regroup.hpp>

#include <gtest/gtest.h>

#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/group_resolver.hpp>
#include <nodepart/nodesets/node_set.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scripted_source_test.hpp"

namespace nodepart::nodesets {
namespace {

// A parse error is recorded but does not stop the test: the helper returns a value, and gtest's
// ASSERT macros work only in functions returning void. The calling test then goes on with whatever
// `set` holds.
NodeSet MustParse(std::string_view expression) {
  NodeSet set;
  const auto err = Parse(expression, set);
  EXPECT_FALSE(err.has_value()) << expression << ": " << (err ? err->text() : "");
  return set;
}

// The groups overlap on purpose: big is exactly rack1 and rack2 together, pair takes two nodes
// from each of those, and one lies inside rack1, odd and big. Sizes matter, since Regroup tries
// larger groups first: big has 8 nodes, odd 6, the racks and pair 4. The expected texts below
// depend on these nodes, so changing a group here changes them.
GroupResolver Racks() {
  GroupResolver resolver;
  EXPECT_FALSE(resolver
                   .AddSource(Static("s", {{"rack1", "n[1-4]"},
                                           {"rack2", "n[5-8]"},
                                           {"rack10", "n[9-12]"},
                                           {"odd", "n[1-12/2]"},
                                           {"big", "n[1-8]"},
                                           {"pair", "n[3-6]"},
                                           {"one", "n1"},
                                           {"x", "x[1-2]"},
                                           {"empty", ""},
                                           {"r1n1", "y1"},
                                           {"r1n2", "y2"},
                                           {"r2n1", "y3"}}))
                   .has_value());
  return resolver;
}

std::string Regrouped(GroupResolver& resolver, const NodeSet& set, const RegroupOptions& options) {
  // Starts as a text no case expects, so a Regroup that succeeds without writing its output is
  // noticed even for the empty set, whose expected text is "".
  std::string text = "unset";
  const auto err = Regroup(set, resolver, text, options);
  EXPECT_FALSE(err.has_value()) << set.Fold() << ": " << (err ? err->text() : "");
  return text;
}

// The expected texts were taken from ClusterShell 1.9.1's NodeSet.regroup() over a GroupSource
// of the same groups: regroup(), regroup("s"), regroup("s", noprefix=True), then the same three
// with overlap=True.
TEST(Regroup, MatchesClusterShell) {
  struct Case {
    std::string_view set;
    // Indexed by the running `k` below: 0 to 2 without overlap, 3 to 5 with it, and within each
    // three the default source, "s", then "s" with noprefix. So texts[4] is overlap with names
    // written "@s:...".
    std::string_view texts[6];
  };
  // For n[1-12] without overlap, big takes n[1-8]; odd, pair and rack1 then hold taken nodes and
  // are passed over, and rack10 takes the remaining four. With overlap those are kept too, but
  // rack10 still empties the rest and ends the loop, so rack2 and one are not named although they
  // are full. In n[1-12],x[1-2],z no group holds z, the rest stays non-empty, and both do appear.
  // For the empty set, the group `empty` must not count as full.
  const Case cases[] = {
      {"", {"", "", "", "", "", ""}},
      {"n[1-12]",
       {"@big,@rack10", "@s:big,@s:rack10", "@big,@rack10", "@big,@odd,@pair,@rack[1,10]",
        "@s:big,@s:odd,@s:pair,@s:rack[1,10]", "@big,@odd,@pair,@rack[1,10]"}},
      {"n[1-8]", {"@big", "@s:big", "@big", "@big", "@s:big", "@big"}},
      {"n[1-12],x[1-2],z",
       {"@big,@rack10,@x,z", "@s:big,@s:rack10,@s:x,z", "@big,@rack10,@x,z",
        "@big,@odd,@one,@pair,@rack[1-2,10],@x,z",
        "@s:big,@s:odd,@s:one,@s:pair,@s:rack[1-2,10],@s:x,z",
        "@big,@odd,@one,@pair,@rack[1-2,10],@x,z"}},
      {"n[3-6]", {"@pair", "@s:pair", "@pair", "@pair", "@s:pair", "@pair"}},
      {"n[1-4],n[9-12]",
       {"@rack[1,10]", "@s:rack[1,10]", "@rack[1,10]", "@rack[1,10]", "@s:rack[1,10]",
        "@rack[1,10]"}},
      {"n[2-3]", {"n[2-3]", "n[2-3]", "n[2-3]", "n[2-3]", "n[2-3]", "n[2-3]"}},
      {"y[1-3],n[5-8]",
       {"@r1n[1-2],@r2n1,@rack2", "@s:r1n[1-2],@s:r2n1,@s:rack2", "@r1n[1-2],@r2n1,@rack2",
        "@r1n[1-2],@r2n1,@rack2", "@s:r1n[1-2],@s:r2n1,@s:rack2", "@r1n[1-2],@r2n1,@rack2"}},
      {"n1", {"@one", "@s:one", "@one", "@one", "@s:one", "@one"}},
      {"n[1-3]",
       {"@one,n[2-3]", "@s:one,n[2-3]", "@one,n[2-3]", "@one,n[2-3]", "@s:one,n[2-3]",
        "@one,n[2-3]"}},
  };
  GroupResolver resolver = Racks();
  for (const Case& c : cases) {
    const NodeSet set = MustParse(c.set);
    int k = 0;
    for (const bool overlap : {false, true}) {
      const RegroupOptions variants[] = {
          {.source = "", .overlap = overlap},
          {.source = "s", .overlap = overlap},
          {.source = "s", .overlap = overlap, .noprefix = true},
      };
      for (const RegroupOptions& options : variants) {
        EXPECT_EQ(Regrouped(resolver, set, options), c.texts[k]) << c.set << " variant " << k;
        ++k;
      }
    }
  }
}

// ClusterShell 1.9.1's sorted(NodeSet("n[1-5],x1,y1").groups().items()) over the same groups,
// with each group's nodes and the nodes of the set in it.
TEST(GroupsOf, MatchesClusterShell) {
  struct Expected {
    std::string_view name;
    std::string_view nodes;
    std::string_view intersection;
  };
  // In byte order of the names, so r1n1 comes before rack1 ('1' sorts before 'a'). Groups met only
  // in part are listed too: rack2 shares just n5 with the set. rack10, r1n2, r2n1 and empty share
  // nothing and are absent.
  const Expected expected[] = {
      {"big", "n[1-8]", "n[1-5]"}, {"odd", "n[1,3,5,7,9,11]", "n[1,3,5]"},
      {"one", "n1", "n1"},         {"pair", "n[3-6]", "n[3-5]"},
      {"r1n1", "y1", "y1"},        {"rack1", "n[1-4]", "n[1-4]"},
      {"rack2", "n[5-8]", "n5"},   {"x", "x[1-2]", "x1"},
  };
  GroupResolver resolver = Racks();
  const NodeSet set = MustParse("n[1-5],x1,y1");
  // The prefix is the same for every group, so it does not change the order and one expected list
  // serves both rounds.
  for (const bool prefixed : {false, true}) {
    std::vector<GroupOfSet> groups;
    const RegroupOptions options{.source = prefixed ? "s" : ""};
    ASSERT_FALSE(GroupsOf(set, resolver, groups, options).has_value());
    // Has to stop the test on a mismatch: the loop below runs to groups.size() and would read past
    // the end of `expected` if there were more groups.
    ASSERT_EQ(groups.size(), std::size(expected));
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_EQ(groups[i].name, (prefixed ? "@s:" : "@") + std::string(expected[i].name));
      EXPECT_EQ(groups[i].nodes.Fold(), expected[i].nodes) << groups[i].name;
      EXPECT_EQ(groups[i].intersection.Fold(), expected[i].intersection) << groups[i].name;
    }
  }
}

// Which way the groups are found: m and r both hold n1, but the reverse names r only, so the
// text tells the way taken. Expected from ClusterShell 1.9.1 with a GroupSource whose list and
// reverse are the same (NodeSet.regroup() and sorted(NodeSet.groups())).
TEST(Regroup, TheReverseOnlyWithNoFewerGroupsThanNodesOrNoList) {
  struct Case {
    // No list and an empty list differ: the first makes the listing fail, the second succeeds with
    // no groups. Both lead to the reverse when there is one, and to no groups otherwise.
    std::optional<std::string_view> list;  // none: the source cannot list
    bool reverse;
    std::string_view set;
    std::string_view regrouped;
    std::vector<std::string> groups;
  };
  // With list "m" and a reverse, n1 gives 1 group for 1 node, so the reverse is asked and answers
  // r; n[1-2] gives 1 group for 2 nodes, so the list is used and m is found. "m r" with n[1-2] is
  // the tie, 2 against 2, which goes to the reverse. In the last case both groups are found, but m
  // takes n1 first by name, so Regroup writes only "@m" while GroupsOf gives both.
  const Case cases[] = {
      {"m", true, "n1", "@r", {"@r"}},          {"m", true, "n[1-2]", "@m,n2", {"@m"}},
      {"m", false, "n1", "@m", {"@m"}},         {"m", false, "n[1-2]", "@m,n2", {"@m"}},
      {std::nullopt, true, "n1", "@r", {"@r"}}, {std::nullopt, true, "n[1-2]", "@r,n2", {"@r"}},
      {std::nullopt, false, "n1", "n1", {}},    {std::nullopt, false, "n[1-2]", "n[1-2]", {}},
      {"", true, "n[1-2]", "@r,n2", {"@r"}},    {"", false, "n[1-2]", "n[1-2]", {}},
      {"m r", true, "n[1-2]", "@r,n2", {"@r"}}, {"m r", false, "n1", "@m", {"@m", "@r"}},
  };
  for (const Case& c : cases) {
    auto scripted = std::make_unique<ScriptedSource>("s");
    scripted->groups = {{"m", "n1"}, {"r", "n1"}};
    if (c.list) scripted->list = std::string(*c.list);
    // emplace() is what gives the source a reverse at all; n2 gets no entry, and the n[1-2] cases
    // expect it to be left over, not to cause an error.
    if (c.reverse) scripted->reverse.emplace()["n1"] = "r";
    GroupResolver resolver;
    ASSERT_FALSE(resolver.AddSource(std::move(scripted)).has_value());
    const NodeSet set = MustParse(c.set);
    const std::string label =
        std::string(c.list.value_or("(none)")) + (c.reverse ? " +r " : " ") + std::string(c.set);
    EXPECT_EQ(Regrouped(resolver, set, {}), c.regrouped) << label;
    std::vector<GroupOfSet> groups;
    ASSERT_FALSE(GroupsOf(set, resolver, groups).has_value()) << label;
    std::vector<std::string> names;
    names.reserve(groups.size());
    for (const GroupOfSet& group : groups) names.push_back(group.name);
    EXPECT_EQ(names, c.groups) << label;
  }
}

// The nodes outside the groups fold with the set's autostep, the groups' names without it:
// `nodeset --autostep N -r SET` of ClusterShell 1.9.1 with the same groups.
TEST(Regroup, TheRestFoldsWithTheAutostep) {
  GroupResolver resolver;
  ASSERT_FALSE(
      resolver
          .AddSource(Static("s", {{"g1", "x1"}, {"g3", "x3"}, {"g5", "x5"}, {"r", "n[1-20/2]"}}))
          .has_value());
  struct Case {
    std::int64_t autostep;
    std::string_view set;
    std::string_view regrouped;
  };
  // In the first case r is not full, as it has ten nodes, n1 to n19, and the set holds five of
  // them. The names stay "@g[1,3,5]" although autostep 3 would fold three such numbers as 1-5/2.
  // With n[1-21/2], r takes ten of the eleven nodes and leaves n21. An autostep of 13 is more than
  // the five numbers in m and n, so they stay lists.
  const Case cases[] = {
      {3, "n[1-9/2],x[1,3,5],m[1-9/2]", "@g[1,3,5],m[1-9/2],n[1-9/2]"},
      {3, "m[1-9/2]", "m[1-9/2]"},
      {3, "x[1,3,5],n[1-20/2]", "@g[1,3,5],@r"},
      {2, "x[1,3,5],n[1-21/2],m[2,4]", "@g[1,3,5],@r,m[2-4/2],n21"},
      {4, "x[1,3],n[1-21/2],m[2,4,6,8]", "@g[1,3],@r,m[2-8/2],n21"},
      {13, "n[1-9/2],x[1,3,5],m[1-9/2]", "@g[1,3,5],m[1,3,5,7,9],n[1,3,5,7,9]"},
  };
  for (const Case& c : cases) {
    RegroupOptions options;
    options.fold.autostep = c.autostep;
    EXPECT_EQ(Regrouped(resolver, MustParse(c.set), options), c.regrouped) << c.set;
  }
}

TEST(Regroup, ErrorsLeaveTheOutputAlone) {
  GroupResolver resolver = Racks();
  const NodeSet set = MustParse("n[1-4]");
  std::string text = "keep";
  // An unknown source ends the search at once, unlike other listing failures, after which the
  // reverse may still be tried.
  const auto unknown = Regroup(set, resolver, text, {.source = "nope"});
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->cause(), &ErrUnknownSource);
  EXPECT_EQ(text, "keep");

  GroupResolver illegal;
  ASSERT_FALSE(illegal.AddSource(Static("s", {{"a&b", "n1"}})).has_value());
  // One element to begin with, so that a cleared or replaced vector would show in the size check
  // below.
  std::vector<GroupOfSet> groups(1);
  const auto bad = GroupsOf(set, illegal, groups);
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->cause(), &ErrIllegalGroupName);
  EXPECT_EQ(groups.size(), 1U);
  // Asks the same resolver again after a failure: the error has to come back, not turn into a
  // plain fold.
  const auto again = Regroup(set, illegal, text);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->cause(), &ErrIllegalGroupName);
  EXPECT_EQ(text, "keep");
}

}  // namespace
}  // namespace nodepart::nodesets
