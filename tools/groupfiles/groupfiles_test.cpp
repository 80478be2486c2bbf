// SPDX-License-Identifier: MIT
#include "groupfiles.hpp"

#include <gtest/gtest.h>

#include <nodepart/nodesets/nodesets.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "temp_file.hpp"

namespace {

using nodepart::groupfiles::FindGroup;
using nodepart::groupfiles::ReadGroupFiles;
using nodepart::groupfiles::Source;
using nodepart::groups::Group;
using nodepart::testing::TempFile;
using Names = std::vector<std::string>;

// An accepted input and the whole result it must give. Source's defaulted == compares vectors
// element by element, so the order of sources, groups and labels counts as well as their contents.
struct Good {
  const char* name;
  std::vector<std::string> files;  // their contents, read in this order
  std::vector<Source> sources;
};

// googletest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of Good; without it the listing would show the object's bytes instead of the
// case's name.
void PrintTo(const Good& c, std::ostream* os) { *os << c.name; }

class GroupFilesGood : public ::testing::TestWithParam<Good> {};

TEST_P(GroupFilesGood, GivesEachGroupItsExpandedNames) {
  const Good& c = GetParam();
  // Every file stays alive here until the read is over, and the pointers keep each TempFile in
  // place while the vector grows.
  std::vector<std::unique_ptr<TempFile>> files;
  std::vector<std::string> paths;
  for (const std::string& text : c.files) {
    files.push_back(std::make_unique<TempFile>(text));
    paths.push_back(files.back()->path);
  }
  // The output starts with a source that no case defines, so a read that appended to it instead of
  // replacing it would fail the comparison, even for an empty file.
  std::vector<Source> out{{"old", {}}};
  const auto err = ReadGroupFiles(paths, out);
  // The text is streamed only when the assertion fails, that is, only when `err` holds an error to
  // dereference.
  ASSERT_FALSE(err.has_value()) << err->text();
  EXPECT_EQ(out, c.sources);
}

Source S(std::string name, std::vector<Group> groups) {
  return {std::move(name), std::move(groups)};
}
Group G(std::string name, Names labels) { return {std::move(name), std::move(labels)}; }

// The operator cases tell left-to-right order from precedence. In 'n[1-5,7]!n6&n[2-9]', the
// difference changes nothing and the intersection then drops n1; with '&' binding tighter, n1
// would stay. Likewise '@a!@b,n9' gives n[1-3] and then adds n9, which would be lost if the union
// came first, since n9 is in b. In the two-file case s keeps its place before t, and its new group
// c follows a.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupFilesGood,
    ::testing::Values(
        Good{"hostlists in written order",
             {"rack:\n  r1: 'n[3-4],n1'\n  r2: n9\n"},
             {S("rack", {G("r1", {"n3", "n4", "n1"}), G("r2", {"n9"})})}},
        Good{"references in the source and across sources, defined later or earlier",
             {"a:\n  all: '@x,@b:y,n0'\n  x: 'n[1-2]'\nb:\n  y: '@a:x,m1'\n"},
             {S("a", {G("all", {"n1", "n2", "m1", "n0"}), G("x", {"n1", "n2"})}),
              S("b", {G("y", {"n1", "n2", "m1"})})}},
        Good{"every name once, the first kept",
             {"s:\n  g: 'n[1-3],n2,n[1-4]'\n"},
             {S("s", {G("g", {"n1", "n2", "n3", "n4"})})}},
        Good{"operators apply left to right",
             {"s:\n  g: 'n[1-5,7]!n6&n[2-9]'\n"},
             {S("s", {G("g", {"n2", "n3", "n4", "n5", "n7"})})}},
        Good{
            "set operators with references",
            {"s:\n  a: 'n[1-6]'\n  b: 'n[4-9]'\n  g: '@a!@b,n9'\n  h: '@a^@b'\n  i: '@a&@b'\n"},
            {S("s", {G("a", {"n1", "n2", "n3", "n4", "n5", "n6"}),
                     G("b", {"n4", "n5", "n6", "n7", "n8", "n9"}), G("g", {"n1", "n2", "n3", "n9"}),
                     G("h", {"n1", "n2", "n3", "n7", "n8", "n9"}), G("i", {"n4", "n5", "n6"})})}},
        Good{"empty and null values, a number as a name",
             {"s:\n  e: ''\n  n:\n  d: 42\n"},
             {S("s", {G("e", {}), G("n", {}), G("d", {"42"})})}},
        Good{"two files: a source found again gains groups, references cross files",
             {"s:\n  a: '@t:b'\n", "t:\n  b: x1\ns:\n  c: '@a'\n"},
             {S("s", {G("a", {"x1"}), G("c", {"x1"})}), S("t", {G("b", {"x1"})})}},
        Good{"an empty file", {""}, {}}));

struct Bad {
  const char* name;
  std::vector<std::string> files;
  std::string error;  // after the name of the last file; {0} stands for the first file's
};

void PrintTo(const Bad& c, std::ostream* os) { *os << c.name; }

class GroupFilesBad : public ::testing::TestWithParam<Bad> {};

TEST_P(GroupFilesBad, NamesTheFileTheLineAndTheCauseAndLeavesTheOutput) {
  const Bad& c = GetParam();
  std::vector<std::unique_ptr<TempFile>> files;
  std::vector<std::string> paths;
  for (const std::string& text : c.files) {
    files.push_back(std::make_unique<TempFile>(text));
    paths.push_back(files.back()->path);
  }
  // Here the initial content must survive: a failed read may neither clear the output nor leave
  // part of a result in it.
  std::vector<Source> out{{"old", {}}};
  // The lowered limit serves the doubling case: a has 300 names, b 600 and c 1200, so b still
  // passes and c is the first group past 1000.
  const auto err = ReadGroupFiles(paths, out, {.limit = 1000});
  ASSERT_TRUE(err.has_value());
  std::string expected = paths.back() + c.error;
  // Only the first "{0}" is replaced, which is enough for one mention of the earlier file in a
  // message.
  if (const std::size_t at = expected.find("{0}"); at != std::string::npos) {
    expected.replace(at, 3, paths.front());
  }
  EXPECT_EQ(err->text(), expected);
  EXPECT_EQ(out, (std::vector<Source>{{"old", {}}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupFilesBad,
    ::testing::Values(
        // The YAML reading is the node-set command's: FILE:LINE:COLUMN, one document, the core
        // tags, collections at most kMaxYamlDepth deep.
        Bad{"malformed YAML", {"s:\n  g: [n1\n"}, ":3:1: end of sequence flow not found"},
        Bad{"a second document",
            {"s:\n  a: n1\n---\nt:\n  a: n2\n"},
            ":3:1: a second document: a group file holds one"},
        Bad{"a Python object",
            {"s:\n  a: !!python/object:os.system n2\n"},
            ":2:6: no constructor for the tag !!python/object:os.system"},
        Bad{"a Python call",
            {"s:\n  a: !!python/object/apply:os.system [n2]\n"},
            ":2:6: no constructor for the tag !!python/object/apply:os.system"},
        Bad{"binary", {"s:\n  a: !!binary bjI=\n"}, ":2:6: no constructor for the tag !!binary"},
        Bad{"a date",
            {"s:\n  a: !!timestamp 2001-01-01\n"},
            ":2:6: no constructor for the tag !!timestamp"},
        Bad{"a set", {"s:\n  a: !!set {n1: null}\n"}, ":2:6: no constructor for the tag !!set"},
        Bad{"a local tag on a source", {"s: !x\n  a: n1\n"}, ":1:4: no constructor for the tag !x"},
        Bad{"flow sequences past the depth",
            {std::string(65, '[') + std::string(65, ']') + "\n"},
            ":1:65: collections nested deeper than 64 levels"},
        Bad{"flow mappings past the depth, over lines",
            {"s:\n  a: " +
             [] {
               std::string text;
               for (int i = 0; i < 70; ++i) text += "{a:\n";
               return text;
             }()},
            ":66:1: collections nested deeper than 64 levels"},
        Bad{"flow sequences at the depth",
            {std::string(64, '[') + std::string(64, ']') + "\n"},
            ":1: not a mapping of group sources"},
        Bad{"block sequences past the depth",
            {[] {
              std::string text;
              for (int i = 0; i < 65; ++i) text += "- ";
              return text + "a\n";
            }()},
            ":1:129: collections nested deeper than 64 levels"},
        Bad{"block mappings at the depth",
            {[] {
              std::string text;
              for (int i = 0; i < 64; ++i)
                text += std::string(static_cast<std::size_t>(i), ' ') + "a:\n";
              return text;
            }()},
            ":3: the nodes of group a is not a string"},
        Bad{"not a mapping", {"- a\n"}, ":1: not a mapping of group sources"},
        Bad{"a source that is not a mapping",
            {"s: n1\n"},
            ":1: group source s is not a mapping of groups"},
        Bad{"a group name that is not a string",
            {"s:\n  [a]: n1\n"},
            ":2: a group's name is not a string"},
        Bad{"a value that is a list",
            {"s:\n  g:\n    - n1\n"},
            ":3: the nodes of group g is not a string"},
        Bad{"invalid UTF-8 in a value",
            {"s:\n  g: n\xff\n"},
            ":2: the nodes of group g is not valid UTF-8"},
        Bad{"a malformed hostlist",
            {"s:\n  g: n1\n  h: 'n[1-'\n"},
            ":3: group h: unbalanced bracket: '[' is never closed at offset 1 in \"n[1-\""},
        Bad{"an unknown group", {"s:\n  g: '@nope'\n"}, ":2: unknown group @nope"},
        Bad{"an unknown source", {"s:\n  g: '@t:g'\n"}, ":2: unknown group @t:g"},
        Bad{"a group that refers to itself",
            {"s:\n  g: 'n1,@g'\n"},
            ":2: group @s:g refers to itself through its references"},
        Bad{"a cycle of three",
            {"s:\n  a: '@b'\n  b: '@c'\n  c: '@a'\n"},
            ":2: group @s:a refers to itself through its references"},
        Bad{"a group defined twice across files",
            {"s:\n  g: n1\n", "s:\n\n  g: n2\n"},
            ":3: group @s:g defined twice (first at {0}:2)"},
        Bad{"references that double past the limit",
            {"s:\n  a: 'n[1-300]'\n  b: '@a,n[301-600]'\n  c: '@b,m[1-600]'\n"},
            ":4: group @s:c has more names than the limit of 1000"}));

// Both messages go straight from the path to the cause, because no line applies when nothing could
// be read.
TEST(GroupFiles, ADirectoryOrAMissingFileIsAnError) {
  std::vector<Source> out;
  const std::vector<std::string> dir{"/tmp"};
  const auto err = ReadGroupFiles(dir, out);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "/tmp: Is a directory");
  const std::vector<std::string> missing{"/nonexistent/groups.yaml"};
  const auto err2 = ReadGroupFiles(missing, out);
  ASSERT_TRUE(err2.has_value());
  EXPECT_EQ(err2->text(), "/nonexistent/groups.yaml: No such file or directory");
}

// Each reference is resolved before the group that makes it: a chain of them is bounded, so that
// a long one is an error, not the end of the stack.
TEST(GroupFiles, AChainOfReferencesTooDeepIsAnError) {
  // Gives `length` references and length + 1 groups, each naming the next one, defined below it;
  // only the last holds a node. Group gN stands on line N + 2, after the source's line.
  const auto chain = [](int length) {
    std::string text = "s:\n";
    for (int g = 0; g < length; ++g) {
      text += "  g" + std::to_string(g) + ": '@g" + std::to_string(g + 1) + "'\n";
    }
    return text + "  g" + std::to_string(length) + ": n1\n";
  };
  // The exact boundary: a chain of kMaxReferenceDepth references must still resolve.
  const TempFile fine(chain(static_cast<int>(nodepart::groupfiles::kMaxReferenceDepth)));
  std::vector<Source> out;
  const std::vector<std::string> finePath{fine.path};
  ASSERT_EQ(ReadGroupFiles(finePath, out), std::nullopt);
  // The front group is g0, the far end from the node, so its label has passed through every
  // reference.
  EXPECT_EQ(out.at(0).groups.front().Labels, Names{"n1"});
  const TempFile deep(chain(50'000));
  const std::vector<std::string> deepPath{deep.path};
  const auto err = ReadGroupFiles(deepPath, out);
  ASSERT_TRUE(err.has_value());
  const std::size_t past = nodepart::groupfiles::kMaxReferenceDepth + 1;
  EXPECT_EQ(err->text(), deep.path + ":" + std::to_string(past + 2) + ": group @s:g" +
                             std::to_string(past) + ": references nested deeper than " +
                             std::to_string(past - 1) + " groups");
}

TEST(GroupFiles, FindsAGroupByItsSourceOrInTheFirstSource) {
  // Both sources have a group g, with different nodes, and only a has h, so a lookup in the wrong
  // source shows.
  const std::vector<Source> sources{{"a", {{"g", {"n1"}}, {"h", {}}}}, {"b", {{"g", {"n2"}}}}};
  for (const char* name : {"g", "@g", "a:g", "@a:g"}) {
    const auto found = FindGroup(sources, name);
    ASSERT_NE(found.group, nullptr) << name;
    // Addresses are compared, not values: the result must point into `sources`, and a copy would
    // fail.
    EXPECT_EQ(found.group, &sources[0].groups[0]) << name;
    EXPECT_EQ(found.source, &sources[0]) << name;
  }
  EXPECT_EQ(FindGroup(sources, "@b:g").group, &sources[1].groups[0]);
  EXPECT_EQ(FindGroup(sources, "@b:g").source, &sources[1]);
  // A named source is not left for the first one: "@b:h" finds nothing although a has h. An empty
  // name, with or without '@', matches no group either.
  for (const char* name : {"x", "@b:h", "@c:g", "", "@"}) {
    EXPECT_EQ(FindGroup(sources, name).group, nullptr) << name;
  }
  // With no sources there is no first one to fall back on, and the lookup must still return null.
  EXPECT_EQ(FindGroup({}, "g").group, nullptr);
}

}  // namespace
