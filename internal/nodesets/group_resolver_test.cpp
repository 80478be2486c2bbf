// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/group_resolver.hpp>
#include <nodepart/nodesets/node_set.hpp>

#include "scripted_source_test.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nodepart::nodesets {
namespace {

// Checks how group sources and the resolver over them turn group names into node sets, and nodes
// back into group names. A typical case hands With a source made of literal group texts, runs a
// query and compares the folded text, so range merging and order are checked along with
// membership. Failures are told apart by the address of the sentinel behind the error. Outputs are
// often filled beforehand, with "keep" for a query that must fail and so leave them alone.
// Scripted sources count their map calls, which shows what the resolver remembers within a query
// and between queries.
GroupResolver With(std::unique_ptr<SourceBackend> source) {
  GroupResolver resolver;
  EXPECT_FALSE(resolver.AddSource(std::move(source)).has_value());
  return resolver;
}

// An empty `source` asks the default source. The check is an EXPECT because gtest's ASSERT macros
// return without a value, which a function returning a string cannot do; after a failure the
// caller goes on with whatever the set holds.
std::string Folded(GroupResolver& resolver, std::string_view source, std::string_view group) {
  NodeSet nodes;
  const auto err = resolver.GroupNodes(source, group, nodes);
  EXPECT_FALSE(err.has_value()) << group << ": " << (err ? err->text() : "");
  return nodes.Fold();
}

TEST(GroupSource, AnswersWithItsGroupsInTheOrderSet) {
  GroupSource source("rack");
  source.SetGroup("b", "n[1-2]");
  source.SetGroup("a", "n3");
  source.SetGroup("b", "n9");  // keeps its place, takes the new text
  std::string text = "untouched";
  EXPECT_FALSE(source.Map("b", text).has_value());
  EXPECT_EQ(text, "n9");
  // A group the source does not have is no error. The text is cleared rather than left at "n9", so
  // a caller cannot take the previous answer for this one.
  EXPECT_FALSE(source.Map("missing", text).has_value());
  EXPECT_EQ(text, "");
  EXPECT_FALSE(source.List(text).has_value());
  EXPECT_EQ(text, "b\na\n");
  EXPECT_EQ(source.Name(), "rack");
  EXPECT_FALSE(source.HasReverse());
  // A fresh marker: All without an answer must fail and leave the text alone, unlike Map on a
  // missing group, which succeeds and clears it.
  text = "untouched";
  const auto all = source.All(text);
  // ASSERT rather than EXPECT, because the next line dereferences the optional, which is undefined
  // when it is empty.
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, ErrNoUpcall);
  EXPECT_EQ(text, "untouched");
  source.SetAll("n[1-9]");
  EXPECT_FALSE(source.All(text).has_value());
  EXPECT_EQ(text, "n[1-9]");
  const auto reverse = source.Reverse("n1", text);
  ASSERT_TRUE(reverse.has_value());
  EXPECT_EQ(*reverse, ErrNoUpcall);
}

TEST(GroupResolver, SourcesByNameTheFirstTheDefault) {
  GroupResolver resolver;
  // Without sources the default is nullopt, not an empty name.
  EXPECT_EQ(resolver.DefaultSource(), std::nullopt);
  EXPECT_TRUE(resolver.Sources().empty());
  ASSERT_FALSE(resolver.AddSource(Static("a", {{"g", "a1"}})).has_value());
  ASSERT_FALSE(resolver.AddSource(Static("b", {{"g", "b1"}})).has_value());
  ASSERT_FALSE(resolver.AddSource(Static("c", {{"g", "c1"}})).has_value());
  EXPECT_EQ(resolver.DefaultSource(), "a");
  EXPECT_EQ(Folded(resolver, "", "g"), "a1");

  const auto collision = resolver.AddSource(Static("b", {}));
  ASSERT_TRUE(collision.has_value());
  // The cause is compared by address: the error carries a text of its own, and the sentinel's
  // identity tells what kind of failure it is.
  EXPECT_EQ(collision->cause(), &ErrSourceCollision);
  EXPECT_EQ(Folded(resolver, "b", "g"), "b1");  // the first "b" stays

  ASSERT_FALSE(resolver.SetDefault("c").has_value());
  // The new default moves to the front and the others keep the order they were added in: a, b, c
  // becomes c, a, b.
  EXPECT_EQ(resolver.Sources(), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(Folded(resolver, "", "g"), "c1");
  const auto unknown = resolver.SetDefault("nope");
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->cause(), &ErrUnknownSource);
  // A refused SetDefault changes nothing, so the earlier choice of "c" still holds.
  EXPECT_EQ(resolver.DefaultSource(), "c");
}

TEST(GroupResolver, UnknownSourcesFailEveryQuery) {
  GroupResolver empty;
  GroupResolver one = With(Static("a", {{"g", "n1"}}));
  struct Case {
    GroupResolver* resolver;
    std::string_view source;
  };
  // Three ways to miss: no default to fall back on, a name asked of a resolver without sources,
  // and a name other than the one source there is.
  for (const Case& c : {Case{&empty, ""}, Case{&empty, "a"}, Case{&one, "b"}}) {
    NodeSet nodes;
    ASSERT_FALSE(Parse("keep", nodes).has_value());
    std::vector<std::string> names{"keep"};
    // A braced list is evaluated from left to right, so the four queries run in this order and
    // share `nodes` and `names`. One that cleared or extended its output would show in the two
    // checks after the loop.
    const std::optional<errors::Error> errs[] = {
        c.resolver->GroupNodes(c.source, "g", nodes),
        c.resolver->AllNodes(c.source, nodes),
        c.resolver->GroupList(c.source, names),
        c.resolver->NodeGroups(c.source, "n1", names),
    };
    for (const auto& err : errs) {
      ASSERT_TRUE(err.has_value()) << c.source;
      EXPECT_EQ(err->cause(), &ErrUnknownSource) << c.source;
      // Searching for an empty name matches at position 0 of whatever text there is, so the check
      // would prove nothing for the default source.
      if (!c.source.empty()) {
        EXPECT_NE(err->text().find(c.source), std::string_view::npos) << err->text();
      }
    }
    EXPECT_EQ(nodes.Fold(), "keep");
    EXPECT_EQ(names, std::vector<std::string>{"keep"});
  }
}

// The expected sets were taken from ClusterShell 1.9.1 (NodeSet("@g", resolver=...) over a
// GroupSource holding the same text).
TEST(GroupResolver, GroupNodesReadsTheWordsOfTheText) {
  struct Case {
    std::string_view text;
    std::string_view folded;
  };
  // In the last case the joined text is "n1,n2!n1": n1 and n2 are united first, then n1 is taken
  // away, leaving n2. Read word by word it would be n1 plus n2.
  const Case cases[] = {
      {"n1 n2\nn3", "n[1-3]"},
      {"  n[1-2]\t\n\n n5  ", "n[1-2,5]"},
      {"n1\r\nn2\vn3\fn4", "n[1-4]"},
      {"n1\xe2\x80\xa8n2\xc2\xa0n3", "n[1-3]"},  // U+2028, U+00A0
      {"", ""},
      {" \n\t", ""},
      {"n[1-10]!n[2-9]", "n[1,10]"},
      // The words are joined with ',' before the operators apply, from left to right.
      {"n1 n2!n1", "n2"},
  };
  for (const Case& c : cases) {
    GroupResolver resolver = With(Static("s", {{"g", std::string(c.text)}}));
    // Asked first through the default and then by name; both ways must give the same set.
    EXPECT_EQ(Folded(resolver, "", "g"), c.folded) << c.text;
    EXPECT_EQ(Folded(resolver, "s", "g"), c.folded) << c.text;
  }
  // An operator at the edge of a word meets the ',' of the join: ClusterShell refuses both.
  for (const std::string_view text : {"n[1-4] &n[3-9]", "n[1-4]& n[3-9]"}) {
    // Joined, the two texts are "n[1-4],&n[3-9]" and "n[1-4]&,n[3-9]", so the '&' lacks an operand
    // on one side.
    GroupResolver resolver = With(Static("s", {{"g", std::string(text)}}));
    NodeSet nodes;
    EXPECT_TRUE(resolver.GroupNodes("", "g", nodes).has_value()) << text;
  }
}

TEST(GroupResolver, AMissingGroupIsEmptyAndABadTextAnErrorNamingTheGroup) {
  GroupResolver resolver = With(Static("s", {{"bad", "n[1-2"}, {"g", "n1"}}));
  EXPECT_EQ(Folded(resolver, "", "missing"), "");
  NodeSet nodes;
  ASSERT_FALSE(Parse("keep", nodes).has_value());
  const auto err = resolver.GroupNodes("", "bad", nodes);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->cause(), &ErrUnbalancedOpen);
  // The query left the source empty, yet the error says "s": the name in the message is that of
  // the source the default stood for.
  EXPECT_NE(err->text().find("@s:bad"), std::string_view::npos) << err->text();
  EXPECT_EQ(nodes.Fold(), "keep");
  EXPECT_EQ(Folded(resolver, "", "g"), "n1");  // the resolver reads on after a failure
}

TEST(GroupResolver, GroupListExpandsSortsAndRefusesIllegalNames) {
  // Six entries give seven names: "rack[1-2]" expands to two, "x y" splits at the space, and the
  // second "b" adds nothing.
  GroupResolver resolver = With(Static(
      "s", {{"rack[1-2]", ""}, {"b", ""}, {"a", ""}, {"rack10", ""}, {"x y", ""}, {"b", ""}}));
  std::vector<std::string> names;
  ASSERT_FALSE(resolver.GroupList("", names).has_value());
  // ClusterShell: ['a', 'b', 'rack1', 'rack2', 'rack10', 'x', 'y'].
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "rack1", "rack2", "rack10", "x", "y"}));

  for (const std::string_view bad : {"a@b", "a,b", "a!b", "a&b", "a^b", "a*"}) {
    // The legal "ok" stands beside the bad name to show that a single illegal name fails the whole
    // list instead of being skipped.
    GroupResolver illegal = With(Static("s", {{"ok", "n1"}, {std::string(bad), "n2"}}));
    std::vector<std::string> kept{"keep"};
    const auto err = illegal.GroupList("s", kept);
    ASSERT_TRUE(err.has_value()) << bad;
    EXPECT_EQ(err->cause(), &ErrIllegalGroupName) << bad;
    EXPECT_NE(err->text().find(bad), std::string_view::npos) << err->text();
    EXPECT_EQ(kept, std::vector<std::string>{"keep"});
  }
}

// Expected from ClusterShell 1.9.1 over GroupSources of the same texts: NodeSet.fromall() for
// each word on its own, NodeSet("@*") for the words joined.
TEST(GroupResolver, AllNodesIsAllOrTheWordsOfTheGroups) {
  // kEach reads each word as an expression of its own and unites the results. kJoined puts ','
  // between the words first, so an operator in one word also acts on the words before it.
  constexpr auto kEach = GroupResolver::AllWords::kEach;
  constexpr auto kJoined = GroupResolver::AllWords::kJoined;
  // With an answer of its own, All's words.
  GroupResolver given = With(Static("s", {{"a", "n1"}}));
  {
    auto source = std::make_unique<GroupSource>("t");
    source->SetGroup("a", "n1");
    source->SetAll("x[1-3] n1 n2!n1");
    ASSERT_FALSE(given.AddSource(std::move(source)).has_value());
  }
  NodeSet nodes;
  // No mode is passed, and the answer is that of kEach: n1 comes from its own word and "n2!n1"
  // gives n2. Joined, the "!n1" also removes the n1 before it, so only n2 and x[1-3] remain.
  ASSERT_FALSE(given.AllNodes("t", nodes).has_value());
  EXPECT_EQ(nodes.Fold(), "n[1-2],x[1-3]");
  ASSERT_FALSE(given.AllNodes("t", nodes, kJoined).has_value());
  EXPECT_EQ(nodes.Fold(), "n2,x[1-3]");

  // Without, the words of the groups, in GroupList's order: a, all2, b, c, d, rack1, rack2, z.
  GroupResolver unioned = With(Static("s", {{"a", "n1 n2\nn3"},
                                            {"b", "n[5-6]"},
                                            {"rack[1-2]", "x"},
                                            {"c", ""},
                                            {"d", "n1 n2!n1"},
                                            {"z", "n4"},
                                            {"all2", "@a"}}));
  // The "x" is in neither answer: the listed name expands to rack1 and rack2, and no group is held
  // under those names.
  ASSERT_FALSE(unioned.AllNodes("", nodes, kEach).has_value());
  EXPECT_EQ(nodes.Fold(), "n[1-6]");
  // Joined, the words read "n1,n2,n3,@a,n[5-6],n1,n2!n1,n4". The "!n1" in d removes the n1 that a
  // and all2 brought in, and n4 from z is added after it, which leaves n2 to n6.
  ASSERT_FALSE(unioned.AllNodes("", nodes, kJoined).has_value());
  EXPECT_EQ(nodes.Fold(), "n[2-6]");

  // A source that can tell neither.
  auto neither = std::make_unique<ScriptedSource>("u");
  neither->groups["a"] = "n1";
  GroupResolver none = With(std::move(neither));
  const auto err = none.AllNodes("", nodes);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->cause(), &ErrNoUpcall);
  EXPECT_NE(err->text().find("\"u\""), std::string_view::npos) << err->text();
  // Still the kJoined answer from above, which the failed query left in place.
  EXPECT_EQ(nodes.Fold(), "n[2-6]");
}

TEST(GroupResolver, NodeGroupsWithoutReverseInListOrder) {
  GroupResolver resolver = With(Static("s", {{"z", "n[1-4]"},
                                             {"odd", "n[1-9/2]"},
                                             {"rack1", "n[1-2] x"},
                                             {"all", "n[1-9],x"},
                                             {"none", ""}}));
  struct Case {
    std::string_view node;
    std::vector<std::string> groups;
  };
  // In GroupList's order: all, none, odd, rack1, z.
  const Case cases[] = {
      {"n1", {"all", "odd", "rack1", "z"}},
      {"n2", {"all", "rack1", "z"}},
      {"n9", {"all", "odd"}},
      {"x", {"all", "rack1"}},
      {"n10", {}},
      {"n01", {}},
      {"not a name", {}},
  };
  for (const Case& c : cases) {
    // On success the output is replaced, not appended to, so "stale" must be gone even when the
    // answer is empty.
    std::vector<std::string> groups{"stale"};
    ASSERT_FALSE(resolver.NodeGroups("", c.node, groups).has_value());
    EXPECT_EQ(groups, c.groups) << c.node;
  }
}

TEST(GroupResolver, NodeGroupsBuildsItsIndexOnce) {
  auto scripted = std::make_unique<ScriptedSource>("s");
  // Taken before the move, which leaves `scripted` null; the object itself stays at its address,
  // owned by the resolver, so its counter can be read later.
  ScriptedSource& source = *scripted;
  source.list = "a b c";
  source.groups = {{"a", "n[1-3]"}, {"b", "n2"}, {"c", "n[3-4]"}};
  GroupResolver resolver = With(std::move(scripted));
  std::vector<std::string> groups;
  for (const std::string_view node : {"n1", "n2", "n3", "n4", "n5"}) {
    ASSERT_FALSE(resolver.NodeGroups("", node, groups).has_value());
  }
  // The loop ended with n5, which is in none of the groups, so the earlier answers must have been
  // cleared.
  EXPECT_EQ(groups, std::vector<std::string>{});
  ASSERT_FALSE(resolver.NodeGroups("", "n3", groups).has_value());
  EXPECT_EQ(groups, (std::vector<std::string>{"a", "c"}));
  // One call for each of a, b and c, over six queries. Reading the groups anew for every query
  // would make 18.
  EXPECT_EQ(source.mapCalls, 3);
}

TEST(GroupResolver, NodeGroupsAsksTheReverseWhenTheSourceHasOne) {
  auto scripted = std::make_unique<ScriptedSource>("s");
  scripted->list = "a b";
  scripted->groups = {{"a", "n1"}, {"b", "n1"}};
  // Having this map is what gives the source a reverse lookup; otherwise the answer would have to
  // come from the texts of the groups.
  scripted->reverse.emplace();
  (*scripted->reverse)["n1"] = "zz\nb  a";  // in the reverse's order, not the list's
  (*scripted->reverse)["n2"] = "ok bad&name";
  ScriptedSource& source = *scripted;
  GroupResolver resolver = With(std::move(scripted));
  std::vector<std::string> groups;
  ASSERT_FALSE(resolver.NodeGroups("", "n1", groups).has_value());
  // zz is missing from the list "a b" and is returned all the same: the reverse's answer is not
  // held against the list.
  EXPECT_EQ(groups, (std::vector<std::string>{"zz", "b", "a"}));
  // No group text was read, so a source with a reverse is spared the index that NodeGroups builds
  // otherwise.
  EXPECT_EQ(source.mapCalls, 0);
  groups = {"keep"};
  const auto err = resolver.NodeGroups("", "n2", groups);
  ASSERT_TRUE(err.has_value());
  // "ok" is a legal name, but the illegal one beside it fails the whole answer and nothing is
  // handed out.
  EXPECT_EQ(err->cause(), &ErrIllegalGroupName);
  EXPECT_EQ(groups, std::vector<std::string>{"keep"});
}

// Hands the resolver to Parse through the options, where references such as "@t:x" in the
// expression are looked up. As in Folded, a failure is recorded and the test goes on.
NodeSet ParseWith(GroupResolver& resolver, std::string_view expression) {
  NodeSet set;
  ParseOptions options;
  options.groups = &resolver;
  const auto err = Parse(expression, set, options);
  EXPECT_FALSE(err.has_value()) << expression << ": " << (err ? err->text() : "");
  return set;
}

// Groups that name themselves, directly, through others, through another source or through the
// source's nodes: an error naming the chain (ClusterShell fails them with its recursion limit).
TEST(GroupResolver, CyclesAreErrorsNamingTheChain) {
  GroupResolver resolver;
  ASSERT_FALSE(resolver
                   .AddSource(Static("s", {{"self", "n1,@self"},
                                           {"a", "@b"},
                                           {"b", "n2 @c"},
                                           {"c", "@a!n1"},
                                           {"out", "@t:in"},
                                           {"ok", "n[1-3]"}}))
                   .has_value());
  ASSERT_FALSE(resolver.AddSource(Static("t", {{"in", "@s:out"}})).has_value());
  ASSERT_FALSE(resolver.AddSource(Static("u", {{"n", "n1"}, {"star", "@*"}})).has_value());
  struct Case {
    std::string_view source;
    std::string_view group;
    std::string_view chain;
  };
  // A chain starts at the group asked for and ends where a name comes up again, so one loop reads
  // a, b, c, a or c, a, b, c depending on the entry. For "star", the "@*" asks for the nodes of u,
  // shown as "@u:*", and those include star itself.
  const Case cases[] = {
      {"", "self", "@s:self -> @s:self"},          {"s", "a", "@s:a -> @s:b -> @s:c -> @s:a"},
      {"", "c", "@s:c -> @s:a -> @s:b -> @s:c"},   {"t", "in", "@t:in -> @s:out -> @t:in"},
      {"u", "star", "@u:star -> @u:* -> @u:star"},
  };
  for (const Case& c : cases) {
    NodeSet nodes;
    ASSERT_FALSE(Parse("keep", nodes).has_value());
    const auto err = resolver.GroupNodes(c.source, c.group, nodes);
    ASSERT_TRUE(err.has_value()) << c.group;
    EXPECT_EQ(err->cause(), &ErrGroupCycle) << err->text();
    EXPECT_NE(err->text().find(c.chain), std::string_view::npos) << err->text();
    EXPECT_EQ(nodes.Fold(), "keep");
  }
  // The chain is left behind: the same resolver reads on.
  EXPECT_EQ(Folded(resolver, "", "ok"), "n[1-3]");
  // Through Parse the cause stays.
  NodeSet parsed;
  ParseOptions options;
  options.groups = &resolver;
  // "@ok" alone would succeed; the cycle in the second term fails the whole expression.
  const auto err = Parse("@ok,@t:in", parsed, options);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->cause(), &ErrGroupCycle) << err->text();
}

TEST(GroupResolver, ChainsPastTheDepthAreRefused) {
  for (const std::size_t depth : {kMaxGroupDepth, kMaxGroupDepth + 1, std::size_t{1000}}) {
    std::vector<std::pair<std::string, std::string>> groups;
    for (std::size_t i = 1; i < depth; ++i) {
      groups.emplace_back("g" + std::to_string(i), "@g" + std::to_string(i + 1));
    }
    groups.emplace_back("g" + std::to_string(depth), "n1");
    GroupResolver resolver = With(Static("s", groups));
    NodeSet nodes;
    const auto err = resolver.GroupNodes("", "g1", nodes);
    if (depth <= kMaxGroupDepth) {
      EXPECT_FALSE(err.has_value()) << depth << ": " << err->text();
      EXPECT_EQ(nodes.Fold(), "n1");
    } else {
      ASSERT_TRUE(err.has_value()) << depth;
      EXPECT_EQ(err->cause(), &ErrGroupsTooDeep) << err->text();
    }
  }
}

// g0 names g1 twice, g1 names g2 twice, ...: 2^20 readings unless each group is read once.
TEST(GroupResolver, AGroupNamedManyTimesOverIsReadOnce) {
  constexpr int kLevels = 20;
  auto scripted = std::make_unique<ScriptedSource>("s");
  ScriptedSource& source = *scripted;
  for (int i = 0; i < kLevels; ++i) {
    const std::string next = "@g" + std::to_string(i + 1);
    std::string text = next;
    // For i = 3 the text is "@g4 @g4!n3": g4 united with itself, then without n3.
    text.append(" ").append(next).append("!n").append(std::to_string(i));
    source.groups["g" + std::to_string(i)] = std::move(text);
  }
  source.groups["g" + std::to_string(kLevels)] = "n[1-30]";
  GroupResolver resolver = With(std::move(scripted));
  // Each level takes its own number away, n0 to n19 in all, so n20 to n30 remain of n[1-30]. A
  // level left out would show as an extra node.
  EXPECT_EQ(Folded(resolver, "", "g0"), "n[20-30]");
  // 21 calls, one for each of g0 to g20. The count runs on, so the second query brings it to 42:
  // nothing read is kept from one outermost query to the next.
  EXPECT_EQ(source.mapCalls, kLevels + 1);
  // Each outermost query asks afresh.
  EXPECT_EQ(Folded(resolver, "", "g0"), "n[20-30]");
  EXPECT_EQ(source.mapCalls, 2 * (kLevels + 1));
}

// "@g" inside a group's text: the group's own source as Parse reads "@t:x", or, asked with
// Nesting::kDefaultSource, the default source, as ClusterShell's groups() and regroup() read
// it; an explicit source is its own either way, and so are the levels below it.
TEST(GroupResolver, ReferencesInAGroupMeanItsSourceOrTheDefault) {
  GroupResolver resolver;
  // Added first, so s is the default that kDefaultSource turns to. Both sources have an x, with
  // different nodes, so the answer tells which one was read.
  ASSERT_FALSE(resolver.AddSource(Static("s", {{"x", "s1"}, {"y", "@t:y"}})).has_value());
  ASSERT_FALSE(
      resolver
          .AddSource(Static(
              "t", {{"x", "t1"}, {"y", "t2 @x"}, {"g", "@x"}, {"h", "@y"}, {"e", "@s:x,@t:x"}}))
          .has_value());
  struct Case {
    std::string_view group;
    std::string_view own;
    std::string_view byDefault;
  };
  const Case cases[] = {
      {"g", "t1", "s1"},
      {"h", "t[1-2]", "t[1-2]"},  // the default's y names t:y, whose @x is t's
      {"e", "s1,t1", "s1,t1"},
  };
  for (const Case& c : cases) {
    NodeSet own;
    NodeSet byDefault;
    ASSERT_FALSE(resolver.GroupNodes("t", c.group, own).has_value());
    ASSERT_FALSE(
        resolver.GroupNodes("t", c.group, byDefault, GroupResolver::Nesting::kDefaultSource)
            .has_value());
    EXPECT_EQ(own.Fold(), c.own) << c.group;
    EXPECT_EQ(byDefault.Fold(), c.byDefault) << c.group;
    // Within Parse a reference has the meaning GroupNodes gives it without a nesting argument: the
    // group's own source.
    EXPECT_EQ(ParseWith(resolver, "@t:" + std::string(c.group)).Fold(), c.own) << c.group;
  }
}

}  // namespace
}  // namespace nodepart::nodesets
