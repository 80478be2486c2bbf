// SPDX-License-Identifier: MIT
// The group files of nodepart-partitions --groups: read by LoadGroupFiles as an autodir's *.yaml
// are, and made into groups::Groups with notation::GroupFromSource, whose labels are the group's
// node set in set order (sorted as nodeset sorts, each name once), whatever order the file writes.
#include <gtest/gtest.h>

#include <nodepart/groupconf/groupconf.hpp>
#include <nodepart/groups/groups.hpp>
#include <nodepart/nodesets/group_resolver.hpp>
#include <nodepart/notation/notation.hpp>

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace nodepart::groupconf {
namespace {

using testing::TempDir;
using Names = std::vector<std::string>;

// The files, written in order as 0.yaml, 1.yaml..., and their paths.
std::vector<std::string> WriteFiles(const TempDir& dir, std::span<const std::string> texts) {
  std::vector<std::string> paths;
  for (const std::string& text : texts) {
    paths.push_back(dir.Write(std::to_string(paths.size()) + ".yaml", text));
  }
  return paths;
}

struct Good {
  const char* name;
  std::vector<std::string> files;
  std::string source;
  std::string group;
  Names labels;
};

void PrintTo(const Good& c, std::ostream* os) { *os << c.name; }

class GroupFilesGood : public ::testing::TestWithParam<Good> {};

TEST_P(GroupFilesGood, GivesEachGroupItsNodesInSetOrder) {
  const Good& c = GetParam();
  const TempDir dir;
  nodesets::GroupResolver resolver;
  ASSERT_EQ(LoadGroupFiles(WriteFiles(dir, c.files), resolver), std::nullopt);
  groups::Group group;
  const auto err = notation::GroupFromSource(resolver, c.source, c.group, group);
  ASSERT_FALSE(err.has_value()) << err->text();
  EXPECT_EQ(group, (groups::Group{c.group, c.labels}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupFilesGood,
    ::testing::Values(
        Good{"a union in set order, not in the order written",
             {"rack:\n  r1: 'n[3-4],n1'\n  r2: n9\n"},
             "rack",
             "r1",
             {"n1", "n3", "n4"}},
        Good{"patterns sorted by name, numbers by value",
             {"s:\n  g: 'nid10,gpu2,nid9,gpu10'\n"},
             "s",
             "g",
             {"gpu2", "gpu10", "nid9", "nid10"}},
        Good{"every name once",
             {"s:\n  g: 'n[1-3],n2,n[1-4]'\n"},
             "s",
             "g",
             {"n1", "n2", "n3", "n4"}},
        Good{"a reference in the source, defined later, and one across sources",
             {"a:\n  all: '@x,@b:y,n0'\n  x: 'n[1-2]'\nb:\n  y: '@a:x,m1'\n"},
             "a",
             "all",
             {"m1", "n0", "n1", "n2"}},
        Good{"a reference across sources",
             {"a:\n  x: 'n[1-2]'\nb:\n  y: '@a:x,m1'\n"},
             "b",
             "y",
             {"m1", "n1", "n2"}},
        Good{"the first source is the default", {"a:\n  x: n1\nb:\n  x: n2\n"}, "", "x", {"n1"}},
        Good{"operators apply left to right",
             {"s:\n  g: 'n[1-5,7]!n6&n[2-9]'\n"},
             "s",
             "g",
             {"n2", "n3", "n4", "n5", "n7"}},
        Good{"a difference with references",
             {"s:\n  a: 'n[1-6]'\n  b: 'n[4-9]'\n  g: '@a!@b,n9'\n"},
             "s",
             "g",
             {"n1", "n2", "n3", "n9"}},
        Good{"a symmetric difference with references",
             {"s:\n  a: 'n[1-6]'\n  b: 'n[4-9]'\n  h: '@a^@b'\n"},
             "s",
             "h",
             {"n1", "n2", "n3", "n7", "n8", "n9"}},
        Good{"an intersection with references",
             {"s:\n  a: 'n[1-6]'\n  b: 'n[4-9]'\n  i: '@a&@b'\n"},
             "s",
             "i",
             {"n4", "n5", "n6"}},
        Good{"an empty value", {"s:\n  e: ''\n"}, "s", "e", {}},
        Good{"a null value", {"s:\n  n:\n  d: 42\n"}, "s", "n", {}},
        Good{"a number as a value", {"s:\n  n:\n  d: 42\n"}, "s", "d", {"42"}},
        Good{"a sequence as a value", {"s:\n  g: [n2, 'n[1-3]']\n"}, "s", "g", {"n1", "n2", "n3"}},
        Good{"a group given twice in a file: its last value",
             {"s:\n  g: n1\n  g: n2\n"},
             "s",
             "g",
             {"n2"}},
        Good{"a reference to a group its source lacks is empty, as nodeset reads it",
             {"s:\n  g: '@nope,n1'\n"},
             "s",
             "g",
             {"n1"}},
        Good{"two files: references cross them",
             {"s:\n  a: '@t:b'\n", "t:\n  b: x1\nu:\n  c: '@s:a'\n"},
             "u",
             "c",
             {"x1"}}));

struct Bad {
  const char* name;
  std::vector<std::string> files;
  std::string error;  // after the last file's path; {0} stands for the first file's
  // The group read, when the files load and the group fails; empty when the load fails.
  std::string group;
};

void PrintTo(const Bad& c, std::ostream* os) { *os << c.name; }

class GroupFilesBad : public ::testing::TestWithParam<Bad> {};

TEST_P(GroupFilesBad, NamesTheCauseAndLeavesTheOutput) {
  const Bad& c = GetParam();
  const TempDir dir;
  const std::vector<std::string> paths = WriteFiles(dir, c.files);
  nodesets::GroupResolver resolver;
  ASSERT_EQ(resolver.AddSource(std::make_unique<nodesets::GroupSource>("old")), std::nullopt);
  const auto loaded = LoadGroupFiles(paths, resolver);
  if (c.group.empty()) {
    ASSERT_TRUE(loaded.has_value());
    std::string expected = paths.back() + c.error;
    if (const std::size_t at = expected.find("{0}"); at != std::string::npos) {
      expected.replace(at, 3, paths.front());
    }
    EXPECT_EQ(loaded->text(), expected);
    EXPECT_EQ(resolver.Sources(), Names{"old"});
    return;
  }
  ASSERT_FALSE(loaded.has_value()) << loaded->text();
  groups::Group group{"left", {"x"}};
  const auto err = notation::GroupFromSource(resolver, "s", c.group, group);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), c.error);
  EXPECT_EQ(group, (groups::Group{"left", {"x"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupFilesBad,
    ::testing::Values(
        // The YAML reading is the node-set command's (yaml_groups.hpp): FILE:LINE:COLUMN, one
        // document, the core tags, collections at most kMaxYamlDepth deep; its every refusal is
        // in groupconf_test's tables.
        Bad{"malformed YAML", {"s:\n  g: [n1\n"}, ":3:1: end of sequence flow not found", ""},
        Bad{"a second document",
            {"s:\n  a: n1\n---\nt:\n  a: n2\n"},
            ":3:1: a second document: a group file holds one",
            ""},
        Bad{"a Python object",
            {"s:\n  a: !!python/object:os.system n2\n"},
            ":2:6: no constructor for the tag !!python/object:os.system",
            ""},
        Bad{"a Python call",
            {"s:\n  a: !!python/object/apply:os.system [n2]\n"},
            ":2:6: no constructor for the tag !!python/object/apply:os.system",
            ""},
        Bad{"binary",
            {"s:\n  a: !!binary bjI=\n"},
            ":2:6: no constructor for the tag !!binary",
            ""},
        Bad{"a date",
            {"s:\n  a: !!timestamp 2001-01-01\n"},
            ":2:6: no constructor for the tag !!timestamp",
            ""},
        Bad{"a set", {"s:\n  a: !!set {n1: null}\n"}, ":2:6: no constructor for the tag !!set", ""},
        Bad{"a local tag on a source",
            {"s: !x\n  a: n1\n"},
            ":1:4: no constructor for the tag !x",
            ""},
        Bad{"flow mappings past the depth, over lines",
            {"s:\n  a: " +
             [] {
               std::string text;
               for (int i = 0; i < 70; ++i) text += "{a:\n";
               return text;
             }()},
            ":66:1: collections nested deeper than 64 levels",
            ""},
        Bad{"block sequences past the depth",
            {[] {
              std::string text;
              for (int i = 0; i < 65; ++i) text += "- ";
              return text + "a\n";
            }()},
            ":1:129: collections nested deeper than 64 levels",
            ""},
        Bad{"flow sequences past the depth",
            {std::string(65, '[') + std::string(65, ']') + "\n"},
            ":1:65: collections nested deeper than 64 levels",
            ""},
        Bad{"flow sequences at the depth",
            {std::string(64, '[') + std::string(64, ']') + "\n"},
            ":1:1: not a mapping of group sources",
            ""},
        Bad{"block mappings at the depth",
            {[] {
              std::string text;
              for (int i = 0; i < 64; ++i)
                text += std::string(static_cast<std::size_t>(i), ' ') + "a:\n";
              return text;
            }()},
            ":3:3: group a is not a node set",
            ""},
        Bad{"an empty file", {""}, ":1:1: not a mapping of group sources", ""},
        Bad{"a comma alone, as PyYAML reads it", {","}, ":1:1: a token that starts no node", ""},
        Bad{"not a mapping", {"- a\n"}, ":1:1: not a mapping of group sources", ""},
        Bad{"a source that is not a mapping",
            {"s: n1\n"},
            ":1:4: group source s is not a mapping of groups",
            ""},
        Bad{"a group name that is not a string",
            {"s:\n  [a]: n1\n"},
            ":2:3: s: group name is not a string",
            ""},
        Bad{"a value that is a mapping",
            {"s:\n  g:\n    a: n1\n"},
            ":3:5: group g is not a node set",
            ""},
        Bad{"invalid UTF-8 in a value", {"s:\n  g: n\xff\n"}, ":2: not valid UTF-8", ""},
        Bad{"a source in two files, as an autodir refuses it",
            {"s:\n  g: n1\n", "s:\n\n  h: n2\n"},
            ": group source \"s\" defined twice",
            ""},
        // Groups are read when asked, as nodeset reads them.
        Bad{"a malformed hostlist",
            {"s:\n  g: n1\n  h: 'n[1-'\n"},
            "unbalanced bracket: '[' is never closed at offset 1 in @s:h",
            "h"},
        Bad{"an unknown source",
            {"s:\n  g: '@t:g'\n"},
            "no such group source: \"t\" (in \"@t:g\")"
            " at offset 0",
            "g"},
        Bad{"a group that refers to itself",
            {"s:\n  g: 'n1,@g'\n"},
            "a group names itself: @s:g -> @s:g (in \"@g\") at offset 3",
            "g"},
        Bad{"a cycle of three",
            {"s:\n  a: '@b'\n  b: '@c'\n  c: '@a'\n"},
            "a group names itself: @s:a -> @s:b -> @s:c -> @s:a (in \"@a\") at offset 0 (in \"@c\")"
            " at offset 0 (in \"@b\") at offset 0",
            "a"}));

TEST(GroupFiles, ADirectoryOrAMissingFileIsAnError) {
  nodesets::GroupResolver out;
  const std::vector<std::string> dir{"/tmp"};
  const auto err = LoadGroupFiles(dir, out);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "/tmp: Is a directory");
  const std::vector<std::string> missing{"/nonexistent/groups.yaml"};
  const auto err2 = LoadGroupFiles(missing, out);
  ASSERT_TRUE(err2.has_value());
  EXPECT_EQ(err2->text(), "/nonexistent/groups.yaml: No such file or directory");
}

// A chain of references is bounded by the resolver's depth, so that a long one is an error, not
// the end of the stack.
TEST(GroupFiles, AChainOfReferencesTooDeepIsAnError) {
  const auto chain = [](std::size_t length) {
    std::string text = "s:\n";
    for (std::size_t g = 0; g < length; ++g) {
      text += "  g" + std::to_string(g) + ": '@g" + std::to_string(g + 1) + "'\n";
    }
    return text + "  g" + std::to_string(length) + ": n1\n";
  };
  const TempDir dir;
  const std::vector<std::string> fine{dir.Write("fine.yaml", chain(nodesets::kMaxGroupDepth - 1))};
  nodesets::GroupResolver resolver;
  ASSERT_EQ(LoadGroupFiles(fine, resolver), std::nullopt);
  groups::Group group;
  ASSERT_EQ(notation::GroupFromSource(resolver, "s", "g0", group), std::nullopt);
  EXPECT_EQ(group.Labels, Names{"n1"});
  const std::vector<std::string> deep{dir.Write("deep.yaml", chain(50'000))};
  ASSERT_EQ(LoadGroupFiles(deep, resolver), std::nullopt);
  const auto err = notation::GroupFromSource(resolver, "s", "g0", group);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->cause(), &nodesets::ErrGroupsTooDeep);
  EXPECT_TRUE(err->text().starts_with("groups nested too deep: more than 100 from @s:g0"))
      << err->text();
}

}  // namespace
}  // namespace nodepart::groupconf
