// SPDX-License-Identifier: MIT
// The upcall answers kept across runs (upcall_cache.hpp), each rule seen through an UpcallSource
// as a later run of nodeset meets it: a new source over the same directory stands for a new
// process. Each upcall appends a line to a log, so that a test counts its runs.
//
// mapall is read as ClusterShell 1.10's UpcallGroupSource reads it (lib/ClusterShell/NodeUtils.py,
// _populate_from_mapall, and groups.conf(5) of 1.10: "one group: nodes line per group").
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nodepart/groupconf/detail/cache_entry.hpp>
#include <nodepart/groupconf/upcall.hpp>
#include <nodepart/groupconf/upcall_cache.hpp>
#include <nodepart/nodesets/group_resolver.hpp>
#include <nodepart/text/files.hpp>

#include "temp_dir.hpp"

namespace nodepart::groupconf {
namespace {

namespace fs = std::filesystem;
using nodepart::testing::TempDir;

// ---- The entry format ----------------------------------------------------------------------

TEST(CacheEntry, ReadBackWholeAndNothingElse) {
  const detail::CacheEntry entry{1'700'000'000'123'456'789, "k\n2:ab\n", "n[1-4]\nx"};
  const std::string bytes = detail::EncodeEntry(entry);
  const auto back = detail::DecodeEntry(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->created, entry.created);
  EXPECT_EQ(back->key, entry.key);
  EXPECT_EQ(back->answer, entry.answer);
  EXPECT_LE(bytes.size(), detail::MaxEntryBytes(entry.key.size(), entry.answer.size()));

  std::string otherVersion = bytes;
  otherVersion.replace(0, detail::kCacheEntryVersion.size(), "nodepart upcall cache 2\n");
  std::string longerAnswer = bytes;
  longerAnswer.replace(longerAnswer.find("answer 8"), 8, "answer 9");
  std::string signedTime = bytes;
  signedTime.replace(signedTime.find("created ") + 8, 1, "-");
  const std::string refused[] = {
      "",           bytes.substr(0, bytes.size() - 1),  // cut short
      bytes + "x",                                      // a byte more
      otherVersion, longerAnswer,
      signedTime,   "nodepart upcall cache 1\ncreated 1\nkey 99999999999999999999999\n",
  };
  for (const std::string& text : refused) {
    EXPECT_EQ(detail::DecodeEntry(text), std::nullopt) << text;
  }
}

TEST(CacheDirectory, AsTheBaseDirectoryRulesSay) {
  struct Case {
    std::optional<std::string> xdg, home, expected;
  };
  const Case cases[] = {
      {"/x/cache", "/home/u", "/x/cache/nodepart"},
      {"/x/cache/", "/home/u", "/x/cache/nodepart"},
      {"relative", "/home/u", "/home/u/.cache/nodepart"},  // not absolute: ignored
      {"", "/home/u", "/home/u/.cache/nodepart"},
      {std::nullopt, "/home/u", "/home/u/.cache/nodepart"},
      {std::nullopt, "relative", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CacheDirectory(c.xdg, c.home), c.expected) << c.xdg.value_or("-");
  }
}

// ---- Through a source ----------------------------------------------------------------------

UpcallOptions Quick() {
  UpcallOptions options;
  options.timeout = std::chrono::milliseconds(5'000);
  options.stderrFd = -1;
  options.maxOutput = std::size_t{1} << 16;
  return options;
}

std::size_t LineCount(const std::string& path) {
  std::string text;
  if (text::ReadFile(path, text)) return 0;
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The files of `dir` whose names end with `suffix`.
std::vector<fs::path> FilesOf(const fs::path& dir, std::string_view suffix) {
  std::vector<fs::path> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    if (entry.path().string().ends_with(suffix)) found.push_back(entry.path());
  }
  return found;
}

struct CacheSetup {
  TempDir dir;
  std::string cache = (dir.path() / "cache").string();
  std::string log = (dir.path() / "log").string();

  // A map that logs its run and answers "n[1-GROUP]".
  [[nodiscard]] std::string Map() const { return "echo $GROUP >> " + log + "; echo n[1-$GROUP]"; }

  [[nodiscard]] UpcallSource Source(const std::string& map, double cacheTime = 3600,
                                    const std::string& configuration = "conf",
                                    const std::string& name = "s",
                                    UpcallOptions options = Quick()) const {
    return UpcallSource(name, UpcallCommands{map, {}, {}, {}}, dir.path().string(), cacheTime,
                        options,
                        PersistentCache{UpcallCache(cache, options.maxOutput), configuration});
  }

  // The one entry the cache holds.
  [[nodiscard]] fs::path Entry() const {
    const auto entries = FilesOf(cache, ".entry");
    EXPECT_EQ(entries.size(), 1U);
    return entries.empty() ? fs::path() : entries.front();
  }
};

std::string MapOf(UpcallSource&& source, std::string_view group) {
  std::string out = "failed";
  EXPECT_EQ(source.Map(group, out), std::nullopt);
  return out;
}

TEST(UpcallCache, AnAnswerIsKeptForLaterRunsWithinCacheTime) {
  const CacheSetup setup;
  EXPECT_EQ(MapOf(setup.Source(setup.Map()), "4"), "n[1-4]");
  EXPECT_EQ(LineCount(setup.log), 1U);
  EXPECT_EQ(MapOf(setup.Source(setup.Map()), "4"), "n[1-4]");
  EXPECT_EQ(MapOf(setup.Source(setup.Map()), "4"), "n[1-4]");
  EXPECT_EQ(LineCount(setup.log), 1U);
  // The directory and the entry are the user's alone.
  struct stat info {};
  ASSERT_EQ(::stat(setup.cache.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
  ASSERT_EQ(::stat(setup.Entry().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  EXPECT_TRUE(FilesOf(setup.cache, ".tmp").empty());
}

TEST(UpcallCache, AnAnswerOlderThanCacheTimeIsMadeAgain) {
  const CacheSetup setup;
  EXPECT_EQ(MapOf(setup.Source(setup.Map(), 20), "2"), "n[1-2]");
  // Made ten seconds ago.
  std::string bytes;
  ASSERT_EQ(text::ReadFile(setup.Entry().string(), bytes), std::nullopt);
  auto entry = detail::DecodeEntry(bytes);
  ASSERT_TRUE(entry.has_value());
  entry->created -= 10'000'000'000;
  setup.dir.Write(fs::relative(setup.Entry(), setup.dir.path()).string(),
                  detail::EncodeEntry(*entry));
  EXPECT_EQ(MapOf(setup.Source(setup.Map(), 20), "2"), "n[1-2]");
  EXPECT_EQ(LineCount(setup.log), 1U);  // 10 s old, kept 20 s
  EXPECT_EQ(MapOf(setup.Source(setup.Map(), 5), "2"), "n[1-2]");
  EXPECT_EQ(LineCount(setup.log), 2U);  // 10 s old, kept 5 s: made again
  EXPECT_EQ(MapOf(setup.Source(setup.Map(), 5), "2"), "n[1-2]");
  EXPECT_EQ(LineCount(setup.log), 2U);  // and the new one kept
  // A cache_time that keeps nothing keeps nothing across runs either.
  const CacheSetup none;
  EXPECT_EQ(MapOf(none.Source(none.Map(), 0), "2"), "n[1-2]");
  EXPECT_EQ(MapOf(none.Source(none.Map(), 0), "2"), "n[1-2]");
  EXPECT_EQ(LineCount(none.log), 2U);
}

// Each part of the key: another source, query argument, command line or configuration never
// reads the answer made for the first.
TEST(UpcallCache, AnotherKeyNeverReadsTheAnswer) {
  struct Case {
    const char* what;
    std::string map, group, configuration, name;
    std::size_t runs;  // of the log, after the first run and this one
  };
  const CacheSetup setup;
  const std::string same = setup.Map();
  const std::vector<Case> cases{
      {"the same query", same, "3", "conf", "s", 1},
      {"another group", same, "4", "conf", "s", 2},
      {"another command", same + " ", "3", "conf", "s", 2},
      {"another configuration", same, "3", "conf2", "s", 2},
      {"another source", same, "3", "conf", "t", 2},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    fs::remove_all(setup.cache, ignored);
    fs::remove(setup.log, ignored);
    EXPECT_EQ(MapOf(setup.Source(same, 3600, "conf", "s"), "3"), "n[1-3]") << c.what;
    EXPECT_EQ(MapOf(setup.Source(c.map, 3600, c.configuration, c.name), c.group),
              "n[1-" + c.group + "]")
        << c.what;
    EXPECT_EQ(LineCount(setup.log), c.runs) << c.what;
  }
}

// An entry that is not to be trusted is not read: the upcall runs and the entry is made anew.
TEST(UpcallCache, AnUntrustedEntryIsMadeAgain) {
  struct Case {
    const char* what;
    void (*spoil)(const fs::path& entry);
  };
  const Case cases[] = {
      {"corrupt", [](const fs::path& entry) { fs::resize_file(entry, fs::file_size(entry) - 1); }},
      {"another format version",
       [](const fs::path& entry) {
         std::string bytes;
         ASSERT_EQ(text::ReadFile(entry.string(), bytes), std::nullopt);
         bytes[detail::kCacheEntryVersion.size() - 2] = '9';
         std::ofstream(entry, std::ios::binary | std::ios::trunc) << bytes;
       }},
      {"too large",
       [](const fs::path& entry) {
         // Past the bound of an answer of maxOutput bytes, whatever it holds.
         std::ofstream(entry, std::ios::binary | std::ios::app) << std::string(1 << 17, 'x');
       }},
      {"a symbolic link",
       [](const fs::path& entry) {
         const fs::path copy = entry.parent_path().parent_path() / "copy";
         fs::copy_file(entry, copy);
         fs::remove(entry);
         fs::create_symlink(copy, entry);
       }},
      {"writable by others", [](const fs::path& entry) { ::chmod(entry.c_str(), 0666); }},
      {"a directory",
       [](const fs::path& entry) {
         fs::remove(entry);
         fs::create_directory(entry);
       }},
  };
  for (const Case& c : cases) {
    const CacheSetup setup;
    EXPECT_EQ(MapOf(setup.Source(setup.Map()), "5"), "n[1-5]") << c.what;
    c.spoil(setup.Entry());
    EXPECT_EQ(MapOf(setup.Source(setup.Map()), "5"), "n[1-5]") << c.what;
    EXPECT_EQ(LineCount(setup.log), 2U) << c.what;
    if (c.spoil == cases[5].spoil) continue;  // a directory in its place is not replaced
    EXPECT_EQ(MapOf(setup.Source(setup.Map()), "5"), "n[1-5]") << c.what;
    EXPECT_EQ(LineCount(setup.log), 2U) << c.what << ": made anew, then read";
    EXPECT_FALSE(fs::is_symlink(setup.Entry())) << c.what;
  }
}

// Another's entry, or a directory another may read or write, is never used; a failure of the
// cache never fails the query.
TEST(UpcallCache, AnUntrustedDirectoryIsNotUsed) {
  struct Case {
    const char* what;
    void (*spoil)(const std::string& cache);
  };
  const Case cases[] = {
      {"a directory others may read",
       [](const std::string& cache) { ::chmod(cache.c_str(), 0755); }},
      {"a directory others may write",
       [](const std::string& cache) { ::chmod(cache.c_str(), 0733); }},
      {"a symbolic link to the user's own",
       [](const std::string& cache) {
         fs::rename(cache, cache + "-real");
         fs::create_symlink(cache + "-real", cache);
       }},
      {"a file in its place",
       [](const std::string& cache) {
         fs::remove_all(cache);
         std::ofstream(cache) << "x";
       }},
  };
  for (const Case& c : cases) {
    const CacheSetup setup;
    EXPECT_EQ(MapOf(setup.Source(setup.Map()), "6"), "n[1-6]") << c.what;
    c.spoil(setup.cache);
    EXPECT_EQ(MapOf(setup.Source(setup.Map()), "6"), "n[1-6]") << c.what;
    EXPECT_EQ(MapOf(setup.Source(setup.Map()), "6"), "n[1-6]") << c.what;
    EXPECT_EQ(LineCount(setup.log), 3U) << c.what;
  }
}

TEST(UpcallCache, AnotherUsersEntryIsNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  const CacheSetup setup;
  EXPECT_EQ(MapOf(setup.Source(setup.Map()), "7"), "n[1-7]");
  ASSERT_EQ(::chown(setup.Entry().c_str(), 65534, 65534), 0);
  EXPECT_EQ(MapOf(setup.Source(setup.Map()), "7"), "n[1-7]");
  EXPECT_EQ(LineCount(setup.log), 2U);
  ASSERT_EQ(::chown(setup.cache.c_str(), 65534, 65534), 0);
  EXPECT_EQ(MapOf(setup.Source(setup.Map()), "7"), "n[1-7]");
  EXPECT_EQ(LineCount(setup.log), 3U);
}

TEST(UpcallCache, AFailureIsNeverKept) {
  const CacheSetup setup;
  const std::string map = "echo $GROUP >> " + setup.log + "; echo n1; exit 3";
  for (int run = 0; run < 2; ++run) {
    std::string out = "left";
    const auto err = setup.Source(map).Map("1", out);
    ASSERT_NE(err, std::nullopt);
    EXPECT_EQ(err->cause(), &ErrUpcallFailed);
    EXPECT_EQ(out, "left");
  }
  EXPECT_EQ(LineCount(setup.log), 2U);
  EXPECT_TRUE(FilesOf(setup.cache, ".entry").empty());
}

// Runs asking the same question at once: one runs the upcall, the others wait for its answer.
TEST(UpcallCache, ConcurrentRunsMakeTheAnswerOnce) {
  const CacheSetup setup;
  const std::string map = "echo run >> " + setup.log + "; sleep 0.3; echo n[1-$GROUP]";
  constexpr int kRuns = 6;
  std::vector<std::string> answers(kRuns);
  std::vector<std::thread> runs;
  runs.reserve(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      UpcallSource source = setup.Source(map);
      std::string out;
      if (!source.Map("8", out)) answers[i] = out;
    });
  }
  for (std::thread& run : runs) run.join();
  EXPECT_EQ(LineCount(setup.log), 1U);
  for (const std::string& answer : answers) EXPECT_EQ(answer, "n[1-8]");
}

// -d says where an answer came from, in the words of its other lines.
TEST(UpcallCache, DebugTellsAnAnswerFromTheCache) {
  const CacheSetup setup;
  const std::string trace = (setup.dir.path() / "trace").string();
  UpcallOptions options = Quick();
  options.debugFd = ::open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(options.debugFd, 0);
  EXPECT_EQ(MapOf(setup.Source("echo n1", 3600, "conf", "s", options), "g"), "n1");
  EXPECT_EQ(MapOf(setup.Source("echo n1", 3600, "conf", "s", options), "g"), "n1");
  ::close(options.debugFd);
  std::string text;
  ASSERT_EQ(text::ReadFile(trace, text), std::nullopt);
  EXPECT_EQ(text,
            "DEBUG:ClusterShell.NodeUtils:EXEC 'echo n1'\n"
            "DEBUG:ClusterShell.NodeUtils:READ 'n1'\n"
            "DEBUG:ClusterShell.NodeUtils:CACHED 'echo n1' from " +
                setup.cache +
                "\n"
                "DEBUG:ClusterShell.NodeUtils:READ 'n1'\n");
}

// ---- mapall --------------------------------------------------------------------------------

struct Mapall {
  TempDir dir;
  std::string log = (dir.path() / "log").string();

  // A source whose mapall prints `lines` (printf's format) and logs "mapall"; map and list log
  // their runs too.
  [[nodiscard]] UpcallSource Source(const std::string& lines, bool map, bool list,
                                    double cacheTime = 3600) const {
    UpcallCommands commands{map ? "echo map-$GROUP >> " + log + "; echo m[1-2]" : "", {}, {}, {}};
    if (list) commands.list = "echo list >> " + log + "; echo l1 l2";
    commands.mapall = "echo mapall >> " + log + "; printf '" + lines + "'";
    UpcallOptions options = Quick();
    return UpcallSource("s", commands, dir.path().string(), cacheTime, options);
  }
  [[nodiscard]] std::string Log() const {
    std::string text;
    static_cast<void>(text::ReadFile(log, text));
    return text;
  }
};

TEST(UpcallMapall, OneCallAnswersMapAndList) {
  struct Case {
    const char* what;
    std::string lines;
    bool map, list;
    std::vector<std::pair<std::string, std::string>> groups;  // asked in turn, and the answers
    std::string listAnswer;
    std::string log;
  };
  const std::vector<Case> cases{
      {"mapall alone",
       R"(a: n[1-2]\n b:n3 \n\nc:\n)",
       false,
       false,
       {{"a", "n[1-2]"}, {"b", "n3"}, {"c", ""}, {"none", ""}},
       "a b c",
       "mapall\n"},
      {"a group named twice: both lines",
       R"(a: n1\nb: x\na: n2\na:\n)",
       false,
       false,
       {{"a", "n1,n2"}},
       "a b",
       "mapall\n"},
      {"map for the groups mapall does not name",
       "a: n1\\n",
       true,
       false,
       {{"a", "n1"}, {"z", "m[1-2]"}, {"z", "m[1-2]"}},
       "a",
       "mapall\nmap-z\n"},
      {"mapall over list", "a: n1\\nb: n2\\n", false, true, {}, "a b", "mapall\n"},
      {"the first colon ends the name",
       "a: x:1 y\\n",
       false,
       false,
       {{"a", "x:1 y"}},
       "a",
       "mapall\n"},
  };
  for (const Case& c : cases) {
    const Mapall setup;
    UpcallSource source = setup.Source(c.lines, c.map, c.list);
    for (const auto& [group, nodes] : c.groups) {
      std::string out = "left";
      ASSERT_EQ(source.Map(group, out), std::nullopt) << c.what;
      EXPECT_EQ(out, nodes) << c.what << ": " << group;
    }
    std::string out;
    ASSERT_EQ(source.List(out), std::nullopt) << c.what;
    EXPECT_EQ(out, c.listAnswer) << c.what;
    EXPECT_EQ(setup.Log(), c.log) << c.what;
  }
}

TEST(UpcallMapall, AMalformedLineFailsTheCallAndNothingIsKept) {
  for (const std::string lines : {"a: n1\\nno colon\\n", ": n1\\n", "two words: n1\\n"}) {
    const Mapall setup;
    UpcallSource source = setup.Source(lines, true, true);
    for (int ask = 0; ask < 2; ++ask) {
      std::string out = "left";
      const auto err = source.Map("a", out);
      ASSERT_NE(err, std::nullopt) << lines;
      EXPECT_EQ(err->cause(), &ErrUpcallFailed);
      EXPECT_NE(err->text().find("mapall upcall"), std::string_view::npos) << err->text();
      EXPECT_NE(err->text().find("invalid line"), std::string_view::npos) << err->text();
      EXPECT_EQ(out, "left");
    }
    // Asked again each time, and map never asked in its place.
    EXPECT_EQ(setup.Log(), "mapall\nmapall\n") << lines;
  }
}

TEST(UpcallMapall, WithoutCachingMapAnswersEachGroup) {
  const Mapall setup;
  UpcallSource source = setup.Source("a: n1\\n", true, false, 0);
  std::string out;
  ASSERT_EQ(source.Map("a", out), std::nullopt);
  EXPECT_EQ(out, "m[1-2]");
  EXPECT_EQ(setup.Log(), "mapall\nmap-a\n");
}

// mapall's one answer is kept across runs like any other.
TEST(UpcallMapall, KeptAcrossRuns) {
  const CacheSetup setup;
  const auto source = [&] {
    UpcallCommands commands{"", {}, {}, {}};
    commands.mapall = "echo mapall >> " + setup.log + "; echo a: n1; echo b: n2";
    return UpcallSource("s", commands, setup.dir.path().string(), 3600, Quick(),
                        PersistentCache{UpcallCache(setup.cache, 1 << 16), "conf"});
  };
  for (int run = 0; run < 3; ++run) {
    UpcallSource s = source();
    std::string out;
    ASSERT_EQ(s.Map("b", out), std::nullopt);
    EXPECT_EQ(out, "n2");
    ASSERT_EQ(s.List(out), std::nullopt);
    EXPECT_EQ(out, "a b");
  }
  EXPECT_EQ(LineCount(setup.log), 1U);
}

}  // namespace
}  // namespace nodepart::groupconf
