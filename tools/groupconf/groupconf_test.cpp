// SPDX-License-Identifier: MIT
// The group configuration readers against what ClusterShell 1.9.1 and Python 3.11 give: each
// expected value below was read from `/usr/bin/python3` (configparser, shlex, string.Template,
// os.path) or from `nodeset --groupsconf FILE` on the same text.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "groupconf/groupconf.hpp"
#include "groupconf/ini.hpp"
#include "groupconf/upcall.hpp"
#include "groupconf/words.hpp"
#include "groupconf/yaml_groups.hpp"
#include "temp_dir.hpp"
#include "textfile/text_file.hpp"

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
      {"\"a \\\" b\"", {"a \" b"}},
      {"a\\ b", {"a b"}},
      {"''", {""}},
      {"\"a\\xb\"", {"a\\xb"}},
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
  // Only the names listed here are replaced. A reference to any other name, such as $GROUP below,
  // stays in the text as it was written.
  const std::vector<Substitution> values{{"CFGDIR", "/d"}, {"SOURCE", "s"}};
  // The text is scanned once, left to right, and what a step produces is not scanned again. In
  // $$$SOURCE the first two characters give a plain $ and then $SOURCE gives s, hence $s; in
  // $$CFGDIR the pair is used up, so the name after it stays. The longest name is taken: $CFGDIRx
  // asks for CFGDIRx, which has no value. Names are case-sensitive, and braces end one early, as
  // in ${CFGDIR}b.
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
  // Exactly two leading slashes are kept, while three collapse to one. A .. removes the part
  // before it, is dropped at the root, and is kept when nothing is left to remove: a/b/../../..
  // drops b, then a, and ends as a single .. component.
  const std::pair<std::string, std::string> normalized[] = {
      {"", "."},           {"/", "/"},
      {"//", "//"},        {"///", "/"},
      {"a/./b/", "a/b"},   {"/../a", "/a"},
      {"../a", "../a"},    {"a/../..", ".."},
      {"//a//b", "//a/b"}, {"a/b/../../..", ".."},
  };
  for (const auto& [path, expected] : normalized) EXPECT_EQ(NormalizePath(path), expected) << path;
  // An empty first part adds no slash, a slash already there is not doubled, and an absolute
  // second part replaces the first altogether.
  EXPECT_EQ(JoinPath("", "clustershell"), "clustershell");
  EXPECT_EQ(JoinPath("/x/", "y"), "/x/y");
  EXPECT_EQ(JoinPath("/x", "y"), "/x/y");
  EXPECT_EQ(JoinPath("/x", "/y"), "/y");
}

TEST(Words, StripPythonWhiteSpace) {
  // White space here is Python's Unicode notion, not C's isspace: the ideographic space U+3000,
  // the separator 0x1c and the next-line character U+0085 all go, from both ends.
  EXPECT_EQ(StripSpace(" \u3000a\x1c\u0085 "), "a");
  EXPECT_EQ(StripSpace("\u00a0b\u200b"), "b\u200b");  // U+200B is not white space to Python
  EXPECT_EQ(StripSpace("\xff "), "\xff");             // a stray byte is kept, never read past
  EXPECT_EQ(StripSpaceRight("  a  "), "  a");
}

// ---- groups.conf syntax --------------------------------------------------------------------

struct Lookup {
  std::string section;
  // Looked up without regard to case: the first case below stores ALL and finds it as All.
  std::string option;
  std::string value;
};

TEST(Ini, ReadsAsConfigParser) {
  struct Case {
    std::string text;
    std::vector<std::string> sections;
    std::vector<Lookup> lookups;
  };
  // A line indented deeper than its option continues the value, joined with a newline; one
  // indented equally starts a new option, as j does after k. Blank lines inside a value are kept
  // and those at its end dropped. A comment line leaves nothing behind, so v, blank, comment,
  // blank, w reads as v, two empty lines, w. The first = or : ends the key, and a section name
  // runs to the last ] of its line.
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
    // A fresh object for each case, because Read adds to what the object already holds.
    IniConfig config;
    ASSERT_EQ(config.Read(c.text, "F"), std::nullopt) << c.text;
    // DEFAULT is not listed among the sections, even when it is the only one in the text, yet its
    // options can still be looked up under its own name.
    EXPECT_EQ(config.Sections(), c.sections) << c.text;
    for (const Lookup& lookup : c.lookups) {
      // Raw gives the value before any interpolation. An option the section lacks is looked for in
      // DEFAULT, as the case with map = d shows; a null pointer means that neither has it.
      const IniValue* value = config.Raw(lookup.section, lookup.option);
      ASSERT_NE(value, nullptr) << c.text << " " << lookup.option;
      EXPECT_EQ(value->text, lookup.value) << c.text << " " << lookup.option;
    }
  }
}

TEST(Ini, LaterFilesMergeAndOverride) {
  // One object reads both texts. Duplicates are errors within one Read, whereas a second Read
  // overrides option by option.
  IniConfig config;
  ASSERT_EQ(config.Read("[s]\nmap = a\nlist = l\n", "one"), std::nullopt);
  // Named again in another file, a section is no duplicate and a key no duplicate either.
  ASSERT_EQ(config.Read("[t]\nmap = t\n[s]\nmap = b\n", "two"), std::nullopt);
  // Sections keep the order of their first appearance: s comes from the first text, so it stays
  // ahead of t although the second text names t first.
  EXPECT_EQ(config.Sections(), (std::vector<std::string>{"s", "t"}));
  ASSERT_NE(config.Raw("s", "map"), nullptr);
  EXPECT_EQ(config.Raw("s", "map")->text, "b");
  // Every value remembers the file it came from, so that an error about a merged option can name
  // the right one. The option that was not overridden, list, keeps its earlier value.
  EXPECT_EQ(config.Raw("s", "map")->file, "two");
  EXPECT_EQ(config.Raw("s", "list")->text, "l");
  EXPECT_EQ(config.Raw("u", "map"), nullptr);
  EXPECT_EQ(config.Where("t"), "two:1");
}

TEST(Ini, MalformedTextNamesItsLine) {
  // Option names are lower-cased before they are compared, so K=2 collides with k=1 and the
  // message says k. DEFAULT may be opened twice in one text, unlike other sections, but an option
  // may not be repeated in it. An expected text ending after the line number leaves the wording of
  // that message open.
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
  // References are followed recursively and may reach into DEFAULT in any case: y is %(x)s/y, x is
  // %(BASE)s/x and base is /etc, which makes /etc/x and then /etc/x/y. A doubled %% yields one %.
  const std::pair<std::string, std::string> good[] = {
      {"x", "/etc/x"}, {"y", "/etc/x/y"}, {"pct", "100%"}, {"none", "plain"}};
  for (const auto& [option, expected] : good) {
    std::string out;
    ASSERT_EQ(config.Interpolated("Main", option, out), std::nullopt) << option;
    EXPECT_EQ(out, expected) << option;
  }
  // loop and loop2 refer to each other, so only the limit on nesting ends the expansion. The
  // message names the option that was asked for and its line, not the one where the limit was
  // reached.
  const std::pair<std::string, std::string> bad[] = {
      {"loop", "F:8: option 'loop' in section 'Main': references nested deeper than 10"},
      {"lone", "F:10: option 'lone' in section 'Main': '%' must be followed by '%' or '('"},
      {"open", "F:11: option 'open' in section 'Main': bad interpolation variable reference"},
      {"missing", "F:12: option 'missing' in section 'Main': the interpolation key 'nothere'"},
  };
  for (const auto& [option, expected] : bad) {
    // A failed interpolation must not leave a half-expanded value in the output.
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
      {"s:\n  g: a\n---\nx: {}\n", "F:4:1: a second document"},
      {"s: a\n", "F:1:4: group source s is not a mapping of groups"},
      {"s:\n", "F:2:1: group source s is not a mapping of groups"},
      {"s:\n  1: a\n", "F:2:3: s: group name 1 is not a string (add quotes?)"},
      {"s:\n  on: a\n", "F:2:3: s: group name on is not a string"},
      {"s:\n  2024-01-02: a\n", "F:2:3: s: group name 2024-01-02 is not a string"},
      {"s:\n  0x1F: a\n", "F:2:3: s: group name 0x1F is not a string"},
      {"s:\n  1.5e+3: a\n", "F:2:3: s: group name 1.5e+3 is not a string"},
      {"s:\n  ~: a\n", "F:2:3: s: group name null is not a string"},
      {"2: {}\n", "F:1:1: group source 2 is not a string"},
      {"s:\n  g: {a: b}\n", "F:2:6: group g is not a node set"},
      {"s:\n  g: [[a]]\n", "F:2:7: an item of group g is not a node set"},
      {"s:\n  g: !custom a\n", "F:2:6: no constructor for the tag !custom"},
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

// ---- Upcalls -------------------------------------------------------------------------------

UpcallOptions Quick() {
  UpcallOptions options;
  // Long enough for the short commands below, and short enough that a hanging one fails its test
  // soon. Tests of the timeout itself lower it to 300 ms.
  options.timeout = std::chrono::milliseconds(2'000);
  // With -1 here the command's standard error is still collected in UpcallRun::err, which the test
  // of RunUpcall below relies on.
  options.stderrFd = -1;
  return options;
}

TEST(Upcall, SafeNames) {
  // The empty name is accepted, and so are the punctuation marks that occur in host and group
  // names: - _ . : + % / = and the comma.
  for (const std::string name : {"", "n1", "rack-1_a.b", "a:b", "x+y%z/w=v,u"}) {
    EXPECT_TRUE(IsSafeName(name)) << name;
  }
  // Refused are the characters a shell gives a meaning to, white space including the newline, and
  // letters beyond ASCII such as é.
  for (const std::string name : {"a;b", "$(id)", "`id`", "a b", "a|b", "a&b", "a>b", "*", "a?",
                                 "[a]", "~", "#a", "a'b", "a\"b", "a\\b", "a\nb", "é", "{a,b}"}) {
    EXPECT_FALSE(IsSafeName(name)) << name;
  }
}

TEST(Upcall, RunsThroughTheShellInItsDirectory) {
  const TempDir dir;
  UpcallRun run;
  // A non-zero exit status is no error at this level: RunUpcall returns one only when the command
  // could not be run to its end, and otherwise reports status and output. UpcallSource is what
  // turns a status such as 3 into a failure.
  ASSERT_EQ(RunUpcall("pwd; echo oops >&2; exit 3", dir.path().string(), Quick(), run),
            std::nullopt);
  EXPECT_EQ(run.status, 3);
  EXPECT_FALSE(run.signaled);
  // The shell may print its directory with symbolic links resolved, so the expected path is made
  // canonical before it is compared.
  EXPECT_EQ(run.out, std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(run.err, "oops\n");
  // Standard input is no terminal and no pipe of ours: /dev/null, read empty at once.
  ASSERT_EQ(RunUpcall("cat; echo end", dir.path().string(), Quick(), run), std::nullopt);
  EXPECT_EQ(run.out, "end\n");
  // RunUpcall substitutes nothing, so $$ reaches the shell as it stands and is the shell's own
  // process id. For a command killed by a signal, status holds the signal's number.
  ASSERT_EQ(RunUpcall("kill -TERM $$", dir.path().string(), Quick(), run), std::nullopt);
  EXPECT_TRUE(run.signaled);
  EXPECT_EQ(run.status, SIGTERM);
  // A directory that does not exist: not run at all.
  EXPECT_NE(RunUpcall("true", (dir.path() / "none").string(), Quick(), run), std::nullopt);
  // An empty directory is refused too, instead of being taken as the current one.
  EXPECT_NE(RunUpcall("true", "", Quick(), run), std::nullopt);
}

TEST(Upcall, HangingCommandIsKilledWithItsGroup) {
  const TempDir dir;
  UpcallOptions options = Quick();
  // Far below the 30 seconds the command would sleep, so that ending early can only come from the
  // timeout.
  options.timeout = std::chrono::milliseconds(300);
  const std::string pidFile = (dir.path() / "pid").string();
  // A grandchild that keeps the pipes open, and a shell that waits for it.
  const std::string command = "sleep 30 & echo $! > " + pidFile + "; wait";
  UpcallRun run;
  const auto started = std::chrono::steady_clock::now();
  const auto err = RunUpcall(command, dir.path().string(), options, run);
  ASSERT_NE(err, std::nullopt);
  EXPECT_NE(err->text().find("did not end within 300 ms"), std::string_view::npos) << err->text();
  // The bound is generous for a slow machine, yet still below the 30 seconds that waiting for the
  // grandchild to close the pipes would take.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // The shell is reaped (no child of ours is left) and the grandchild is gone too.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  std::string text;
  ASSERT_EQ(textfile::ReadTextFile(pidFile, text), std::nullopt);
  // Killed, it is gone or a zombie that init has not reaped yet.
  const std::string stat = "/proc/" + std::to_string(std::stoi(text)) + "/stat";
  std::string state;
  // Up to 100 tries 10 ms apart, about one second, because the killed process may disappear a
  // moment after RunUpcall has returned.
  for (int i = 0; i < 100; ++i) {
    state.clear();
    // A stat file that cannot be read means that the process is gone. The text was cleared at the
    // start of the round, so it is then empty and the final check passes.
    if (textfile::ReadTextFile(stat, state)) break;
    // In /proc's stat line the state letter follows the command name in parentheses, as in
    // "(sleep) Z".
    if (state.find(") Z ") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(state.empty() || state.find(") Z ") != std::string::npos) << state;
  // A shell that closes its output and sleeps on: the same timeout.
  EXPECT_NE(RunUpcall("exec >&- 2>&-; sleep 30", dir.path().string(), options, run), std::nullopt);
}

TEST(Upcall, SourceSubstitutesAndParsesLikeClusterShell) {
  const TempDir dir;
  UpcallCommands commands{"printf ' $GROUP-$SOURCE\\r\\n${CFGDIR}x \\n\\n'", "echo all $GROUP",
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
       "group source \"s\": map upcall \"echo g; exit 4\" exited with status 4"},
      {"kill -KILL $$$$",
       "group source \"s\": map upcall \"kill -KILL $$\" was killed by signal 9"},
      {"sleep 20", "group source \"s\": map upcall \"sleep 20\" did not end within 300 ms"},
      {"printf '\\377'",
       "group source \"s\": map upcall \"printf '\\377'\" wrote output that is not"},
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

// The number of lines of a file the upcalls below append to.
std::size_t Runs(const std::string& path) {
  std::string text;
  // A log that does not exist yet counts as no runs.
  if (textfile::ReadTextFile(path, text)) return 0;
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Upcall, CacheTimeHonouredPerQuery) {
  const TempDir dir;
  const std::string log = (dir.path() / "log").string();
  // Every command appends one line to the log, so lines count runs. list and reverse print nothing
  // to standard output, and their empty answers have to be kept like the others for the count to
  // stay at 4.
  const UpcallCommands commands{"echo $GROUP >> " + log + "; echo n1", "echo all >> " + log,
                                "echo list >> " + log, "echo $NODE >> " + log};
  struct Case {
    double cacheTime;
    // One round asks four different things: map of g1, map of g2, list and reverse of n1. Two
    // rounds make eight queries.
    std::size_t runs;  // of the eight queries below: 4 when each answer is kept
  };
  // A negative time keeps nothing; NaN keeps all, as Python's comparisons with NaN go.
  const Case cases[] = {{3600, 4}, {std::nan(""), 4}, {-1, 8}, {0, 8}};
  for (const Case& c : cases) {
    // The log is removed and the source built anew for each case, since otherwise lines and kept
    // answers of one case would count in the next.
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

}  // namespace
}  // namespace nodepart::groupconf
