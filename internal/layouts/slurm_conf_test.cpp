// SPDX-License-Identifier: MIT
#include "slurm_conf.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config_reader_cases.hpp"
#include "temp_dir.hpp"

namespace nodepart::layouts {
namespace {

using testing::ReadCase;
using testing::Relative;

// The entries as one line: "ID@FILE:LINE=[NAME,...]" (or "=null"), separated by spaces.
std::string Show(const std::vector<PartitionEntry>& entries) {
  std::string shown;
  for (const PartitionEntry& entry : entries) {
    // The separator goes in front of each entry except the first, so no trailing space has to be
    // allowed for in the expected strings.
    if (!shown.empty()) shown += ' ';
    // The file appears with the full path it was read under, so callers pass the result through
    // Relative or put the directory in their expected text. The line is the one where the
    // declaration begins.
    shown += entry.id + "@" + entry.where.file + ":" + std::to_string(entry.where.line) + "=";
    // An entry without a node list is shown apart from one holding an empty list, which would read
    // "[]". Cases such as `Nodes=,` expect "null", so they check that the optional is unset and
    // not merely that no names came out.
    if (!entry.nodes) {
      shown += "null";
      continue;
    }
    shown += '[';
    for (std::size_t i = 0; i < entry.nodes->size(); ++i) {
      shown += (i > 0 ? "," : "") + (*entry.nodes)[i];
    }
    shown += ']';
  }
  return shown;
}

// slurm.conf's reader: it appends to the entries there were.
struct SlurmConfReader {
  using Output = std::vector<PartitionEntry>;
  static constexpr const char* kFile = "slurm.conf";

  static Output Earlier() { return {PartitionEntry{"earlier", std::nullopt, Where{"x", 1}}}; }
  static constexpr auto kRead = &ReadSlurmConf;
  static constexpr auto kReadText = &ReadSlurmConfText;

  static void KeepWhatWasRead(Output& out, const std::string& /*path*/) {
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), Earlier().front());
    out.erase(out.begin());
  }
};

class ReadSlurmConfTest : public testing::ReadCaseTest<SlurmConfReader, Show> {};

TEST_P(ReadSlurmConfTest, ReadsAsSlurmDoes) {
  ASSERT_NO_FATAL_FAILURE(ReadTheCase());

  // The checker's reading is the same code: where it finds nothing the reader fails on, both
  // give the same entries, or the same error.
  SlurmConf declared;
  const std::optional<errors::Error> declaredErr = ReadSlurmConfDeclared(path_, declared, options_);
  if (declaredErr) {
    ASSERT_TRUE(err_.has_value()) << declaredErr->text();
    EXPECT_EQ(declaredErr->text(), err_->text());
  } else if (declared.undefined.empty() && declared.duplicates.empty()) {
    ASSERT_FALSE(err_.has_value()) << err_->text();
    EXPECT_EQ(declared.entries, read_);
  } else {
    EXPECT_TRUE(err_.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadSlurmConfTest,
    ::testing::Values(
        ReadCase{"NodesInWrittenOrder",
                 {{"slurm.conf", "NodeName=n[1-5] CPUs=4\nPartitionName=p Nodes=n[4-5],n[1-2]\n"}},
                 "p@slurm.conf:2=[n4,n5,n1,n2]"},
        ReadCase{"KeywordsIgnoreCaseNamesDoNot",
                 {{"slurm.conf", "nodename=n1\nPARTITIONNAME=P nOdEs=n1 default=YES\n"}},
                 "P@slurm.conf:2=[n1]"},
        ReadCase{"NodeNamesAreCaseSensitive",
                 {{"slurm.conf", "NodeName=n1\nPartitionName=p Nodes=N1\n"}},
                 "slurm.conf:2: undefined node: N1"},
        // A name from a negative range prints as a plain name prints (n[-13] is not the name
        // n-13), so it is found among the names by its text.
        ReadCase{"UndefinedNodeFromANegativeRange",
                 {{"slurm.conf", "NodeName=r[0-2]o[1-3]\nPartitionName=q Nodes=r1n[-13],r2o1\n"}},
                 "slurm.conf:2: undefined node: r1n-13"},
        ReadCase{"CommentsAndEscapedHash",
                 {{"slurm.conf",
                   "# a comment\nNodeName=n[1-2] # the nodes\n  \n\tPartitionName=a\\#b "
                   "Nodes=n1#,n2\n#PartitionName=c Nodes=n2\n"}},
                 "a#b@slurm.conf:4=[n1]"},
        ReadCase{
            "ContinuedLinesJoinWithNothingBetween",
            {{"slurm.conf",
              "NodeName=n[1-3]\nPartitionName=p \\\n  Nodes=n[1-2],\\\nn3\nPartitionName=q\n"}},
            "p@slurm.conf:2=[n1,n2,n3] q@slurm.conf:5=null"},
        ReadCase{"EvenBackslashesDoNotContinue",
                 {{"slurm.conf", "NodeName=n1\nPartitionName=a\\\\\nPartitionName=b Nodes=n1\n"}},
                 "a\\@slurm.conf:2=null b@slurm.conf:3=[n1]"},
        ReadCase{"CarriageReturnsAndNoFinalLineFeed",
                 {{"slurm.conf", "NodeName=n1\r\nPartitionName=p Nodes=n1\r\nPartitionName=q"}},
                 "p@slurm.conf:2=[n1] q@slurm.conf:3=null"},
        ReadCase{"QuotesAndSpaceAroundEquals",
                 {{"slurm.conf",
                   "NodeName = \"n[1-2]\"\nPartitionName=\"my part\" Nodes = \"n1, n2\"\n"
                   "PartitionName=e Nodes=\"\"\n"}},
                 "my part@slurm.conf:2=[n1,n2] e@slurm.conf:3=null"},
        // A value is a quoted text only when white space or the line's end follows the closing
        // quote; otherwise it is the whole run of non-space bytes, quotes kept, as Slurm's parser
        // (parse_config.c) reads published files such as AuthInfo="a","b" and Features="a","b".
        ReadCase{"QuotesFollowedByTextAreKept",
                 {{"slurm.conf",
                   "AuthInfo=\"cred_expire=1200\",\"ttl=1500\"\nNodeName=n1 Features=\"a\",\"b\"\n"
                   "PartitionName=\"p\"q Nodes=n1\n"}},
                 "\"p\"q@slurm.conf:3=[n1]"},
        ReadCase{"AnOpenQuoteWithoutSpaceIsPartOfTheValue",
                 {{"slurm.conf", "NodeName=n1\nPartitionName=\"p Nodes=n1\n"}},
                 "\"p@slurm.conf:2=[n1]"},
        ReadCase{
            "PartitionDefaultsApplyToTheLinesAfter",
            {{"slurm.conf",
              "NodeName=n[1-4]\nPartitionName=z\nPartitionName=DEFAULT Nodes=n[1-2] MaxTime=1\n"
              "PartitionName=a\nPartitionName=b Nodes=n3\npartitionname=default nodes=n4\n"
              "PartitionName=c\n"}},
            "z@slurm.conf:2=null a@slurm.conf:4=[n1,n2] b@slurm.conf:5=[n3] "
            "c@slurm.conf:7=[n4]"},
        ReadCase{"NodeNameDefaultDefinesNoNode",
                 {{"slurm.conf",
                   "NodeName=DEFAULT CPUs=2\nNodeName=n1\nPartitionName=p Nodes=DEFAULT\n"}},
                 "slurm.conf:3: undefined node: DEFAULT"},
        ReadCase{"AllIsEveryDefinedNodeInDefinitionOrder",
                 {{"slurm.conf",
                   "NodeName=b[1-2]\nPartitionName=x Nodes=ALL\nNodeName=a1\nPartitionName=y "
                   "Nodes=a1,ALL\nPartitionName=z Nodes=all\n"}},
                 "slurm.conf:5: undefined node: all"},
        ReadCase{"AllItemsInOrder",
                 {{"slurm.conf",
                   "NodeName=b[1-2]\nPartitionName=x Nodes=ALL\nNodeName=a1\nPartitionName=y "
                   "Nodes=a1,ALL\n"}},
                 "x@slurm.conf:2=[b1,b2,a1] y@slurm.conf:4=[a1,b1,b2,a1]"},
        ReadCase{"AllWithNoNodeListsNone",
                 {{"slurm.conf", "PartitionName=p Nodes=ALL\n"}},
                 "p@slurm.conf:1=null"},
        ReadCase{
            "NodesDefinedFurtherDown",
            {{"slurm.conf", "PartitionName=p Nodes=n1,ns\nNodeSet=ns Nodes=n2\nNodeName=n[1-2]\n"}},
            "p@slurm.conf:1=[n1,n2]"},
        ReadCase{"NodeSetByNodesAndByFeature",
                 {{"slurm.conf",
                   "NodeName=DEFAULT Features=gpu\nNodeName=g[1-2]\nNodeName=DEFAULT "
                   "Features=cpu,big\nNodeName=c1\nNodeName=c2 Feature=big,gpu\n"
                   "NodeSet=gpus Feature=gpu\nNodeSet=few Nodes=c1,g1\nNodeSet=both Nodes=c1 "
                   "Feature=big\nPartitionName=p Nodes=gpus\nPartitionName=q Nodes=few,c2\n"
                   "PartitionName=r Nodes=both\nNodeSet=none Feature=GPU\nPartitionName=s "
                   "Nodes=none\n"}},
                 "p@slurm.conf:9=[g1,g2,c2] q@slurm.conf:10=[c1,g1,c2] r@slurm.conf:11=[c1,c1,c2] "
                 "s@slurm.conf:13=null"},
        // A line is taken once however often it lists the feature; each item is trimmed; an
        // empty item is a feature "", but a trailing comma writes none.
        ReadCase{"NodeSetByFeatureListedTwiceOrBlank",
                 {{"slurm.conf",
                   "NodeName=a1 Features=x,x\nNodeName=a2 Features=\" y , x \"\n"
                   "NodeName=a3 Features=,z\nNodeName=a4 Features=z,\nNodeName=a5 Features=x\n"
                   "NodeSet=xs Feature=x\nNodeSet=zs Feature=z\nNodeSet=blank Feature=\"\"\n"
                   "PartitionName=p Nodes=xs,zs\nPartitionName=q Nodes=blank,xs\n"}},
                 "p@slurm.conf:9=[a1,a2,a5,a3,a4] q@slurm.conf:10=[a3,a1,a2,a5]"},
        ReadCase{"OtherKeywordsAreIgnored",
                 {{"slurm.conf",
                   "ClusterName=c\nSlurmctldHost=h(10.0.0.1)\nNodeName=n1 Gres=gpu:2\n"
                   "SchedulerParameters+=x\nPartitionName=p Nodes=n1 OverSubscribe=NO\n"}},
                 "p@slurm.conf:5=[n1]"},
        ReadCase{"EmptyItemsListNothing",
                 {{"slurm.conf",
                   "NodeName=n1\nPartitionName=p Nodes=n1,,n1,\nPartitionName=q Nodes=,\n"}},
                 "p@slurm.conf:2=[n1,n1] q@slurm.conf:3=null"},
        ReadCase{"RepeatsAndOverlapsAreKeptForTheManager",
                 {{"slurm.conf",
                   "NodeName=n[1-3]\nPartitionName=p Nodes=n[1-2],n1\nPartitionName=p Nodes=n3\n"
                   "PartitionName=q Nodes=n[2-3]\n"}},
                 "p@slurm.conf:2=[n1,n2,n1] p@slurm.conf:3=[n3] q@slurm.conf:4=[n2,n3]"}),
    testing::ReadCaseName);

INSTANTIATE_TEST_SUITE_P(
    Includes, ReadSlurmConfTest,
    ::testing::Values(
        ReadCase{
            "ReadInPlaceRelativeToTheIncludingFile",
            {{"slurm.conf", "NodeName=n1\ninclude sub/parts.conf\nPartitionName=last Nodes=n1\n"},
             {"sub/parts.conf", "PartitionName=a Nodes=n2\nINCLUDE \"more.conf\"\n"},
             {"sub/more.conf", "NodeName=n2\nPartitionName=b\n"}},
            "a@sub/parts.conf:1=[n2] b@sub/more.conf:2=null last@slurm.conf:3=[n1]"},
        ReadCase{"DefaultsCarryIntoIncludedFiles",
                 {{"slurm.conf", "NodeName=n1\nPartitionName=DEFAULT Nodes=n1\nInclude p.conf\n"},
                  {"p.conf", "PartitionName=p\n"}},
                 "p@p.conf:1=[n1]"},
        ReadCase{"IncludeCycle",
                 {{"slurm.conf", "NodeName=n1\nInclude a.conf\n"},
                  {"a.conf", "Include b.conf\n"},
                  {"b.conf", "\nInclude slurm.conf\n"}},
                 "b.conf:2: Include slurm.conf: Include cycle: the file is already being read"},
        ReadCase{"IncludeOfItself",
                 {{"slurm.conf", "Include slurm.conf\n"}, {"other", ""}},
                 "slurm.conf:1: Include slurm.conf: Include cycle: the file is already being read"},
        ReadCase{"TheSameFileTwiceIsNoCycle",
                 {{"slurm.conf", "Include n.conf\nInclude n.conf\nPartitionName=p Nodes=n1\n"},
                  {"n.conf", "NodeName=n1\n"}},
                 "n.conf:1: node defined twice: n1"},
        ReadCase{"IncludedDirectory",
                 {{"slurm.conf", "Include sub\n"}, {"sub/x", ""}},
                 "slurm.conf:1: Include sub: is a directory"},
        ReadCase{"MissingInclude",
                 {{"slurm.conf", "NodeName=n1\nInclude nowhere.conf\n"}, {"other", ""}},
                 "slurm.conf:2: Include nowhere.conf: No such file or directory"},
        ReadCase{"IncludeWithoutAFile",
                 {{"slurm.conf", "Include   # nothing\n"}, {"other", ""}},
                 "slurm.conf:1: malformed word (expected KEY=VALUE): Include"}),
    testing::ReadCaseName);

INSTANTIATE_TEST_SUITE_P(
    Errors, ReadSlurmConfTest,
    ::testing::Values(
        ReadCase{"UnterminatedQuote",
                 {{"slurm.conf", "NodeName=n1\nPartitionName=\"p q Nodes=n1\n"}},
                 "slurm.conf:2: unterminated quote in PartitionName="},
        ReadCase{"UnterminatedQuoteOnAContinuedLine",
                 {{"slurm.conf", "NodeName=n1\nPartitionName=p \\\nNodes=\"n1 n2\n"}},
                 "slurm.conf:2: unterminated quote in Nodes="},
        ReadCase{"AnOpenQuoteIsPartOfTheNodeName",
                 {{"slurm.conf", "NodeName=n1\nPartitionName=p Nodes=\"n1\n"}},
                 "slurm.conf:2: undefined node: \"n1"},
        ReadCase{"WordThatIsNoPair",
                 {{"slurm.conf", "NodeName=n1\nPartitionName=p garbage Nodes=n1\n"}},
                 "slurm.conf:2: malformed word (expected KEY=VALUE): garbage"},
        ReadCase{
            "TextAfterAQuote",
            {{"slurm.conf", "PartitionName=\"p q\"r\n"}},
            "slurm.conf:1: malformed word (text after a closing quote): PartitionName=\"p q\"r"},
        ReadCase{"UndefinedNode",
                 {{"slurm.conf", "NodeName=n[1-3]\n\nPartitionName=p Nodes=n[2-4]\n"}},
                 "slurm.conf:3: undefined node: n4"},
        ReadCase{
            "UndefinedNodeInANodeSet",
            {{"slurm.conf", "NodeName=n1\nNodeSet=ns Nodes=n[1-2]\nPartitionName=p Nodes=ns\n"}},
            "slurm.conf:2: undefined node: n2"},
        ReadCase{"MalformedHostlist",
                 {{"slurm.conf", "NodeName=n1\nPartitionName=p Nodes=n[1-2\n"}},
                 "slurm.conf:2: Nodes=n[1-2: unbalanced bracket: '[' is never closed at offset 1"},
        ReadCase{"SetOperatorsAreNoHostlist",
                 {{"slurm.conf", "NodeName=n[1-3]\nPartitionName=p Nodes=n[1-3]!n2\n"}},
                 "slurm.conf:2: Nodes=n[1-3]!n2: set operator in an expression expanded in order "
                 "at offset 6"},
        ReadCase{"MalformedNodeName",
                 {{"slurm.conf", "NodeName=n[3-1]\n"}},
                 "slurm.conf:1: NodeName=n[3-1]: reversed range: start is after end at offset 2"},
        ReadCase{
            "HostlistPastTheLimit",
            {{"slurm.conf", "NodeName=n[1-3]\nPartitionName=p Nodes=n1,n[1-5]\n"}},
            "slurm.conf:2: Nodes=n[1-5]: expression expands past the limit of names at offset 0",
            4},
        ReadCase{"HostlistsPastTheLimitTogether",
                 {{"slurm.conf", "NodeName=n[1-3]\nPartitionName=p Nodes=n[1-3],n[1-2]\n"}},
                 "slurm.conf:2: more node names in the partitions than the limit of 4 names",
                 4},
        ReadCase{"NodesDefinedPastTheLimit",
                 {{"slurm.conf", "NodeName=n[1-3]\nNodeName=m[1-2]\n"}},
                 "slurm.conf:2: more nodes defined than the limit of 4 names",
                 4},
        ReadCase{"PartitionsPastTheLimitTogether",
                 {{"slurm.conf",
                   "NodeName=n[1-4]\nPartitionName=a Nodes=n[1-3]\nPartitionName=b Nodes=ALL\n"}},
                 "slurm.conf:3: more node names in the partitions than the limit of 4 names",
                 4},
        ReadCase{"NodeDefinedTwice",
                 {{"slurm.conf", "NodeName=n[1-3]\nNodeName=m1,n2\n"}},
                 "slurm.conf:2: node defined twice: n2"},
        ReadCase{"NodeDefinedTwiceOnOneLine",
                 {{"slurm.conf", "NodeName=n[1-3],m1,n[2-3]\n"}},
                 "slurm.conf:1: node defined twice: n2"},
        ReadCase{
            "NodeDefinedTwiceFarApart",
            {{"slurm.conf", "NodeName=a[1-3]\nNodeName=b1\nNodeName=c[1-9]\nNodeName=b[2-3],a3\n"}},
            "slurm.conf:4: node defined twice: a3"},
        ReadCase{
            "SetOperatorsInANodeName",
            {{"slurm.conf", "NodeName=n[1-3]!n2\n"}},
            "slurm.conf:1: NodeName=n[1-3]!n2: set operator in an expression expanded in order "
            "at offset 6"},
        ReadCase{"NodeSetDefinedTwice",
                 {{"slurm.conf", "NodeName=n1\nNodeSet=s Nodes=n1\nNodeSet=s Feature=f\n"}},
                 "slurm.conf:3: NodeSet defined twice: s"},
        ReadCase{"InvalidUtf8InANodeName",
                 {{"slurm.conf", "NodeName=n\xff\n"}},
                 "slurm.conf:1: invalid UTF-8 in a node name"},
        ReadCase{"InvalidUtf8InAPartitionName",
                 {{"slurm.conf", "NodeName=n1\nPartitionName=p\xc3 Nodes=n1\n"}},
                 "slurm.conf:2: invalid UTF-8 in a partition name"},
        ReadCase{"InvalidUtf8InNodes",
                 {{"slurm.conf", "NodeName=n1\nPartitionName=p Nodes=n1,\xed\xa0\x80\n"}},
                 "slurm.conf:2: invalid UTF-8 in Nodes="},
        ReadCase{"Utf8NamesAreFine",
                 {{"slurm.conf",
                   "NodeName=n\xc3\xa9[1-2] # \xff in a comment\nPartitionName=\xe2\x82\xac "
                   "Nodes=n\xc3\xa9[1-2]\n"}},
                 "\xe2\x82\xac@slurm.conf:2=[n\xc3\xa9"
                 "1,n\xc3\xa9"
                 "2]"}),
    testing::ReadCaseName);

// A chain of `files` files, each including the next; the last defines a node and a partition.
std::string WriteIncludeChain(const testing::TempDir& dir, int files) {
  // Writes the `files - 1` linking files, g0 up to g(files-2). For 64 files these are g0 to g62,
  // each including the next number. `files` must be at least 1.
  for (int i = 0; i + 1 < files; ++i) {
    dir.Write("g" + std::to_string(i) + ".conf", "Include g" + std::to_string(i + 1) + ".conf\n");
  }
  // The end of the chain holds the only declarations, so a partition in the output proves that
  // every level was read.
  dir.Write("g" + std::to_string(files - 1) + ".conf", "NodeName=n1\nPartitionName=p Nodes=n1\n");
  // Returns the path of the top of the chain, the one file a test passes to the reader.
  return (dir.path() / "g0.conf").string();
}

// Each level of Include was a level of recursion with a 64 KiB buffer on the stack: a chain of
// about 130 files overflowed it.
TEST(ReadSlurmConfFileTest, IncludesNestAtMost64Deep) {
  const testing::TempDir dir;
  std::vector<PartitionEntry> entries;
  // The file named by the caller counts as one of the 64, so g0 to g63 is the longest chain
  // accepted. This checks the allowed side of the boundary, and the chain of 1000 checks the
  // other.
  ASSERT_FALSE(ReadSlurmConf(WriteIncludeChain(dir, 64), entries).has_value());
  EXPECT_EQ(Show(entries), "p@" + (dir.path() / "g63.conf").string() + ":2=[n1]");

  // Both chains use the names g0, g1 and so on, so the second gets a directory of its own and the
  // two sets of files do not mix.
  const testing::TempDir deeper;
  // Drops the partition from the first read, so that the final check for emptiness concerns only
  // the failed one.
  entries.clear();
  const std::optional<errors::Error> err = ReadSlurmConf(WriteIncludeChain(deeper, 1000), entries);
  ASSERT_TRUE(err.has_value());
  // g63.conf is the 64th file and is still read; its Include of a 65th is refused. The error names
  // that Include line although hundreds more files exist below it.
  EXPECT_EQ(Relative(std::string(err->text()), deeper.path().string()),
            "g63.conf:1: Include g64.conf: Include nested deeper than 64 files");
  EXPECT_TRUE(entries.empty());
}

// A file included twice from every level of a chain is no cycle, but was read 2^levels times.
TEST(ReadSlurmConfFileTest, FilesReadAreCountedEachTimeTheyAreIncluded) {
  const testing::TempDir dir;
  // With 31 files from d0 to d30, the chain stays under the nesting limit of 64, so only the count
  // of files read can stop it. Without that count, d30.conf alone would be read 2^30 times.
  for (int i = 0; i < 30; ++i) {
    const std::string next = "Include d" + std::to_string(i + 1) + ".conf\n";
    // Both Include lines name the same next file, which doubles the number of reads at each level.
    dir.Write("d" + std::to_string(i) + ".conf", next + next);
  }
  // The bottom file declares nothing. A NodeName here would fail as defined twice on the second
  // reading, well before the count was reached.
  dir.Write("d30.conf", "# the bottom\n");
  std::vector<PartitionEntry> entries;
  const std::optional<errors::Error> err =
      ReadSlurmConf((dir.path() / "d0.conf").string(), entries);
  ASSERT_TRUE(err.has_value());
  // Only the cause is checked, since which Include line goes over the count depends on how the
  // reader walks the files. The error's text is printed if the check fails.
  EXPECT_NE(err->text().find(": more than 1000 files read"), std::string_view::npos) << err->text();
}

// A FIFO would hold the read until a writer came; a device such as /dev/zero never ends.
TEST(ReadSlurmConfFileTest, OnlyRegularFilesAreRead) {
  const testing::TempDir dir;
  const std::string fifo = (dir.path() / "fifo.conf").string();
  // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the test
  // instead of failing it. The ASSERT makes sure the FIFO exists; if it did not, the later errors
  // would be about a missing file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Reading stops at the first Include, so the /dev/zero line below it is not what this call
  // reports. The device gets its own file further down.
  const std::string conf = dir.Write("slurm.conf", "Include fifo.conf\nInclude /dev/zero\n");
  std::vector<PartitionEntry> entries;
  std::optional<errors::Error> err = ReadSlurmConf(conf, entries);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(Relative(std::string(err->text()), dir.path().string()),
            "slurm.conf:1: Include fifo.conf: not a regular file");
  // Here the device is the only Include, so its refusal is what the error shows. An absolute path
  // is used as written, not joined to the including file's directory.
  const std::string zero = dir.Write("zero.conf", "Include /dev/zero\n");
  err = ReadSlurmConf(zero, entries);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(Relative(std::string(err->text()), dir.path().string()),
            "zero.conf:1: Include /dev/zero: not a regular file");
  // The same check applies to the file the caller names, and the error then has no line number
  // because no Include line led to it.
  err = ReadSlurmConf(fifo, entries);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), fifo + ": not a regular file");
}

// Covers two causes for the top file, a missing path and a directory. Both texts hold the path
// exactly as it was passed in, so they are compared in full, without Relative.
TEST(ReadSlurmConfFileTest, TheFileNamedIsReportedWithoutALine) {
  const testing::TempDir dir;
  std::vector<PartitionEntry> entries;
  const std::string missing = (dir.path() / "missing.conf").string();
  std::optional<errors::Error> err = ReadSlurmConf(missing, entries);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), missing + ": No such file or directory");
  // The temporary directory itself serves as the path. On Linux a directory can be opened for
  // reading and fails only when read, so success in opening it would not be enough to tell.
  err = ReadSlurmConf(dir.path().string(), entries);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), dir.path().string() + ": is a directory");
  // One check covers both calls, as neither may add an entry.
  EXPECT_TRUE(entries.empty());
}

// Each error carries its cause: the reader's own, or that of the hostlist it could not read.
TEST(ReadSlurmConfFileTest, ErrorsCarryTheirCause) {
  struct Case {
    const char* text;
    const errors::Sentinel* cause;
  };
  const Case cases[] = {
      {"PartitionName=p garbage\n", &ErrBadSlurmConf},
      {"NodeName=n1\nPartitionName=p Nodes=n2\n", &ErrBadSlurmConf},
      {"NodeName=n1\nNodeName=n1\n", &ErrBadSlurmConf},
      {"Include\n", &ErrBadSlurmConf},
      {"Include missing.conf\n", &ErrBadSlurmConf},
      {"NodeName=n[2-1]\n", &nodesets::ErrReversedRange},
      {"NodeName=n1\nPartitionName=p Nodes=n[1-\n", &nodesets::ErrUnbalancedOpen},
  };
  for (const Case& c : cases) {
    std::vector<PartitionEntry> entries;
    const std::optional<errors::Error> err = ReadSlurmConfText(c.text, "slurm.conf", entries);
    ASSERT_TRUE(err.has_value()) << c.text;
    EXPECT_EQ(err->cause(), c.cause) << err->text();
    EXPECT_TRUE(err->HasCause(*c.cause)) << err->text();
  }
}

// A file past the size of one read chunk, with a continued line across the chunk's end.
TEST(ReadSlurmConfFileTest, ReadsAWholeLargeFile) {
  const testing::TempDir dir;
  // All 20000 nodes are defined on one line, so the partitions below can each name two of them
  // without any undefined or repeated node.
  std::string text = "NodeName=n[1-20000]\n";
  for (int p = 0; p < 10000; ++p) {
    // Partition p takes nodes 2p+1 and 2p+2: p0 has n1 and n2, p9999 has n19999 and n20000. Each
    // declaration spans two physical lines through its trailing backslash, and the whole text
    // comes to some 400 KB.
    text += "PartitionName=p" + std::to_string(p) + " \\\n Nodes=n" + std::to_string(2 * p + 1) +
            ",n" + std::to_string(2 * p + 2) + "\n";
  }
  const std::string conf = dir.Write("slurm.conf", text);
  std::vector<PartitionEntry> entries;
  ASSERT_FALSE(ReadSlurmConf(conf, entries).has_value());
  // The count is an ASSERT because `back()` below needs an entry to exist.
  ASSERT_EQ(entries.size(), 10000U);
  EXPECT_EQ(entries.back().id, "p9999");
  EXPECT_EQ(entries.back().where.line, 2U + 2 * 9999);
  // The optional is compared with the vector directly, so an unset list fails the check instead of
  // being dereferenced. The last partition's exact names also show that the file was read to its
  // end.
  EXPECT_EQ(entries.back().nodes, (std::vector<std::string>{"n19999", "n20000"}));
}

}  // namespace
}  // namespace nodepart::layouts
