// SPDX-License-Identifier: MIT
// The group configuration readers against what ClusterShell 1.9.1 and Python 3.11 give: each
// expected value below was read from `/usr/bin/python3` (configparser, shlex, string.Template,
// os.path) or from `nodeset --groupsconf FILE` on the same text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nodepart/groupconf/detail/yaml_document.hpp>
#include <nodepart/groupconf/groupconf.hpp>
#include <nodepart/groupconf/ini.hpp>
#include <nodepart/groupconf/upcall.hpp>
#include <nodepart/groupconf/words.hpp>
#include <nodepart/groupconf/yaml_groups.hpp>
#include <nodepart/nodesets/node_set.hpp>
#include <nodepart/text/files.hpp>

#include "temp_dir.hpp"

namespace nodepart::groupconf {
namespace {

using nodepart::testing::TempDir;

// ---- Python's text rules -------------------------------------------------------------------

TEST(Words, SplitAsShlex) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"a b", {"a", "b"}},
      {"  a\tb  ", {"a", "b"}},
      {"'a b' c", {"a b", "c"}},
      {R"("a \" b")", {R"(a " b)"}},
      {"a\\ b", {"a b"}},
      {"''", {""}},
      {R"("a\xb")", {R"(a\xb)"}},
      {"a\"b c\"d", {"ab cd"}},
      {"$CFGDIR/x '$CFGDIR/y'", {"$CFGDIR/x", "$CFGDIR/y"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words{"left"};
    ASSERT_EQ(SplitWords(c.text, words), std::nullopt) << c.text;
    EXPECT_EQ(words, c.words) << c.text;
  }
  for (const std::string bad : {"'abc", "abc\\", "\"ab\\", "\"ab"}) {
    std::vector<std::string> words{"left"};
    EXPECT_NE(SplitWords(bad, words), std::nullopt) << bad;
    EXPECT_EQ(words, std::vector<std::string>{"left"}) << bad;
  }
}

TEST(Words, SubstituteAsTemplate) {
  const std::vector<Substitution> values{{"CFGDIR", "/d"}, {"SOURCE", "s"}};
  const std::pair<std::string, std::string> cases[] = {
      {"$CFGDIR/a", "/d/a"},          {"${CFGDIR}b", "/db"},
      {"$CFGDIRx", "$CFGDIRx"},       {"$$CFGDIR", "$CFGDIR"},
      {"$cfgdir", "$cfgdir"},         {"a$", "a$"},
      {"${CFGDIR", "${CFGDIR"},       {"$1", "$1"},
      {"$SOURCE-$GROUP", "s-$GROUP"}, {"$$$SOURCE", "$s"},
      {"${SOURCE}${CFGDIR}", "s/d"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Substitute(text, values), expected) << text;
}

TEST(Words, NormalizeAndJoinPaths) {
  const std::pair<std::string, std::string> normalized[] = {
      {"", "."},           {"/", "/"},
      {"//", "//"},        {"///", "/"},
      {"a/./b/", "a/b"},   {"/../a", "/a"},
      {"../a", "../a"},    {"a/../..", ".."},
      {"//a//b", "//a/b"}, {"a/b/../../..", ".."},
  };
  for (const auto& [path, expected] : normalized) EXPECT_EQ(NormalizePath(path), expected) << path;
  EXPECT_EQ(JoinPath("", "clustershell"), "clustershell");
  EXPECT_EQ(JoinPath("/x/", "y"), "/x/y");
  EXPECT_EQ(JoinPath("/x", "y"), "/x/y");
  EXPECT_EQ(JoinPath("/x", "/y"), "/y");
}

// ---- groups.conf syntax --------------------------------------------------------------------

struct Lookup {
  std::string section;
  std::string option;
  std::string value;
};

TEST(Ini, ReadsAsConfigParser) {
  struct Case {
    std::string text;
    std::vector<std::string> sections;
    std::vector<Lookup> lookups;
  };
  const Case cases[] = {
      {"[s]\nMap: a\nALL = b", {"s"}, {{"s", "map", "a"}, {"s", "All", "b"}}},
      {"[s]\nmap = a\n  b\n\n  c\nlist = x",
       {"s"},
       {{"s", "map", "a\nb\n\nc"}, {"s", "list", "x"}}},
      {"[s]\nmap = a\n\n\n[t]", {"s", "t"}, {{"s", "map", "a"}}},
      {"[s]\n# c\n; d\nmap = a # not comment\n  # inside\n  b",
       {"s"},
       {{"s", "map", "a # not comment\nb"}}},
      {"[DEFAULT]\nmap = d\n[s]\nlist = l", {"s"}, {{"s", "map", "d"}, {"s", "list", "l"}}},
      {"[ a b ] trailing\nmap=1", {" a b "}, {{" a b ", "map", "1"}}},
      {"[a]]\nk=v", {"a]"}, {{"a]", "k", "v"}}},
      {"[s]\nk:a=b\nj=a:b", {"s"}, {{"s", "k", "a=b"}, {"s", "j", "a:b"}}},
      {"[s]\rk = v\r\n  w", {"s"}, {{"s", "k", "v\nw"}}},
      {"[s]\nk = v\n\u3000w", {"s"}, {{"s", "k", "v\nw"}}},
      {"[s]\nk =", {"s"}, {{"s", "k", ""}}},
      {"[s]\n  k = v\n  j = w", {"s"}, {{"s", "k", "v"}, {"s", "j", "w"}}},
      {"[s]\nk = v\n\n# c\n\n  w\n", {"s"}, {{"s", "k", "v\n\n\nw"}}},
      {"[DEFAULT]\nk=1\n[DEFAULT]\nj=2", {}, {{"DEFAULT", "k", "1"}, {"DEFAULT", "j", "2"}}},
  };
  for (const Case& c : cases) {
    IniConfig config;
    ASSERT_EQ(config.Read(c.text, "F"), std::nullopt) << c.text;
    EXPECT_EQ(config.Sections(), c.sections) << c.text;
    for (const Lookup& lookup : c.lookups) {
      const IniValue* value = config.Raw(lookup.section, lookup.option);
      ASSERT_NE(value, nullptr) << c.text << " " << lookup.option;
      EXPECT_EQ(value->text, lookup.value) << c.text << " " << lookup.option;
    }
  }
}

TEST(Ini, LaterFilesMergeAndOverride) {
  IniConfig config;
  ASSERT_EQ(config.Read("[s]\nmap = a\nlist = l\n", "one"), std::nullopt);
  // Named again in another file, a section is no duplicate and a key no duplicate either.
  ASSERT_EQ(config.Read("[t]\nmap = t\n[s]\nmap = b\n", "two"), std::nullopt);
  EXPECT_EQ(config.Sections(), (std::vector<std::string>{"s", "t"}));
  ASSERT_NE(config.Raw("s", "map"), nullptr);
  EXPECT_EQ(config.Raw("s", "map")->text, "b");
  EXPECT_EQ(config.Raw("s", "map")->file, "two");
  EXPECT_EQ(config.Raw("s", "list")->text, "l");
  EXPECT_EQ(config.Raw("u", "map"), nullptr);
  EXPECT_EQ(config.Where("t"), "two:1");
}

TEST(Ini, MalformedTextNamesItsLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"k = v", "F:1: "},
      {"[]", "F:1: "},
      {"[s]\nfoo", "F:2: "},
      {"[s]\n[s]", "F:2: section 's' already exists"},
      {"[s]\nk=1\nK=2", "F:3: option 'k' in section 's' already exists"},
      // A duplicate stops the reading at once, before the malformed line is reported.
      {"[s]\nfoo\n[s]", "F:3: section 's' already exists"},
      {"[s]\n= v", "F:2: "},
      {"[DEFAULT]\nk=1\n[DEFAULT]\nk=2", "F:4: option 'k' in section 'DEFAULT' already exists"},
      {"[s]\nk = \xff", "F:2: not valid UTF-8"},
  };
  for (const auto& [text, expected] : cases) {
    IniConfig config;
    const auto err = config.Read(text, "F");
    ASSERT_NE(err, std::nullopt) << text;
    EXPECT_TRUE(err->text().starts_with(expected)) << text << " gave " << err->text();
  }
}

TEST(Ini, InterpolatesAsBasicInterpolation) {
  IniConfig config;
  ASSERT_EQ(config.Read("[DEFAULT]\nbase = /etc\n[Main]\nx = %(BASE)s/x\ny = %(x)s/y\n"
                        "pct = 100%%\nnone = plain\nloop = %(loop2)s\nloop2 = %(loop)s\n"
                        "lone = 5%\nopen = %(x\nmissing = %(nothere)s\n",
                        "F"),
            std::nullopt);
  const std::pair<std::string, std::string> good[] = {
      {"x", "/etc/x"}, {"y", "/etc/x/y"}, {"pct", "100%"}, {"none", "plain"}};
  for (const auto& [option, expected] : good) {
    std::string out;
    ASSERT_EQ(config.Interpolated("Main", option, out), std::nullopt) << option;
    EXPECT_EQ(out, expected) << option;
  }
  const std::pair<std::string, std::string> bad[] = {
      {"loop", "F:8: option 'loop' in section 'Main': references nested deeper than 10"},
      {"lone", "F:10: option 'lone' in section 'Main': '%' must be followed by '%' or '('"},
      {"open", "F:11: option 'open' in section 'Main': bad interpolation variable reference"},
      {"missing", "F:12: option 'missing' in section 'Main': the interpolation key 'nothere'"},
  };
  for (const auto& [option, expected] : bad) {
    std::string out = "left";
    const auto err = config.Interpolated("Main", option, out);
    ASSERT_NE(err, std::nullopt) << option;
    EXPECT_TRUE(err->text().starts_with(expected)) << err->text();
    EXPECT_EQ(out, "left");
  }
}

// ---- YAML group files ----------------------------------------------------------------------

TEST(Yaml, ReadsSourcesAsClusterShell) {
  using Groups = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string text;
    std::vector<YamlSource> sources;
  };
  const Case cases[] = {
      {"rack:\n  r1: 'n[1-4]'\n  r2: n[5-8],@r1\n  r3: [n9, n10]\n",
       {{"rack", Groups{{"r1", "n[1-4]"}, {"r2", "n[5-8],@r1"}, {"r3", "n9,n10"}}, false}}},
      // A name given twice keeps its first place and its last value, as a Python dict.
      {"s:\n  g: a\n  h: c\n  g: b\n", {{"s", Groups{{"g", "b"}, {"h", "c"}}, false}}},
      {"s:\n  all: x1\n  g: ~\n", {{"s", Groups{{"all", "x1"}, {"g", ""}}, true}}},
      {"s:\n  all:\n", {{"s", Groups{{"all", ""}}, false}}},
      {"a: {}\nb:\n  '1': n1\n  !!str 2: n2\n",
       {{"a", Groups{}, false}, {"b", Groups{{"1", "n1"}, {"2", "n2"}}, false}}},
      {"s:\n  g: 12\n  h: yes\n", {{"s", Groups{{"g", "12"}, {"h", "yes"}}, false}}},
      // Strings to PyYAML, though they start as numbers do.
      {"s:\n  1a: a\n  -x: b\n  .x: c\n  0o17: d\n  1e3: e\n  09: f\n  n1: g\n  '=': h\n",
       {{"s",
         Groups{{"1a", "a"},
                {"-x", "b"},
                {".x", "c"},
                {"0o17", "d"},
                {"1e3", "e"},
                {"09", "f"},
                {"n1", "g"},
                {"=", "h"}},
         false}}},
  };
  for (const Case& c : cases) {
    std::vector<YamlSource> sources;
    ASSERT_EQ(ReadYamlGroups(c.text, "F", sources), std::nullopt) << c.text;
    EXPECT_EQ(sources, c.sources) << c.text;
  }
}

TEST(Yaml, RefusesWhatClusterShellRefuses) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "F:1:1: not a mapping of group sources"},
      {"- a\n", "F:1:1: not a mapping of group sources"},
      {"s: [a\n", "F:2:1: "},
      {"s:\n  g: a\n---\nx: {}\n", "F:3:1: a second document"},
      // Streams that yaml-cpp's LoadAll reads forever.
      {",", "F:1:1: a token that starts no node"},
      {"# a comment\n  , k\n", "F:2:3: a token that starts no node"},
      {"---\n,\n", "F:2:1: a token that starts no node"},
      {"s:\n  g: a\n---\n, k]\n", "F:3:1: "},
      {"s: a\n", "F:1:4: group source s is not a mapping of groups"},
      {"s:\n", "F:2:1: group source s is not a mapping of groups"},
      {"s:\n  1: a\n", "F:2:3: s: group name 1 is not a string (add quotes?)"},
      {"s:\n  on: a\n", "F:2:3: s: group name on is not a string"},
      {"s:\n  2024-01-02: a\n", "F:2:3: s: group name 2024-01-02 is not a string"},
      {"s:\n  0x1F: a\n", "F:2:3: s: group name 0x1F is not a string"},
      {"s:\n  1.5e+3: a\n", "F:2:3: s: group name 1.5e+3 is not a string"},
      {"s:\n  ~: a\n", "F:2:3: s: group name null is not a string"},
      {"s:\n  No: a\n", "F:2:3: s: group name No is not a string"},
      {"s:\n  1:20: a\n", "F:2:3: s: group name 1:20 is not a string"},
      {"s:\n  0b101: a\n", "F:2:3: s: group name 0b101 is not a string"},
      {"s:\n  1_000: a\n", "F:2:3: s: group name 1_000 is not a string"},
      {"s:\n  .5: a\n", "F:2:3: s: group name .5 is not a string"},
      {"s:\n  .inf: a\n", "F:2:3: s: group name .inf is not a string"},
      {"s:\n  0x_1: a\n", "F:2:3: s: group name 0x_1 is not a string"},
      {"s:\n  2024-1-2 10:00:00: a\n", "F:2:3: s: group name 2024-1-2 10:00:00 is not"},
      {"2: {}\n", "F:1:1: group source 2 is not a string"},
      {"s:\n  g: {a: b}\n", "F:2:6: group g is not a node set"},
      {"s:\n  g: [[a]]\n", "F:2:7: an item of group g is not a node set"},
      {"s:\n  g: !custom a\n", "F:2:6: no constructor for the tag !custom"},
      // Tags outside YAML's core schema, PyYAML's own and Python's among them.
      {"s:\n  a: !!python/object:os.system n2\n",
       "F:2:6: no constructor for the tag !!python/object:os.system"},
      {"s:\n  a: !!python/object/apply:os.system [n2]\n",
       "F:2:6: no constructor for the tag !!python/object/apply:os.system"},
      {"s:\n  a: !!binary bjI=\n", "F:2:6: no constructor for the tag !!binary"},
      {"s:\n  a: !!timestamp 2001-01-01\n", "F:2:6: no constructor for the tag !!timestamp"},
      {"s:\n  a: !!set {n1: null}\n", "F:2:6: no constructor for the tag !!set"},
      {"s:\n  a: !!omap [n1: x]\n", "F:2:6: no constructor for the tag !!omap"},
      {"s:\n  a: !!pairs [n1: x]\n", "F:2:6: no constructor for the tag !!pairs"},
      {"s:\n  a: [n1, !!value n2]\n", "F:2:11: no constructor for the tag !!value"},
      {"s:\n  a: !<tag:example.com,2000:x> n1\n", "F:2:6: no constructor for the tag tag:example"},
      // Nesting past kMaxYamlDepth, in flow (before yaml-cpp reads it) and in block style.
      {std::string(65, '[') + std::string(65, ']'), "F:1:65: collections nested deeper than 64"},
      {std::string(4'000'000, '[') + std::string(4'000'000, ']'),
       "F:1:65: collections nested deeper than 64"},
      // Brackets in quoted scalars and comments are no collections: a count of them would stay
      // at the limit here.
      {"s:\n  a: [']]]]', \"]]]]\", # ]]]]\n  " + std::string(64, '{'),
       "F:3:66: collections nested deeper than 64"},
      {std::string(64, '[') + std::string(64, ']'), "F:1:1: not a mapping of group sources"},
      {[] {
         std::string text;
         for (int i = 0; i < 65; ++i) text += "- ";
         return text + "a\n";
       }(),
       "F:1:129: collections nested deeper than 64"},
      {"s:\n  <<: {a: b}\n", "F:2:3: merge keys"},
      {"s:\n  g: \"\xff\"\n", "F:2: not valid UTF-8"},
  };
  for (const auto& [text, expected] : cases) {
    std::vector<YamlSource> sources{{"left", {}, false}};
    const auto err = ReadYamlGroups(text, "F", sources);
    ASSERT_NE(err, std::nullopt) << text;
    EXPECT_TRUE(err->text().starts_with(expected)) << text << " gave " << err->text();
    EXPECT_EQ(sources.size(), 1u);
  }
}

// The count of flow collections before yaml-cpp reads a text: brackets in plain, quoted and block
// scalars and in comments are not collections; those that are count however they are written.
TEST(Yaml, FlowCollectionsCountedAsYamlOpensThem) {
  const std::pair<std::string, bool> cases[] = {
      {"s:\n  a: n[1-4]\n  b: 'n[[[['\n  c: \"[[[\\\"[\"\n  d: x[[[ # [[[\n", false},
      {"s:\n  a: |\n    [[[[\n     [[[\n  b: [[x]]\n", false},
      {"s:\n  a: ['[[[', \"{{{\", x[y, # [[[\n    z]\n", false},
      {"s:\n  a: [[[x]]]\n", true},
      {"s:\n  a: {b: [{c: x}]}\n", true},
      {"s:\n  a: !!seq [!!seq [!!seq [x]]]\n", true},
      {"s:\n  a: [\n    [\n      [x]]]\n", true},
      {"- a: |\n  [[[x]]]\n", true},  // the scalar's collection is at column 2: not its line
      // A quote or a bracket after a blank within a plain scalar is one of its characters.
      {"s:\n  a: n[1-'[[[\n", false},
      {"s:\n  a: n [[[\n  b: x {{{\n", false},
      // A plain scalar goes on over lines indented past its collection (and blank ones): a quote
      // there opens no quoted scalar, which would hide the collection that follows.
      {"s:\n  a: x\n    'y\n  b: [[[z]]]\n  c: w'\n", true},
      {"s:\n  a: x\n\n    'y\n  b: [[[z]]]\n  c: w'\n", true},
      {"- x\n  'y\n- [[[z]]]\n- w'\n", true},
      {"s:\n  a: x\n    [[[y\n", false},
      // ... and no further than its collection, a comment or a ": ".
      {"s:\n  a: x\n  # c\n  b: [[[z]]]\n", true},
      {"s:\n  a: x\n  'y'\n  b: [[[z]]]\n", true},
  };
  for (const auto& [text, deep] : cases) {
    EXPECT_EQ(detail::DeepFlowCollection(text, 2).has_value(), deep) << text;
  }
}

TEST(Yaml, NamesTypedAsPyYamlTypesThem) {
  // Plain scalars that start as numbers and dates do, each typed by PyYAML 6.0's safe_load (Debian
  // 12's).
  const std::vector<std::string> strings{
      "08",          "0b",    "0b2", "0x", "0xg",   "1:60",     "1:5:",
      "0:20",        "1.5e3", "._5", ".",  "-.nan", "2024-1-2", "2024-1-2T1:00:00 -05:3",
      "2024-01-02x", "1a",    "-x",  "+",  "-",     "1e3"};
  const std::vector<std::string> others{"1",
                                        "-1",
                                        "+1",
                                        "0",
                                        "00",
                                        "07",
                                        "0_7",
                                        "0b1_0",
                                        "0x1F",
                                        "1_000",
                                        "1__0",
                                        "1:20",
                                        "1:5:30",
                                        "-1:20",
                                        "1.",
                                        "1.5",
                                        "-1.5e+3",
                                        "1.5E-3",
                                        ".5",
                                        ".5e+1",
                                        ".inf",
                                        "-.Inf",
                                        "+.INF",
                                        ".nan",
                                        ".NaN",
                                        "1:20.5",
                                        "1:20.",
                                        "2024-01-02",
                                        "2024-01-02T10:00:00",
                                        "2024-1-2 10:00:00",
                                        "2024-1-2  10:00:00.5Z",
                                        "2024-1-2t1:00:00 +5",
                                        "2024-1-2T1:00:00-05:30",
                                        "10:00:00",
                                        "12345678901234567890"};
  for (const std::string& name : strings) {
    std::vector<YamlSource> sources;
    ASSERT_EQ(ReadYamlGroups("s:\n  " + name + ": x\n", "F", sources), std::nullopt) << name;
    ASSERT_EQ(sources.size(), 1u);
    ASSERT_EQ(sources[0].groups.size(), 1u);
    EXPECT_EQ(sources[0].groups[0].first, name);
  }
  for (const std::string& name : others) {
    std::vector<YamlSource> sources;
    const auto err = ReadYamlGroups("s:\n  " + name + ": x\n", "F", sources);
    ASSERT_NE(err, std::nullopt) << name;
    EXPECT_NE(err->text().find("is not a string"), std::string_view::npos) << err->text();
  }
}

TEST(Yaml, SimpleReaderAgreesWithYamlCpp) {
  struct Case {
    std::string text;
    bool simple;  // in the shape the simple reader takes
  };
  const Case cases[] = {
      {"rack:\n  r1: n[1-4]\n  r2: 'n[5-8],@r1'   # c\n\n# c\n  r3: \"@r1!n2\"\n", true},
      {"s:\n    g: a\n    h:\n    all: ~\n    g: b\nt:\n  all: x,y\n", true},
      {"s:\n  g: a\ns:\n  h: b\n", true},
      {"'1':\n  \"2\": a\n  x.y-z/w+v: 'a b # c'\n", true},
      {"s:\n  g: a:b\n  h: 'x'  \n", true},
      {"s:\n  g: a\n   h: b\n", false},    // indented unlike the group before
      {"s:\n  g: a b\n", false},           // a space in a plain value
      {"s:\n  g: [a, b]\n", false},        // a flow sequence
      {"s:\n  1: a\n", false},             // a name that is no string: refused below
      {"s:\n", false},                     // a source without groups: refused below
      {"", false},                         // no source: refused below
      {"s:\n\tg: a\n", false},             // a tab
      {"s:\r\n  g: a\r\n", false},         // CR LF
      {"s:\n  g: \"a\\tb\"\n", false},     // an escape
      {"s:\n  g: a #\n  h: @x\n", false},  // a value starting with an indicator
      {"---\ns:\n  g: a\n", false},        // a document marker
      {"s:\n  g: a:\n", false},            // a mapping value in a scalar
  };
  for (const Case& c : cases) {
    std::vector<YamlSource> simple{{"left", {}, false}};
    EXPECT_EQ(detail::ReadSimpleYamlGroups(c.text, simple), c.simple) << c.text;
    std::vector<YamlSource> full;
    const auto err = detail::ReadYamlGroupsWithYamlCpp(c.text, "F", full);
    if (c.simple) {
      ASSERT_EQ(err, std::nullopt) << c.text;
      EXPECT_EQ(simple, full) << c.text;
    } else {
      EXPECT_EQ(simple.size(), 1u) << c.text;  // untouched
    }
  }
}

// ---- Upcalls -------------------------------------------------------------------------------

UpcallOptions Quick() {
  UpcallOptions options;
  options.timeout = std::chrono::milliseconds(2'000);
  options.stderrFd = -1;
  return options;
}

TEST(Upcall, SafeNames) {
  for (const std::string name : {"", "n1", "rack-1_a.b", "a:b", "x+y%z/w=v,u"}) {
    EXPECT_TRUE(IsSafeName(name)) << name;
  }
  for (const std::string name : {"a;b", "$(id)", "`id`", "a b", "a|b", "a&b", "a>b", "*", "a?",
                                 "[a]", "~", "#a", "a'b", "a\"b", "a\\b", "a\nb", "é", "{a,b}"}) {
    EXPECT_FALSE(IsSafeName(name)) << name;
  }
}

TEST(Upcall, RunsThroughTheShellInItsDirectory) {
  const TempDir dir;
  UpcallRun run;
  ASSERT_EQ(RunUpcall("pwd; echo oops >&2; exit 3", dir.path().string(), Quick(), run),
            std::nullopt);
  EXPECT_EQ(run.status, 3);
  EXPECT_FALSE(run.signaled);
  EXPECT_EQ(run.out, std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(run.err, "oops\n");
  // Standard input is no terminal and no pipe of ours: /dev/null, read empty at once.
  ASSERT_EQ(RunUpcall("cat; echo end", dir.path().string(), Quick(), run), std::nullopt);
  EXPECT_EQ(run.out, "end\n");
  ASSERT_EQ(RunUpcall("kill -TERM $$", dir.path().string(), Quick(), run), std::nullopt);
  EXPECT_TRUE(run.signaled);
  EXPECT_EQ(run.status, SIGTERM);
  // A directory that does not exist: not run at all.
  EXPECT_NE(RunUpcall("true", (dir.path() / "none").string(), Quick(), run), std::nullopt);
  EXPECT_NE(RunUpcall("true", "", Quick(), run), std::nullopt);
}

TEST(Upcall, HangingCommandIsKilledWithItsGroup) {
  const TempDir dir;
  UpcallOptions options = Quick();
  options.timeout = std::chrono::milliseconds(300);
  const std::string pidFile = (dir.path() / "pid").string();
  // A grandchild that keeps the pipes open, and a shell that waits for it.
  const std::string command = "sleep 30 & echo $! > " + pidFile + "; wait";
  UpcallRun run;
  const auto started = std::chrono::steady_clock::now();
  const auto err = RunUpcall(command, dir.path().string(), options, run);
  ASSERT_NE(err, std::nullopt);
  EXPECT_NE(err->text().find("did not end within 300 ms"), std::string_view::npos) << err->text();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // The shell is reaped (no child of ours is left) and the grandchild is gone too.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  std::string text;
  ASSERT_EQ(text::ReadFile(pidFile, text), std::nullopt);
  // Killed, it is gone or a zombie that init has not reaped yet.
  const std::string stat = "/proc/" + std::to_string(std::stoi(text)) + "/stat";
  std::string state;
  for (int i = 0; i < 100; ++i) {
    state.clear();
    if (text::ReadFile(stat, state)) break;
    if (state.find(") Z ") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(state.empty() || state.find(") Z ") != std::string::npos) << state;
  // A shell that closes its output and sleeps on: the same timeout.
  EXPECT_NE(RunUpcall("exec >&- 2>&-; sleep 30", dir.path().string(), options, run), std::nullopt);
}

TEST(Upcall, SourceSubstitutesAndParsesLikeClusterShell) {
  const TempDir dir;
  UpcallCommands commands{R"(printf ' $GROUP-$SOURCE\r\n${CFGDIR}x \n\n')", "echo all $GROUP",
                          "printf 'g1 g2\\ng3'", "echo rev-$NODE"};
  UpcallSource source("src", commands, dir.path().string(), 3600, Quick());
  std::string out;
  ASSERT_EQ(source.Map("g1", out), std::nullopt);
  EXPECT_EQ(out, "g1-src\n" + dir.path().string() + "x");
  ASSERT_EQ(source.All(out), std::nullopt);
  EXPECT_EQ(out, "all");  // $GROUP is left to the shell, which has none
  ASSERT_EQ(source.List(out), std::nullopt);
  EXPECT_EQ(out, "g1 g2\ng3");
  ASSERT_TRUE(source.HasReverse());
  ASSERT_EQ(source.Reverse("n1", out), std::nullopt);
  EXPECT_EQ(out, "rev-n1");

  UpcallSource mapOnly("m", UpcallCommands{"echo x", {}, {}, {}}, dir.path().string(), 3600,
                       Quick());
  EXPECT_FALSE(mapOnly.HasReverse());
  for (const auto& query : {&UpcallSource::List, &UpcallSource::All}) {
    out = "left";
    const auto err = (mapOnly.*query)(out);
    ASSERT_NE(err, std::nullopt);
    EXPECT_EQ(*err, nodesets::ErrNoUpcall);
    EXPECT_EQ(out, "left");
  }
}

TEST(Upcall, HostileNamesNeverReachTheShell) {
  const TempDir dir;
  const std::string marker = (dir.path() / "x").string();
  UpcallCommands commands{"echo $GROUP", {}, {}, "echo $NODE"};
  UpcallSource source("src", commands, dir.path().string(), 3600, Quick());
  for (const std::string& name :
       {"a;touch " + marker, "$(touch " + marker + ")", "`touch " + marker + "`",
        "a|touch " + marker, "a&&touch " + marker, "a\ntouch " + marker}) {
    std::string out = "left";
    const auto map = source.Map(name, out);
    ASSERT_NE(map, std::nullopt) << name;
    EXPECT_EQ(map->cause(), &ErrUnsafeName) << name;
    EXPECT_NE(map->text().find("src"), std::string_view::npos) << map->text();
    const auto reverse = source.Reverse(name, out);
    ASSERT_NE(reverse, std::nullopt) << name;
    EXPECT_EQ(reverse->cause(), &ErrUnsafeName) << name;
    EXPECT_EQ(out, "left");
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  // A command that does not name the group runs whatever the name.
  UpcallSource fixed("f", UpcallCommands{"echo fixed; echo $SOURCE", {}, {}, {}},
                     dir.path().string(), 3600, Quick());
  std::string out;
  ASSERT_EQ(fixed.Map("a;b", out), std::nullopt);
  EXPECT_EQ(out, "fixed\nf");
}

TEST(Upcall, FailuresNameSourceCommandAndStatus) {
  const TempDir dir;
  UpcallOptions options = Quick();
  options.timeout = std::chrono::milliseconds(300);
  struct Case {
    std::string map;
    std::string expected;
  };
  const Case cases[] = {
      {"echo $GROUP; exit 4",
       R"(group source "s": map upcall "echo g; exit 4" exited with status 4)"},
      {"kill -KILL $$$$", R"(group source "s": map upcall "kill -KILL $$" was killed by signal 9)"},
      {"sleep 20", R"(group source "s": map upcall "sleep 20" did not end within 300 ms)"},
      {"printf '\\377'",
       R"(group source "s": map upcall "printf '\377'" wrote output that is not)"},
  };
  for (const Case& c : cases) {
    UpcallSource source("s", UpcallCommands{c.map, {}, {}, {}}, dir.path().string(), 3600, options);
    std::string out = "left";
    const auto err = source.Map("g", out);
    ASSERT_NE(err, std::nullopt) << c.map;
    EXPECT_EQ(err->cause(), &ErrUpcallFailed);
    EXPECT_TRUE(err->text().starts_with(c.expected)) << err->text();
    EXPECT_EQ(out, "left");
  }
}

TEST(Upcall, TracedAsNodesetDebugTracesIt) {
  const TempDir dir;
  const std::string trace = (dir.path() / "trace").string();
  const int fd = ::open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  UpcallOptions options = Quick();
  options.debugFd = fd;
  UpcallSource source("s", UpcallCommands{"echo \" x-$GROUP \"; exit $1", {}, {}, {}},
                      dir.path().string(), 3600, options);
  UpcallSource failing("f", UpcallCommands{"echo a; exit 3", {}, {}, {}}, dir.path().string(), 3600,
                       options);
  std::string out;
  ASSERT_EQ(source.Map("g", out), std::nullopt);
  ASSERT_EQ(source.Map("g", out), std::nullopt);  // kept: no second run, no second trace
  ASSERT_NE(failing.Map("g", out), std::nullopt);
  ::close(fd);
  std::string text;
  ASSERT_EQ(text::ReadFile(trace, text), std::nullopt);
  // As `nodeset -d --groupsconf F -f @g` writes them (its own lines, not the shell's).
  EXPECT_EQ(text,
            "DEBUG:ClusterShell.NodeUtils:EXEC 'echo \" x-g \"; exit $1'\n"
            "DEBUG:ClusterShell.NodeUtils:READ 'x-g'\n"
            "DEBUG:ClusterShell.NodeUtils:EXEC 'echo a; exit 3'\n"
            "DEBUG:ClusterShell.NodeUtils:READ 'a'\n"
            "DEBUG:ClusterShell.NodeUtils:ERROR 'echo a; exit 3' returned 3\n");
}

// The number of lines of a file the upcalls below append to.
std::size_t Runs(const std::string& path) {
  std::string text;
  if (text::ReadFile(path, text)) return 0;
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Upcall, CacheTimeHonouredPerQuery) {
  const TempDir dir;
  const std::string log = (dir.path() / "log").string();
  const UpcallCommands commands{"echo $GROUP >> " + log + "; echo n1", "echo all >> " + log,
                                "echo list >> " + log, "echo $NODE >> " + log};
  struct Case {
    double cacheTime;
    std::size_t runs;  // of the eight queries below: 4 when each answer is kept
  };
  // A negative time keeps nothing; NaN keeps all, as Python's comparisons with NaN go.
  const Case cases[] = {{3600, 4}, {std::nan(""), 4}, {-1, 8}, {0, 8}};
  for (const Case& c : cases) {
    std::filesystem::remove(log);
    UpcallSource source("s", commands, dir.path().string(), c.cacheTime, Quick());
    std::string out;
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(source.Map("g1", out), std::nullopt);
      ASSERT_EQ(source.Map("g2", out), std::nullopt);
      ASSERT_EQ(source.List(out), std::nullopt);
      ASSERT_EQ(source.Reverse("n1", out), std::nullopt);
    }
    EXPECT_EQ(Runs(log), c.runs) << c.cacheTime;
  }
}

// ---- Loading a configuration ----------------------------------------------------------------

using Files = std::vector<std::pair<std::string, std::string>>;

// One question to a loaded resolver and nodeset's answer to it: "nodes" (nodeset -f @SOURCE:GROUP,
// or @GROUP with source ""), "all" (nodeset -f @SOURCE:*), "list" (nodeset -s SOURCE -l, the
// names alone, separated by spaces), "groups" (nodeset -s SOURCE -l NODE, `group` the node).
struct Question {
  std::string kind;
  std::string source;
  std::string group;
  std::string answer;
};

std::string Ask(nodesets::GroupResolver& resolver, const Question& q) {
  nodesets::NodeSet nodes;
  std::optional<errors::Error> err;
  if (q.kind == "nodes") err = resolver.GroupNodes(q.source, q.group, nodes);
  if (q.kind == "all") err = resolver.AllNodes(q.source, nodes);
  if (q.kind == "list" || q.kind == "groups") {
    std::vector<std::string> names;
    err = q.kind == "list" ? resolver.GroupList(q.source, names)
                           : resolver.NodeGroups(q.source, q.group, names);
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
    if (!err) return joined;
  }
  if (err) return "error: " + std::string(err->text());
  return nodes.Fold();
}

Config InDir(const TempDir& dir) {
  Config config;
  config.groupsconf = (dir.path() / "groups.conf").string();
  config.upcalls = Quick();
  return config;
}

TEST(Load, ConfigurationsAsNodesetReadsThem) {
  struct Case {
    std::string name;
    Files files;
    std::vector<std::string> sources;  // nodeset --groupsources, the default first
    std::vector<Question> questions;
  };
  const Case cases[] = {
      {"sections, a,b naming two, DEFAULT, an interpolated default",
       {{"groups.conf",
         "[Main]\ndefault: %(x)s\nx = b\n[DEFAULT]\nmap: echo map-$GROUP-$SOURCE\n"
         "list: echo g1 g2\n[a,b]\nall: echo all-$SOURCE\n"}},
       {"b", "a"},
       {{"nodes", "", "g1", "map-g1-b"},
        {"nodes", "a", "g1", "map-g1-a"},
        {"list", "a", "", "g1 g2"},
        {"all", "b", "", "all-b"},
        {"all", "", "", "all-b"}}},
      {"confdir then autodir then groups.conf, each directory once, in name order",
       {{"groups.conf",
         "[Main]\nconfdir: $CFGDIR/conf.d '$CFGDIR/conf.d' $CFGDIR/missing\n"
         "autodir: $CFGDIR/auto.d\n[local]\nmap: echo local-$GROUP\n"},
        {"conf.d/b.conf", "[cb]\nmap: basename $CFGDIR\n"},
        {"conf.d/a.conf", "[ca]\nmap: echo ca\n[DEFAULT]\nlist: echo x y\n"},
        {"conf.d/.hidden.conf", "[hidden]\nmap: echo h\n"},
        {"conf.d/other.txt", "[other]\nmap: echo o\n"},
        {"auto.d/z.yaml", "zs:\n  g: n[1-2]\n"},
        {"auto.d/y.yaml", "ys:\n  all: x[1-3]\n  g: '@ys:h,y1'\n  h: y2\n"}},
       {"ca", "cb", "ys", "zs", "local"},
       {{"nodes", "cb", "x", "conf.d"},
        {"nodes", "ys", "g", "y[1-2]"},
        {"all", "ys", "", "x[1-3]"},
        {"nodes", "zs", "g", "n[1-2]"},
        {"nodes", "", "g", "ca"},
        {"list", "ca", "", "x y"},
        {"list", "cb", "", "error: the group source cannot answer this query"}}},
      {"YAML groups naming groups, all, a sequence",
       {{"groups.conf", "[Main]\nautodir: $CFGDIR/a\ndefault: r\n"},
        {"a/r.yaml",
         "r:\n  r1: n[1-4]\n  r2: [n5, n6]\n  r3: '@r1!n2'\n  all: '@r1,@r2'\n"
         "q:\n  q1: '@r:r2'\n"}},
       {"r", "q"},
       {{"nodes", "", "r3", "n[1,3-4]"},
        {"all", "", "", "n[1-6]"},
        {"all", "q", "", "n[5-6]"},
        {"nodes", "q", "q1", "n[5-6]"},
        {"list", "r", "", "all r1 r2 r3"},
        {"nodes", "r", "r2", "n[5-6]"}}},
      {"an upcall source backed by a file, run in $CFGDIR",
       {{"groups.conf",
         "[up]\nmap: sed -n 's/^$GROUP: //p' groups.txt\nlist: sed -n 's/:.*//p' "
         "$CFGDIR/groups.txt\nreverse: echo rev-$NODE\ncache_time: 10\n"},
        {"groups.txt", "g1: n1 n2\ng2: n[3-4]\n"}},
       {"up"},
       {{"nodes", "", "g1", "n[1-2]"},
        {"all", "", "", "n[1-4]"},
        {"list", "up", "", "g1 g2"},
        {"groups", "up", "n1", "rev-n1"}}},
      {"an empty default: the first source",
       {{"groups.conf", "[Main]\ndefault:\n[s1]\nmap: echo one\n[s2]\nmap: echo two\n"}},
       {"s1", "s2"},
       {{"nodes", "", "g", "one"}}},
      {"groupsdir stands for confdir",
       {{"groups.conf", "[Main]\ngroupsdir: $CFGDIR/g\nconfdir: $CFGDIR/c\n[s]\nmap: echo s\n"},
        {"g/x.conf", "[fromg]\nmap: echo g\n"},
        {"c/x.conf", "[fromc]\nmap: echo c\n"}},
       {"fromg", "s"},
       {}},
      {"no Main: DEFAULT's confdir is not read, its map is every section's",
       {{"groups.conf",
         "[DEFAULT]\nconfdir: $CFGDIR/c\nmap: echo d-$SOURCE\n[s]\n[t]\nmap: echo t\n"},
        {"c/x.conf", "[fromc]\nmap: echo c\n"}},
       {"s", "t"},
       {{"nodes", "s", "x", "d-s"}, {"nodes", "t", "x", "t"}}},
      {"YAML groups, all, a sequence, a name given twice",
       {{"groups.conf", "[Main]\nautodir: $CFGDIR/a\ndefault: q\n"},
        {"a/r.yaml",
         "r:\n  r1: n[1-4]\n  r2: [n5, n6]\n  all: 'n[1-9]'\n  r1: n[2-3]\nq:\n  q1: m1\n  q2: "
         "m[2-3]\n"}},
       {"q", "r"},
       {{"nodes", "", "q2", "m[2-3]"},
        {"all", "r", "", "n[1-9]"},
        {"all", "q", "", "m[1-3]"},
        {"list", "r", "", "all r1 r2"},
        {"nodes", "r", "r1", "n[2-3]"},
        {"nodes", "r", "r2", "n[5-6]"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    for (const auto& [name, text] : c.files) dir.Write(name, text);
    nodesets::GroupResolver resolver;
    ASSERT_EQ(LoadResolver(InDir(dir), resolver), std::nullopt);
    EXPECT_EQ(resolver.Sources(), c.sources);
    for (const Question& q : c.questions) {
      EXPECT_EQ(Ask(resolver, q), q.answer) << q.kind << " " << q.source << " " << q.group;
    }
  }
}

TEST(Load, NothingReadIsAnEmptyConfiguration) {
  const TempDir dir;
  nodesets::GroupResolver resolver;
  ASSERT_EQ(LoadResolver(InDir(dir), resolver), std::nullopt);  // groups.conf does not exist
  EXPECT_TRUE(resolver.Sources().empty());
  EXPECT_EQ(resolver.DefaultSource(), std::nullopt);
  nodesets::NodeSet nodes;
  const auto err = resolver.GroupNodes("", "g", nodes);
  ASSERT_NE(err, std::nullopt);
  EXPECT_EQ(err->cause(), &nodesets::ErrUnknownSource);
}

TEST(Load, SearchPlacesInClusterShellsOrder) {
  Environment environment;
  environment.home = "/home/u/";
  environment.prefix = "/usr";
  EXPECT_EQ(SearchPaths(environment),
            (std::vector<std::string>{
                "/etc/clustershell/groups.conf", "/home/u/.local/etc/clustershell/groups.conf",
                "/usr/etc/clustershell/groups.conf", "/home/u/.config/clustershell/groups.conf"}));
  environment.xdgConfigHome = "";  // set but empty: a relative path, as os.path.join makes it
  environment.clustershellCfgdir = "/cs";
  environment.home.reset();
  EXPECT_EQ(
      SearchPaths(environment),
      (std::vector<std::string>{
          "/etc/clustershell/groups.conf", "~/.local/etc/clustershell/groups.conf",
          "/usr/etc/clustershell/groups.conf", "clustershell/groups.conf", "/cs/groups.conf"}));
}

TEST(Load, LaterPlacesOverrideAndGiveCfgdir) {
  const TempDir dir;
  Config config;
  config.upcalls = Quick();
  Environment& environment = config.environment;
  environment.systemDir = (dir.path() / "etc").string();
  environment.home = (dir.path() / "home").string();
  environment.prefix = (dir.path() / "prefix").string();
  environment.xdgConfigHome = (dir.path() / "xdg").string();
  environment.clustershellCfgdir = (dir.path() / "cs").string();
  dir.Write("etc/groups.conf",
            "[Main]\ndefault: sys\nautodir: $CFGDIR/auto\n[sys]\nmap: echo sys\n");
  dir.Write("xdg/clustershell/groups.conf",
            "[Main]\ndefault: mine\n[mine]\nmap: basename $CFGDIR\n");
  dir.Write("xdg/clustershell/auto/a.yaml", "fromxdg:\n  g: n1\n");
  dir.Write("etc/auto/a.yaml", "frometc:\n  g: n1\n");
  nodesets::GroupResolver resolver;
  ASSERT_EQ(LoadResolver(config, resolver), std::nullopt);
  // The system file's autodir, read with $CFGDIR the directory of the last file read (the
  // missing $CLUSTERSHELL_CFGDIR/groups.conf is no file read), which is also every section's.
  EXPECT_EQ(resolver.Sources(), (std::vector<std::string>{"mine", "fromxdg", "sys"}));
  nodesets::NodeSet nodes;
  ASSERT_EQ(resolver.GroupNodes("mine", "g", nodes), std::nullopt);
  EXPECT_EQ(nodes.Fold(), "clustershell");
}

TEST(Load, BadConfigurationsFailWithTheirPlace) {
  struct Case {
    std::string name;
    Files files;
    std::string error;  // its start, $DIR standing for the directory
  };
  const Case cases[] = {
      {"malformed INI", {{"groups.conf", "[a]\nmap: x\nfoo\n"}}, "$DIR/groups.conf:3: "},
      {"malformed INI of a confdir",
       {{"groups.conf", "[Main]\nconfdir: $CFGDIR/c\n"}, {"c/x.conf", "map = a\n"}},
       "$DIR/c/x.conf:1: "},
      {"malformed YAML",
       {{"groups.conf", "[Main]\nautodir: $CFGDIR/a\n"}, {"a/x.yaml", "s:\n  g: [a\n"}},
       "$DIR/a/x.yaml:3:1: "},
      {"a YAML name that is not a string",
       {{"groups.conf", "[Main]\nautodir: $CFGDIR/a\n"}, {"a/x.yaml", "s:\n  1: a\n"}},
       "$DIR/a/x.yaml:2:3: s: group name 1 is not a string"},
      {"a YAML file that is a directory",
       {{"groups.conf", "[Main]\nautodir: $CFGDIR/a\n"}, {"a/x.yaml/f", ""}},
       "$DIR/a/x.yaml: is a directory"},
      {"a section without map",
       {{"groups.conf", "[a]\nmap: x\n[b]\nlist: x\n"}},
       "$DIR/groups.conf:3: section [b] has no map"},
      {"a cache_time that is no number",
       {{"groups.conf", "[a]\nmap: x\ncache_time: 1h\n"}},
       "$DIR/groups.conf:3: cache_time \"1h\" is not a number"},
      {"a default naming no source",
       {{"groups.conf", "[Main]\ndefault: zz\n[a]\nmap: echo x\n"}},
       "$DIR/groups.conf:2: default group source not found: \"zz\""},
      {"two sources of one name",
       {{"groups.conf", "[a,a]\nmap: echo x\n"}},
       "$DIR/groups.conf:1: group source \"a\" defined twice"},
      {"a YAML source and a section of one name",
       {{"groups.conf", "[Main]\nautodir: $CFGDIR/a\n[s]\nmap: x\n"}, {"a/x.yaml", "s: {}\n"}},
       "$DIR/groups.conf:3: group source \"s\" defined twice"},
      {"a confdir that is a file",
       {{"groups.conf", "[Main]\nconfdir: $CFGDIR/f\n"}, {"f", ""}},
       "$DIR/groups.conf:2: [Main] confdir $DIR/f is not a directory"},
      {"an unclosed quotation",
       {{"groups.conf", "[Main]\nautodir: '$CFGDIR\n"}},
       "$DIR/groups.conf:2: [Main] autodir: no closing quotation"},
      {"a bad interpolation",
       {{"groups.conf", "[Main]\ndefault: 5%\n"}},
       "$DIR/groups.conf:2: option 'default' in section 'Main': '%' must be followed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    for (const auto& [name, text] : c.files) dir.Write(name, text);
    nodesets::GroupResolver resolver;
    ASSERT_EQ(resolver.AddSource(std::make_unique<nodesets::GroupSource>("before")), std::nullopt);
    const auto err = LoadResolver(InDir(dir), resolver);
    ASSERT_NE(err, std::nullopt);
    std::string expected = c.error;
    expected.replace(expected.find("$DIR"), 4, dir.path().string());
    if (const auto again = expected.find("$DIR"); again != std::string::npos) {
      expected.replace(again, 4, dir.path().string());
    }
    EXPECT_TRUE(err->text().starts_with(expected)) << err->text();
    EXPECT_EQ(resolver.Sources(), std::vector<std::string>{"before"});  // left as it was
  }
}

// Callers tell failures apart by their cause: each located error names the one it came from.
TEST(Load, BadConfigurationsFailWithTheirCause) {
  struct Case {
    std::string name;
    Files files;
    const errors::Sentinel* cause;
  };
  const Case cases[] = {
      {"malformed INI", {{"groups.conf", "[a]\nmap: x\nfoo\n"}}, &ErrBadGroupsConf},
      {"a section without map",
       {{"groups.conf", "[a]\nmap: x\n[b]\nlist: x\n"}},
       &ErrBadGroupsConf},
      {"a default naming no source",
       {{"groups.conf", "[Main]\ndefault: zz\n[a]\nmap: x\n"}},
       &ErrBadGroupsConf},
      {"an unclosed quotation",
       {{"groups.conf", "[Main]\nautodir: '$CFGDIR\n"}},
       &ErrBadGroupsConf},
      {"two sources of one name",
       {{"groups.conf", "[a,a]\nmap: echo x\n"}},
       &nodesets::ErrSourceCollision},
      {"malformed YAML",
       {{"groups.conf", "[Main]\nautodir: $CFGDIR/a\n"}, {"a/x.yaml", "s:\n  g: [a\n"}},
       &ErrBadYamlGroups},
      {"YAML that is not UTF-8",
       {{"groups.conf", "[Main]\nautodir: $CFGDIR/a\n"}, {"a/x.yaml", "s:\n  g: \xff\n"}},
       &ErrBadYamlGroups},
      {"a YAML file that is a directory",
       {{"groups.conf", "[Main]\nautodir: $CFGDIR/a\n"}, {"a/x.yaml/f", ""}},
       &ErrBadGroupsConf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    for (const auto& [name, text] : c.files) dir.Write(name, text);
    nodesets::GroupResolver resolver;
    const auto err = LoadResolver(InDir(dir), resolver);
    ASSERT_NE(err, std::nullopt);
    EXPECT_EQ(err->cause(), c.cause) << err->text();
    EXPECT_TRUE(err->HasCause(*c.cause)) << err->text();
  }
}

// The place of a section's header, and the text messages name it by.
TEST(Ini, HeaderPlaceOfASection) {
  IniConfig config;
  ASSERT_EQ(config.Read("\n[s]\nmap = a\n", "dir/\x01.conf"), std::nullopt);
  EXPECT_EQ(config.Header("s"), (text::Place{"dir/\x01.conf", 2}));
  EXPECT_EQ(config.Where("s"), "dir/\\x01.conf:2");
  EXPECT_EQ(config.Header("none"), text::Place{});
  EXPECT_EQ(config.Where("none"), "");
}

TEST(Load, GroupNamingItselfIsFoundWhenRead) {
  const TempDir dir;
  dir.Write("groups.conf", "[Main]\nautodir: $CFGDIR/a\n");
  dir.Write("a/x.yaml", "s:\n  g: 'n1,@h'\n  h: '@g'\n  ok: n2\n");
  nodesets::GroupResolver resolver;
  ASSERT_EQ(LoadResolver(InDir(dir), resolver), std::nullopt);
  nodesets::NodeSet nodes;
  const auto err = resolver.GroupNodes("s", "g", nodes);
  ASSERT_NE(err, std::nullopt);
  EXPECT_EQ(err->cause(), &nodesets::ErrGroupCycle);
  ASSERT_EQ(resolver.GroupNodes("s", "ok", nodes), std::nullopt);
  EXPECT_EQ(nodes.Fold(), "n2");
}

TEST(Load, UnreadableYamlIsPassedOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const TempDir dir;
  dir.Write("groups.conf", "[Main]\nautodir: $CFGDIR/a\n");
  const std::string hidden = dir.Write("a/x.yaml", "s: {}\n");
  dir.Write("a/y.yaml", "t: {}\n");
  std::filesystem::permissions(hidden, std::filesystem::perms::none);
  nodesets::GroupResolver resolver;
  ASSERT_EQ(LoadResolver(InDir(dir), resolver), std::nullopt);
  EXPECT_EQ(resolver.Sources(), std::vector<std::string>{"t"});
}

}  // namespace
}  // namespace nodepart::groupconf
