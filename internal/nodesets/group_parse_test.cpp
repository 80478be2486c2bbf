// SPDX-License-Identifier: MIT
// Node-set expressions read with a group resolver: group references, wildcards and the operators
// between them, against ClusterShell's nodeset 1.9.1 on the same groups.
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

#include "detail/references.hpp"

namespace nodepart::nodesets {
namespace {

// The groups of the table below, written for nodeset as one YAML file of autodir (groups.conf:
// "[Main]" with "default: local" and "autodir: DIR"); a YAML group "all" is what All answers,
// and a group too.
struct SourceText {
  std::string name;
  std::optional<std::string> all;
  std::vector<std::pair<std::string, std::string>> groups;
};

const std::vector<SourceText>& Sources() {
  static const std::vector<SourceText> kSources = {
      {"local",
       "n[1-8],m[1-2],x1,q1,nA,n10,n01",
       {{"rack1", "n[1-4]"},
        {"rack2", "n[5-8]"},
        {"rack3", "m[1-2]"},
        {"ref", "@rack1,x1"},
        {"empty", ""},
        {"g", "q1"},
        {"other", "@s2:g"},
        {"nested", "@g"},
        {"deep", "@ref!n2"},
        {"wild", "n?"},
        {"colon", "@:g,@s2:"}}},
      {"s2",
       std::nullopt,
       {{"g", "y[1-3]"}, {"h", "@g,z1"}, {"k", "@@s2"}, {"dg", "@:g"}, {"dl", "@@"}}},
      {"s3", "c[1-12],d1,c\xc3\xa9", {{"even", "c[2-12/2]"}, {"wc", "c?"}, {"star", "@*"}}},
      {"loop", std::nullopt, {{"a", "@b"}, {"b", "@a"}, {"s", "@s"}}},
      {"masks", std::nullopt, {{"g", "y[1-3]"}, {"w", "y*"}}},
      {"maskall", "n*,x1", {{"g", "x1"}}},
  };
  return kSources;
}

// A source that counts the queries it answers, to show how often the parser asks.
class CountingSource final : public SourceBackend {
 public:
  CountingSource(const SourceText& text, int& queries) : inner_(text.name), queries_(queries) {
    if (text.all) {
      inner_.SetGroup("all", *text.all);
      inner_.SetAll(*text.all);
    }
    for (const auto& [group, nodes] : text.groups) inner_.SetGroup(group, nodes);
  }
  [[nodiscard]] std::string_view Name() const noexcept override { return inner_.Name(); }
  [[nodiscard]] std::optional<errors::Error> Map(std::string_view group,
                                                 std::string& out) override {
    ++queries_;
    return inner_.Map(group, out);
  }
  [[nodiscard]] std::optional<errors::Error> List(std::string& out) override {
    ++queries_;
    return inner_.List(out);
  }
  [[nodiscard]] std::optional<errors::Error> All(std::string& out) override {
    ++queries_;
    return inner_.All(out);
  }
  [[nodiscard]] bool HasReverse() const noexcept override { return false; }
  [[nodiscard]] std::optional<errors::Error> Reverse(std::string_view node,
                                                     std::string& out) override {
    return inner_.Reverse(node, out);
  }

 private:
  GroupSource inner_;
  int& queries_;
};

class GroupParse : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const SourceText& text : Sources()) {
      auto source = std::make_unique<CountingSource>(text, queries_);
      ASSERT_FALSE(resolver_.AddSource(std::move(source)));
    }
    options_.groups = &resolver_;
  }

  // The folded set of `expression`, or the text of its error.
  std::string Fold(std::string_view expression) {
    NodeSet set;
    if (auto err = Parse(expression, set, options_)) return "error: " + std::string(err->text());
    return set.Fold();
  }

  GroupResolver resolver_;
  ParseOptions options_;
  int queries_ = 0;
};

// Every expected text is what `nodeset --groupsconf FILE -f EXPRESSION` (ClusterShell 1.9.1)
// printed for the groups above; a failure there (exit 1) is a failure here, with our cause.
TEST_F(GroupParse, ReadsAsClusterShellDoes) {
  struct Case {
    std::string_view expression;
    std::string_view fold;
  };
  const Case cases[] = {
      {"@rack1", "n[1-4]"},
      {"@rack[1-2]", "n[1-8]"},
      {"@rack[2,1]", "n[1-8]"},
      {"@rack[1-3]!n[2-6]", "m[1-2],n[1,7-8]"},
      {"@local:rack1", "n[1-4]"},
      {"@:rack1", "n[1-4]"},
      {" @rack1 , n9 ", "n[1-4,9]"},
      // A group's own references are read in its source: s2's h names s2's g, not local's.
      {"@s2:g", "y[1-3]"},
      {"@s2:h", "y[1-3],z1"},
      {"@s2:k", "dg,dl,g,h,k"},
      // "@:g" and "@@" are the default source's, inside another source too.
      {"@s2:dg", "q1"},
      {"@s2:dl", "all,colon,deep,empty,g,nested,other,rack[1-3],ref,wild"},
      {"@other", "y[1-3]"},
      {"@nested", "q1"},
      {"@deep", "n[1,3-4],x1"},
      {"@colon", "q1"},
      {"@wild", "n[1-8],nA"},
      // The operators, left to right, between groups and names.
      {"@ref&n1", "n1"},
      {"n1,@rack2!n5", "n[1,6-8]"},
      {"@rack1^@rack[1-2]", "n[5-8]"},
      {"@rack1&@rack2", ""},
      {"@rack1,n*", "n[1-8,01,10],nA"},
      {"n*!n[1-4]", "n[5-8,01,10],nA"},
      {"x*,@s3:wc", "c[1-9],c\xc3\xa9,x1"},
      // Groups the source does not have are empty, whatever their name.
      {"@empty", ""},
      {"@empty,n1", "n1"},
      {"@nope", ""},
      {"@s2:nope", ""},
      {"@r*", ""},
      {"@rack?", ""},
      {"@ra*ck", ""},
      {"@", ""},
      {"@:x", ""},
      {"@s2:", ""},
      {"@rack1@", ""},
      // All the nodes: the source's own list, or the union of its groups.
      {"@*", "m[1-2],n[1-8,01,10],nA,q1,x1"},
      {"@local:*", "m[1-2],n[1-8,01,10],nA,q1,x1"},
      {"@s2:*", "all,colon,deep,dg,dl,empty,g,h,k,nested,other,q1,rack[1-3],ref,wild,y[1-3],z1"},
      {"@s3:*", "c[1-12],c\xc3\xa9,d1"},
      {"@s3:star", "c[1-12],c\xc3\xa9,d1"},
      {"@s[2-3]:*",
       "all,c[1-12],colon,c\xc3\xa9,d1,deep,dg,dl,empty,g,h,k,nested,other,q1,rack[1-3],ref,wild,y["
       "1-3],"
       "z1"},
      {"@@s2", "dg,dl,g,h,k"},
      {"@@s3", "all,even,star,wc"},
      // Wildcards, against all the nodes of the default source ('?' is one character).
      {"n*", "n[1-8,01,10],nA"},
      {"n?", "n[1-8],nA"},
      {"n1*", "n[1,10]"},
      {"*", "m[1-2],n[1-8,01,10],nA,q1,x1"},
      {"?", ""},
      {"n[1-2]*", "n[1-2,10]"},
      {"*1", "m1,n[1,01],q1,x1"},
      {"c*", ""},
      {"@s3:wc", "c[1-9],c\xc3\xa9"},
      // '@' past the first byte is part of a name.
      {"n1@x", "n1@x"},
      {"a@b", "a@b"},
      {"[1-2]@g", "[1-2]@g"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fold(c.expression), c.fold) << c.expression;
}

// The failures of nodeset ("Unknown group source", a recursion that never ends, a missing
// operand) are failures here, each with its cause and the offset of the item that made it.
TEST_F(GroupParse, FailsWhereClusterShellFails) {
  struct Case {
    std::string_view expression;
    const errors::Sentinel* cause;
    std::size_t offset;
  };
  const Case cases[] = {
      {"@zz:g", &ErrUnknownSource, 0},   {"n1,@zz:*", &ErrUnknownSource, 3},
      {"n1!@@zz", &ErrUnknownSource, 3}, {"@loop:a", &ErrGroupCycle, 0},
      {"x,@loop:s", &ErrGroupCycle, 2},  {"@loop:*", &ErrGroupCycle, 0},
      {"@rack1!", &ErrEmptyItem, 7},     {"@rack[2-1]", &ErrReversedRange, 6},
      {"n[2-1]*", &ErrReversedRange, 2},
  };
  for (const Case& c : cases) {
    NodeSet set = NodeSet();
    ASSERT_FALSE(set.Add("kept"));
    const auto err = Parse(c.expression, set, options_);
    ASSERT_TRUE(err.has_value()) << c.expression;
    EXPECT_EQ(err->cause(), c.cause) << c.expression << ": " << err->text();
    EXPECT_EQ(err->offset(), c.offset) << c.expression << ": " << err->text();
    const std::string at = "at offset " + std::to_string(c.offset);
    EXPECT_NE(err->text().find(at), std::string_view::npos) << err->text();
    EXPECT_EQ(set.Fold(), "kept") << c.expression;
  }
  NodeSet set;
  const auto err = Parse("n1,@zz:g", set, options_);
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->text().find("\"@zz:g\""), std::string_view::npos) << err->text();
}

// Where we differ from nodeset on purpose: a wildcard read while the source's nodes are being
// found for a wildcard (in the source's All, or in a group of a source that has none) names
// itself, and is an error; nodeset takes the mask there as a node name and gives sets holding
// it ("y[1-3],y*" and "n*,x1" for the first two).
TEST_F(GroupParse, WildcardInsideAllNodesIsACycle) {
  for (const std::string_view expression : {"@masks:w", "@masks:*", "@maskall:*"}) {
    NodeSet set;
    const auto err = Parse(expression, set, options_);
    ASSERT_TRUE(err.has_value()) << expression;
    EXPECT_EQ(err->cause(), &ErrGroupCycle) << expression << ": " << err->text();
  }
  EXPECT_EQ(Fold("@maskall:g"), "x1");
}

// Without a resolver the same texts stay refused, at the first reserved byte.
TEST_F(GroupParse, RefusedWithoutResolver) {
  for (const std::string_view expression : {"@rack1", "n*", "n1,@s2:g", "n1@x"}) {
    NodeSet set;
    const auto err = Parse(expression, set);
    ASSERT_TRUE(err.has_value()) << expression;
    EXPECT_EQ(err->cause(), &ErrReservedCharacter) << expression;
    EXPECT_EQ(err->offset(), expression.find_first_of("@*?")) << expression;
    EXPECT_NE(Fold(expression).substr(0, 6), "error:") << expression;
  }
}

// The ordered expansions put each group's names, in set order, at the group's place, and count
// the names each brings in, duplicates kept; the operators stay refused there.
TEST_F(GroupParse, ExpandsGroupsInPlace) {
  const std::vector<std::string> expected = {"n9", "n5", "n6", "n7", "n8", "n1", "n2",
                                             "n3", "n4", "x1", "n1", "n2", "n3", "n4"};
  const std::string_view expression = "n9,@rack[2,1],x1,@rack1";
  std::vector<std::string> names;
  ASSERT_FALSE(Expand(expression, names, options_));
  EXPECT_EQ(names, expected);

  std::string text;
  ASSERT_FALSE(AppendExpansion(expression, text, " ", options_));
  std::vector<std::string> seen;
  ASSERT_FALSE(ForEachExpanded(
      expression, [&seen](std::string_view name) { seen.emplace_back(name); }, options_));
  EXPECT_EQ(seen, expected);
  std::string joined;
  for (const std::string& name : expected) joined += (joined.empty() ? "" : " ") + name;
  EXPECT_EQ(text, joined);

  std::uint64_t count = 0;
  ASSERT_FALSE(CountNames(expression, count, options_));
  EXPECT_EQ(count, expected.size());
  ASSERT_FALSE(CountNames("q1,n?", count, options_));
  EXPECT_EQ(count, 10U);
  names.clear();
  ASSERT_FALSE(Expand("q1,n?", names, options_));
  EXPECT_EQ(names,
            (std::vector<std::string>{"q1", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "nA"}));

  names = {"kept"};
  const auto err = Expand("@rack1!n1", names, options_);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->cause(), &ErrOperatorInExpansion);
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

// Each reference is asked of its source once, however the expression is read.
TEST_F(GroupParse, AsksOncePerReference) {
  std::vector<std::string> names;
  queries_ = 0;
  ASSERT_FALSE(Expand("@rack1", names, options_));
  EXPECT_EQ(queries_, 1);
  queries_ = 0;
  std::string text;
  ASSERT_FALSE(AppendExpansion("@rack1,@rack2", text, ",", options_));
  EXPECT_EQ(queries_, 2);
  // The names and their set from one reading: each reference asked once, not once for each.
  queries_ = 0;
  names.clear();
  NodeSet set;
  ASSERT_FALSE(Expand("x1,@rack1,@rack2", names, set, options_));
  EXPECT_EQ(queries_, 2);
  NodeSet parsed;
  ASSERT_FALSE(Parse("x1,@rack1,@rack2", parsed, options_));
  EXPECT_EQ(set.Fold(), parsed.Fold());
  EXPECT_EQ(names.size(), 9U);
}

// The limit counts the names the groups and wildcards bring in, with their duplicates.
TEST_F(GroupParse, LimitCountsGroupNames) {
  struct Case {
    std::string_view expression;
    std::uint64_t names;  // as counted against the limit
    std::size_t offset;   // of the item that passes a limit one below
  };
  const Case cases[] = {
      {"@rack1", 4, 0},
      {"@rack[1-2]", 8, 0},
      {"n1,@rack1", 5, 3},
      {"@rack1,@rack1", 8, 7},
      {"@rack1&n[1-2]", 6, 7},
      {"n*", 11, 0},
      {"@*", 15, 0},
      {"x1,@s2:h", 5, 3},
      // The references the brackets write count before they are asked, empty or not.
      {"@nope[1-12]", 12, 0},
      {"n1,q[1-9]*", 10, 3},
  };
  for (const Case& c : cases) {
    ParseOptions options = options_;
    options.limit = c.names;
    NodeSet set;
    EXPECT_FALSE(Parse(c.expression, set, options)) << c.expression;
    options.limit = c.names - 1;
    const auto err = Parse(c.expression, set, options);
    ASSERT_TRUE(err.has_value()) << c.expression;
    EXPECT_EQ(err->cause(), &ErrLimit) << c.expression << ": " << err->text();
    EXPECT_EQ(err->offset(), c.offset) << c.expression;
    std::uint64_t count = 0;
    EXPECT_TRUE(CountNames(c.expression, count, options).has_value()) << c.expression;
  }
}

// SetBuilder reads each expression with the builder's resolver, and counts the names of its
// groups against its limit.
TEST_F(GroupParse, SetBuilderReadsGroups) {
  ParseOptions options = options_;
  options.limit = 10;
  SetBuilder builder(options);
  ASSERT_FALSE(builder.Add("@rack1"));
  ASSERT_FALSE(builder.Add("@s2:g!y2"));
  ASSERT_FALSE(builder.Add("x1"));
  EXPECT_EQ(builder.Counted(), 9U);
  const auto err = builder.Add("@rack3");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->cause(), &ErrLimit);
  EXPECT_EQ(builder.Take().Fold(), "n[1-4],x1,y[1,3]");
  builder.Recount(13);
  ASSERT_FALSE(builder.Add("n*,@rack3"));
  EXPECT_EQ(builder.Take().Fold(), "m[1-2],n[1-8,01,10],nA");
}

// AddWords reads a word with a group or a wildcard as Add reads it, with the builder's resolver,
// its names counted against the same limit as the plain words beside it.
TEST_F(GroupParse, AddWordsReadsGroupsAsAddDoes) {
  const std::string text = "@rack1 x1\n# @rack2\nn?,q1 @s2:g!y2 @@s2 n[1-2]*";
  SetBuilder each(options_);
  for (const std::string_view word : {"@rack1", "x1", "n?,q1", "@s2:g!y2", "@@s2", "n[1-2]*"}) {
    ASSERT_FALSE(each.Add(word));
  }
  SetBuilder words(options_);
  ASSERT_FALSE(words.AddWords(text));
  EXPECT_EQ(words.Counted(), each.Counted());
  EXPECT_EQ(words.Take().Fold(), each.Take().Fold());
  words.Recount(5);
  const std::optional<WordsFailure> failure = words.AddWords(text);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->error.cause(), &ErrLimit);
  EXPECT_EQ(failure->word, "n?,q1");
  EXPECT_EQ(failure->line, 3U);
  EXPECT_EQ(words.Take().Fold(), "n[1-4],x1");
}

// Masks match as Python's fnmatch.fnmatchcase matches them (each expected value is what it
// returned).
TEST(MatchesMask, AsFnmatch) {
  struct Case {
    std::string_view mask;
    std::string_view name;
    bool matches;
  };
  const Case cases[] = {
      {"*", "", true},
      {"?", "", false},
      {"n*", "n", true},
      {"n?", "n", false},
      {"n?", "n12", false},
      {"n??", "n12", true},
      {"*1", "n101", true},
      {"*1*1", "n11", true},
      {"*1*1", "n1", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyycd", false},
      {"a*b?c", "abbxc", true},
      {"N*", "n1", false},
      {"c?", "c\xc3\xa9", true},
      {"c??", "c\xc3\xa9", false},
      {"*\xc3\xa9", "cc\xc3\xa9", true},
      {"?\xe2\x82\xac?", "a\xe2\x82\xac\xf0\x9f\x98\x80", true},
      {"**?", "x", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::MatchesMask(c.mask, c.name), c.matches) << c.mask << " " << c.name;
  }
}

// Two texts ClusterShell reads otherwise. "prod-2[10-320]": nodeset moves the digit into the
// range (prod-[210-2320], 2,111 names); we read the names written, 2 then 10 to 320 (311
// names), as Slurm does. "n[1-4]0[3-4]": nodeset refuses it ("illegal reopening bracket"); we
// read its eight names, the groups being apart.
TEST(WrittenDigits, NextToBrackets) {
  NodeSet prod;
  ASSERT_FALSE(Parse("prod-2[10-320]", prod));
  EXPECT_EQ(prod.Count(), 311U);
  EXPECT_TRUE(prod.Contains("prod-210"));
  EXPECT_TRUE(prod.Contains("prod-2320"));
  EXPECT_FALSE(prod.Contains("prod-2099"));
  EXPECT_FALSE(prod.Contains("prod-300"));
  EXPECT_EQ(prod.Fold(), "prod-[210-299,2100-2320]");

  std::vector<std::string> names;
  ASSERT_FALSE(Expand("n[1-4]0[3-4]", names));
  EXPECT_EQ(names, (std::vector<std::string>{"n103", "n104", "n203", "n204", "n303", "n304", "n403",
                                             "n404"}));
}

}  // namespace
}  // namespace nodepart::nodesets
