// SPDX-License-Identifier: MIT
// End-to-end: the built nodepart-partitions on small fixtures, its standard output, standard
// error and exit status for every command.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <nodepart/text/shown.hpp>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "hostile_files.hpp"
#include "program_outcome.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace {

using nodepart::testing::Outcome;
using nodepart::testing::RunProgram;
using nodepart::testing::StandardInput;
using nodepart::testing::Status;
using nodepart::testing::TempDir;

const std::string kProgram = NODEPART_PARTITIONS;
constexpr std::string_view kCommand = "nodepart-partitions";

// The fixtures, in a directory of their own for the whole run.
class Fixtures {
 public:
  Fixtures() {
    char name[] = "/tmp/nodepart-partitions-XXXXXX";
    if (mkdtemp(name) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    dir_ = name;
    Write("overlap.conf",
          "# two partitions share nodes, one is declared twice\n"
          "NodeName=nid[0001-0008] CPUs=4\n"
          "PartitionName=debug Nodes=nid[0001-0004] Default=YES\n"
          "PartitionName=batch Nodes=nid[0003-0006],nid0001\n"
          "PartitionName=debug Nodes=nid0007\n");
    Write("clean.conf",
          "NodeName=nid[01-04]\n"
          "NodeName=login1\n"
          "PartitionName=a Nodes=nid[01-02]\n"
          "PartitionName=b Nodes=nid[03-04],login1\n"
          "PartitionName=empty\n");
    Write("unknown.conf", "NodeName=n1\n\nPartitionName=p Nodes=n[1-2]\n");
    Write("groups.yaml",
          "rack:\n"
          "  r1: 'nid[01-03],hello'\n"
          "  r2: '@r1,login1,nid09'\n"
          "other:\n"
          "  none: 'x[1-3]'\n");
    Write("cycle.yaml", "s:\n  a: '@b'\n  b: '@a'\n");
    Write("null.json", "null\n");
    Write("dup.json",
          "[{\"ID\":\"p\",\"Members\":[\"n1\",\"n2\"]},\n"
          " {\"ID\":\"p\",\"Members\":null},\n"
          " {\"ID\":\"q\",\"Members\":[\"n2\",\"n3\",\"n1\"]},\n"
          " {\"ID\":\"r\",\"Members\":[\"n3\",\"n4\"]}]\n");
    Write("member.json", "[{\"ID\":\"p\",\n\"Members\":[\"n1\",\n 2]}]\n");
    Write("garbage.json", "[]\n]\n");
    // Hostile bytes in IDs, names and values.
    Write("forged.json", R"([{"ID":"a\nforged\t9\tn1","Members":["n1"]}])");
    Write("hostile.json", R"([{"ID":"p\u001b[31m\\","Members":["a\tb","c\\d","\u0000"]},)"
                          R"({"ID":"q\u007f","Members":["n1","n2"]}])");
    Write("badutf.json", "[{\"ID\":\"p\xff\",\"Members\":[]}]");
    Write("nul.conf", std::string("NodeName=n1\nPartitionName=p Nodes=n1\0,n2\n", 41));
    Write("esc.conf", "NodeName=n1\nPartitionName=p Nodes=n1,n\x1bx\n");
    // One of each finding of check, the last two in an included file.
    Write("findings.conf",
          "NodeName=DEFAULT CPUs=4\n"
          "NodeName=n[1-6] Features=gpu\n"
          "NodeName=n6 CPUs=8 Features=gpu\n"
          "NodeSet=fpgas Feature=fpga\n"
          "PartitionName=a Nodes=n[1-3],x1\n"
          "PartitionName=b Nodes=n[3-4]\n"
          "PartitionName=a Nodes=n5\n"
          "Include findincl.conf\n");
    Write("findincl.conf", "NodeName=n7\nPartitionName=c Nodes=fpgas\n");
    Write("overlaps.conf",
          "NodeName=n[1-4]\nPartitionName=a Nodes=n[1-2]\nPartitionName=b Nodes=n[2-3]\n"
          "PartitionName=c Nodes=n[3-4]\n");
    Write("warned.conf", "NodeName=n[1-2]\nPartitionName=a Nodes=n1\n");
    mkdir((dir_ + "/dir").c_str(), 0700);
  }
  ~Fixtures() {
    for (const std::string& file : files_) unlink(file.c_str());
    rmdir((dir_ + "/dir").c_str());
    rmdir(dir_.c_str());
  }
  Fixtures(const Fixtures&) = delete;
  Fixtures& operator=(const Fixtures&) = delete;

  [[nodiscard]] std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Creates the file or replaces its whole content, and remembers its path for the destructor.
  // Tests may call it for the same name again, as the round trip does with exported.json on each
  // pass.
  void Write(const std::string& name, const std::string& text) {
    const std::string path = Path(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A short write counts as a failure as well, since a truncated fixture would make later
    // expectations fail for a misleading reason.
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      ADD_FAILURE() << "cannot write " << path;
    }
    if (fd >= 0) close(fd);
    // A rewritten file is listed once, so the destructor unlinks each path a single time.
    if (std::find(files_.begin(), files_.end(), path) == files_.end()) files_.push_back(path);
  }

 private:
  std::string dir_;
  std::vector<std::string> files_;
};

// The static is built on the first call and destroyed at normal exit, so the tests of one run
// share a directory. The case table keeps its `@` names unexpanded, so building it creates no
// files.
Fixtures& Files() {
  static Fixtures fixtures;
  return fixtures;
}

// `@NAME.conf`, `@NAME.yaml`, `@NAME.json` and `@dir` in an argument or an expected text stand
// for the fixture's path (NAME in lower-case letters); any other `@` stays.
std::string Expand(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '@') {
      // Takes the lower-case letters after the `@` as the candidate name. In "@overlap.conf:4" the
      // word is "overlap" and the rest ".conf:4", so length is 7 + 5 = 12 and ":4" is copied
      // afterwards as plain text. In "@other:none" the rest starts with no known extension, so
      // length stays 0 and the group reference passes through unchanged.
      std::size_t end = at + 1;
      while (end < text.size() && text[end] >= 'a' && text[end] <= 'z') ++end;
      const std::string_view word(text.data() + at + 1, end - at - 1);
      const std::string_view rest = std::string_view(text).substr(end);
      std::size_t length = 0;  // of the fixture's name after the '@', when it names one
      for (const std::string_view ext : {".conf", ".yaml", ".json"}) {
        if (!word.empty() && rest.starts_with(ext)) length = word.size() + ext.size();
      }
      // The bare directory has no extension to recognise it by, so it must end the text or be
      // followed by a colon, as in "@dir: Is a directory".
      if (word == "dir" && (rest.empty() || rest[0] == ':')) length = word.size();
      if (length != 0) {
        // The file need not exist: "@nothing.conf" becomes a path too, which is how the missing
        // file case gets its name.
        out += Files().Path(text.substr(at + 1, length));
        at += 1 + length;
        continue;
      }
    }
    out += text[at++];
  }
  return out;
}

// The C locale keeps the system's error texts, such as "No such file or directory", in the wording
// the cases expect.
Outcome RunCommand(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> expanded;
  expanded.reserve(args.size());
  for (const std::string& a : args) expanded.push_back(Expand(a));
  return RunProgram(kProgram, {.env = {"LC_ALL=C", "TZ=UTC"},
                               .args = std::move(expanded),
                               .prepare = [input] { StandardInput(input); }});
}

std::string WithoutTimes(std::string records) {
  constexpr std::string_view kTime = R"("time":")";
  // The key stays in the text after its value is replaced, so the search resumes one character
  // past it; starting at the same place would find it forever.
  for (std::size_t at = records.find(kTime); at != std::string::npos;
       at = records.find(kTime, at + 1)) {
    const std::size_t start = at + kTime.size();
    const std::size_t end = records.find('"', start);
    // A value without a closing quote is left as it is, so a torn record shows up in the
    // comparison.
    if (end == std::string::npos) break;
    records.replace(start, end - start, "…");
  }
  return records;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string out;
  std::string err;  // exactly (records with their times taken out), or for status 2: what the
                    // one line must contain
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name. The suite has no
// name generator, so its tests are numbered and this is what identifies a case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PartitionsCommandTest : public ::testing::TestWithParam<Case> {};

TEST_P(PartitionsCommandTest, PrintsWhereItShouldAndExitsAsItShould) {
  const Case& c = GetParam();
  const Outcome run = RunCommand(c.args, c.input);
  EXPECT_EQ(Status(run), c.status) << run.err;
  EXPECT_EQ(run.out, Expand(c.out));
  if (c.status != 2) {
    EXPECT_EQ(WithoutTimes(run.err), Expand(c.err));
  } else {
    nodepart::testing::ExpectErrorLine(kCommand, run, Expand(c.err));
  }
}

// Members stay in the order the layout gives them, so login1 comes last in b, while list prints
// the same nodes folded as "login1,nid[03-04]". A partition declared without nodes exports null,
// not an empty list.
const std::string kCleanExport =
    R"([{"ID":"a","Members":["nid01","nid02"]},{"ID":"b","Members":["nid03","nid04","login1"]},)"
    R"({"ID":"empty","Members":null}])"
    "\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, PartitionsCommandTest,
    ::testing::Values(
        Case{"CheckReportsEveryRefusal",
             {"--slurm", "@overlap.conf", "check"},
             "",
             1,
             "",
             // nid0007 only in the partition refused whole, nid0008 in none.
             R"({"level":"warn","error":"nodes nid[0007-0008] are in no partition",)"
             R"("nodes":"nid[0007-0008]","where":"@overlap.conf:2","code":"unplaced-node",)"
             R"("severity":"warning","time":"…","message":"found"})"
             "\n"
             // The refused nodes of one line that one partition holds: one record.
             R"({"level":"error","error":"node exists: nid[0001,0003-0004]","partition":"batch",)"
             R"("nodes":"nid[0001,0003-0004]","holder":"debug","where":"@overlap.conf:4",)"
             R"("code":"node-exists","severity":"error","time":"…","message":"refused"})"
             "\n"
             R"({"level":"error","error":"partition exists","partition":"debug",)"
             R"("where":"@overlap.conf:5","code":"partition-exists","severity":"error",)"
             R"("time":"…","message":"refused"})"
             "\n"},
        // A partition without Nodes= is a warning: status 0.
        Case{"CheckOfACleanLayout",
             {"check", "--slurm=@clean.conf"},
             "",
             0,
             "",
             R"({"level":"warn","error":"partition empty has no Nodes=","partition":"empty",)"
             R"("where":"@clean.conf:5","code":"empty-partition","severity":"warning",)"
             R"("time":"…","message":"found"})"
             "\n"},
        Case{"CheckOfAJsonLayoutRefusesAsTheManagerDoes",
             {"--layout", "@dup.json", "check"},
             "",
             1,
             "",
             R"({"level":"error","error":"partition exists","partition":"p",)"
             R"("where":"@dup.json:2","code":"partition-exists","severity":"error",)"
             R"("time":"…","message":"refused"})"
             "\n"
             R"({"level":"error","error":"node exists: n[1-2]","partition":"q","nodes":"n[1-2]",)"
             R"("holder":"p","where":"@dup.json:3","code":"node-exists","severity":"error",)"
             R"("time":"…","message":"refused"})"
             "\n"
             // One node refused: exactly the manager's error.
             R"({"level":"error","error":"node exists: n3","partition":"r","nodes":"n3",)"
             R"("holder":"q","where":"@dup.json:4","code":"node-exists","severity":"error",)"
             R"("time":"…","message":"refused"})"
             "\n"},
        Case{"Export", {"--slurm", "@clean.conf", "export"}, "", 0, kCleanExport, ""},
        Case{"ExportKeepsWhatTheManagerKept",
             {"--slurm", "@overlap.conf", "export"},
             "",
             0,
             R"([{"ID":"debug","Members":["nid0001","nid0002","nid0003","nid0004"]},)"
             R"({"ID":"batch","Members":["nid0005","nid0006"]}])"
             "\n",
             ""},
        Case{"ExportOfAnEmptyManager", {"--layout", "@null.json", "export"}, "", 0, "null\n", ""},
        Case{"SourcesInTheOrderGiven",
             {"--layout", "@dup.json", "--slurm", "@clean.conf", "list"},
             "",
             0,
             "p\t2\tn[1-2]\nq\t1\tn3\nr\t1\tn4\na\t2\tnid[01-02]\nb\t3\tlogin1,nid[03-04]"
             "\nempty\t0\t\n",
             ""},
        Case{"WhichFromArguments",
             {"--slurm", "@clean.conf", "which", "nid[02-03]", "login1"},
             "",
             0,
             "nid02\ta\nnid03\tb\nlogin1\tb\n",
             ""},
        Case{"WhichOfANodeNoPartitionHolds",
             {"--slurm", "@clean.conf", "which", "nid04", "nid05", "x"},
             "",
             1,
             "nid04\tb\nnid05\t-\nx\t-\n",
             ""},
        Case{"WhichFromStandardInput",
             {"--slurm", "@clean.conf", "which"},
             " nid01\n\tnid[03-04]  login2\n",
             1,
             "nid01\ta\nnid03\tb\nnid04\tb\nlogin2\t-\n",
             ""},
        Case{
            "Resolve",
            {"--slurm", "@clean.conf", "--groups", "@groups.yaml", "resolve", "r2", "@other:none",
             "rack:r1"},
            "",
            0,
            R"({"group":"@rack:r2","found node IDs in manager":["login1","nid01","nid02","nid03"],)"
            R"("partitions containing found nodes":["b","a"]})"
            "\n"
            R"({"group":"@other:none","found node IDs in manager":[],)"
            R"("partitions containing found nodes":[]})"
            "\n"
            R"({"group":"@rack:r1","found node IDs in manager":["nid01","nid02","nid03"],)"
            R"("partitions containing found nodes":["a","b"]})"
            "\n",
            ""},
        Case{"ResolveNamesAGroupFourWays",
             {"--slurm", "@clean.conf", "--groups", "@groups.yaml", "resolve", "r1", "@r1",
              "rack:r1", "@rack:r1"},
             "",
             0,
             [] {
               std::string out;
               for (int i = 0; i < 4; ++i) {
                 out += R"({"group":"@rack:r1","found node IDs in manager":["nid01","nid02",)"
                        R"("nid03"],"partitions containing found nodes":["a","b"]})"
                        "\n";
               }
               return out;
             }(),
             ""},
        Case{"Version", {"--version"}, "", 0, "nodepart-partitions " NODEPART_VERSION "\n", ""},
        // Failures: nothing on standard output, one line on standard error, status 2.
        Case{"ResolveOfAnUnknownGroup",
             {"--slurm", "@clean.conf", "--groups", "@groups.yaml", "resolve", "r1", "r9"},
             "",
             2,
             "",
             "unknown group r9"},
        Case{"ResolveOfAGroupOfAnotherSource",
             {"--slurm", "@clean.conf", "--groups", "@groups.yaml", "resolve", "@rack:none"},
             "",
             2,
             "",
             "unknown group @rack:none"},
        Case{"ResolveOfAnUnknownSource",
             {"--slurm", "@clean.conf", "--groups", "@groups.yaml", "resolve", "@nope:r1"},
             "",
             2,
             "",
             "unknown group @nope:r1"},
        Case{"ResolveOfNoName",
             {"--slurm", "@clean.conf", "--groups", "@groups.yaml", "resolve", "@"},
             "",
             2,
             "",
             "unknown group @"},
        Case{"ResolveThroughACycle",
             {"--slurm", "@clean.conf", "--groups", "@cycle.yaml", "resolve", "a"},
             "",
             2,
             "",
             "a group names itself: @s:a -> @s:b -> @s:a"},
        Case{"ANodeNoNodeNameDefines",
             {"--slurm", "@clean.conf", "--slurm", "@unknown.conf", "export"},
             "",
             2,
             "",
             "@unknown.conf:3: "},
        Case{"ANonStringMember",
             {"--layout", "@member.json", "export"},
             "",
             2,
             "",
             "@member.json:3: a member is not a string: a number"},
        Case{"TrailingGarbage",
             {"--layout", "@garbage.json", "list"},
             "",
             2,
             "",
             "@garbage.json:2: "},
        Case{"ADirectory", {"--layout", "@dir", "export"}, "", 2, "", "@dir: Is a directory"},
        Case{"AMissingFile",
             {"--slurm", "@nothing.conf", "check"},
             "",
             2,
             "",
             "@nothing.conf: No such file or directory"},
        Case{"AMalformedNodeSet",
             {"--slurm", "@clean.conf", "which", "nid01", "n[1-"},
             "",
             2,
             "",
             "\"n[1-\": unbalanced bracket"},
        Case{"NoCommand", {"--slurm", "@clean.conf"}, "", 2, "", "no command"},
        Case{"UnknownCommand",
             {"--slurm", "@clean.conf", "show"},
             "",
             2,
             "",
             "unknown command show"},
        Case{"UnknownOption",
             {"--slurm", "@clean.conf", "-x", "check"},
             "",
             2,
             "",
             "unknown option -x"},
        Case{"OptionWithoutItsFile", {"check", "--slurm"}, "", 2, "", "--slurm needs a file"},
        Case{"NoLayout", {"check"}, "", 2, "", "no layout"},
        Case{"ArgumentsToCheck",
             {"--slurm", "@clean.conf", "check", "n1"},
             "",
             2,
             "",
             "check takes no arguments"},
        Case{"ResolveWithoutGroups",
             {"--slurm", "@clean.conf", "resolve", "g"},
             "",
             2,
             "",
             "resolve needs --groups FILE"},
        Case{"ResolveWithoutAGroup",
             {"--slurm", "@clean.conf", "--groups", "@groups.yaml", "resolve"},
             "",
             2,
             "",
             "resolve needs at least one group"}));

// Hostile bytes in what a line shows: each comes out escaped, the line whole. Output fields
// escape the backslash too (\\), so that they read back; messages show it as it is.
struct HostileCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string out;
  std::string err;  // the whole of standard error
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class PartitionsHostileInputTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(PartitionsHostileInputTest, EachLineStaysWholeAndShowsEachByte) {
  const HostileCase& c = GetParam();
  const Outcome run = RunCommand(c.args, c.input);
  EXPECT_EQ(Status(run), c.status);
  EXPECT_EQ(run.out, Expand(c.out));
  EXPECT_EQ(run.err, Expand(c.err));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartitionsHostileInputTest,
    ::testing::Values(
        HostileCase{"ListOfAnIdThatWouldForgeALine",
                    {"--layout", "@forged.json", "list"},
                    "",
                    0,
                    "a\\x0aforged\\x099\\x09n1\t1\tn1\n",
                    ""},
        HostileCase{"ListOfEscapeDelBackslashTabAndNul",
                    {"--layout", "@hostile.json", "list"},
                    "",
                    0,
                    "p\\x1b[31m\\\\\t3\t\\x00,a\\x09b,c\\\\d\nq\\x7f\t2\tn[1-2]\n",
                    ""},
        HostileCase{"WhichOfHostileNamesAndIds",
                    {"--layout", "@hostile.json", "which", "n1", "x\x1by", "a\xff\xfe"},
                    "",
                    1,
                    "n1\tq\\x7f\nx\\x1by\t-\na\\xff\\xfe\t-\n",
                    ""},
        HostileCase{"WhichFromStandardInput",
                    {"--layout", "@hostile.json", "which"},
                    "n2 n\x7f\n",
                    1,
                    "n2\tq\\x7f\nn\\x7f\t-\n",
                    ""},
        HostileCase{"NulInANodeList",
                    {"--slurm", "@nul.conf", "list"},
                    "",
                    2,
                    "",
                    "nodepart-partitions: @nul.conf:2: undefined node: n1\\x00\n"},
        HostileCase{"EscapeInANodeList",
                    {"--slurm", "@esc.conf", "list"},
                    "",
                    2,
                    "",
                    "nodepart-partitions: @esc.conf:2: undefined node: n\\x1bx\n"},
        HostileCase{"InvalidUtf8InAJsonId",
                    {"--layout", "@badutf.json", "list"},
                    "",
                    2,
                    "",
                    "nodepart-partitions: @badutf.json:1: syntax error while parsing value - "
                    "invalid string: ill-formed UTF-8 byte; last read: '\"p\\xff'\n"},
        HostileCase{"NewlineEscapeAndInvalidUtf8InAPath",
                    {"--layout", "@dir/no\nsuch\x1b\xff.json", "list"},
                    "",
                    2,
                    "",
                    "nodepart-partitions: @dir/no\\x0asuch\\x1b\\xff.json: No such file or "
                    "directory\n"},
        HostileCase{"EscapeInAMalformedNodeSet",
                    {"--layout", "@hostile.json", "which", "n[1-\x1b"},
                    "",
                    2,
                    "",
                    "nodepart-partitions: \"n[1-\\x1b\": unbalanced bracket: '[' is never closed "
                    "at offset 1\n"},
        HostileCase{"TabInAnUnknownGroup",
                    {"--layout", "@hostile.json", "--groups", "@groups.yaml", "resolve", "r\t9"},
                    "",
                    2,
                    "",
                    "nodepart-partitions: unknown group r\\x099\n"},
        HostileCase{"DelInAnUnknownCommand",
                    {"--layout", "@hostile.json", "li\x7fst"},
                    "",
                    2,
                    "",
                    "nodepart-partitions: unknown command li\\x7fst (see --help)\n"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(PartitionsHelpTest, GoesToStandardOutputAndExitsZero) {
  const Outcome run = RunCommand({"check", "--help"});
  EXPECT_EQ(Status(run), 0);
  EXPECT_TRUE(run.out.starts_with("Usage: nodepart-partitions ")) << run.out;
  for (const char* command : {"check", "export", "list", "which", "resolve", "diff"}) {
    EXPECT_NE(run.out.find(std::string("\n  ") + command), std::string::npos) << command;
  }
  EXPECT_EQ(run.err, "");
}

// export read back with --layout gives the same export, for a layout with refusals, an absent
// list, an empty one and names that JSON escapes.
TEST(PartitionsRoundTripTest, ExportReadBackGivesTheSameExport) {
  Files().Write("odd.json",
                "[{\"ID\":\"<p>\",\"Members\":[\"a\\\"b\",\"caf\\u00e9\",\"t\\tab\"]},"
                "{\"ID\":\"e\",\"Members\":[]},{\"ID\":\"n\",\"Members\":null}]");
  for (const std::vector<std::string>& sources :
       {std::vector<std::string>{"--slurm", "@overlap.conf"},
        std::vector<std::string>{"--slurm", "@clean.conf", "--layout", "@dup.json"},
        std::vector<std::string>{"--layout", "@odd.json"}}) {
    std::vector<std::string> args = sources;
    args.emplace_back("export");
    const Outcome first = RunCommand(args);
    // An export succeeds even when the layout had refusals, as overlap.conf does; only check turns
    // them into status 1.
    ASSERT_EQ(Status(first), 0) << first.err;
    Files().Write("exported.json", first.out);
    const Outcome second = RunCommand({"--layout", "@exported.json", "export"});
    ASSERT_EQ(Status(second), 0) << second.err;
    EXPECT_EQ(second.out, first.out) << sources[1];
    // Refused nodes and repeated partitions are already gone from the export, so checking it must
    // find nothing to refuse, even where the source layout fails its own check.
    const Outcome check = RunCommand({"--layout", "@exported.json", "check"});
    EXPECT_EQ(Status(check), 0) << check.err;
  }
}

// diff: the layout of the sources before -- against that of those after it. Each case's
// changes are written in the text form; the JSON form is parsed back and each object turned into
// that text by the documented mapping, so both forms are checked against the same lines.
struct DiffCase {
  const char* name;
  std::vector<std::string> args;  // after "diff"; both forms are run, --format added at the end
  int status;
  std::vector<std::string> lines;  // the text form's lines; for status 2, the one error line
                                   // (what it must contain)
};

void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

void WriteDiffFixtures() {
  Files().Write("diffold.conf",
                "NodeName=n[1-20]\n"
                "PartitionName=p1 Nodes=n[1-4]\n"
                "PartitionName=p2 Nodes=n[5-8]\n"
                "PartitionName=gone Nodes=n[9-10]\n"
                "PartitionName=same Nodes=n[15-16]\n");
  Files().Write("diffnew.conf",
                "NodeName=n[1-20]\n"
                "PartitionName=same Nodes=n16,n15\n"
                "PartitionName=p3 Nodes=n[9-10,12]\n"
                "PartitionName=p2 Nodes=n[3-8],n11\n"
                "PartitionName=p1 Nodes=n[1-2]\n"
                "PartitionName=empty\n");
  Files().Write("cleanexport.json", kCleanExport);
  Files().Write("extra.json", R"([{"ID":"x","Members":["n1"]},{"ID":"a","Members":["nid09"]}])");
  Files().Write("hostileold.json", R"([{"ID":"a\tb","Members":["n1","c\\d"]}])");
  Files().Write("hostilenew.json", R"([{"ID":"a\tb","Members":["n1","e\u001bf"]}])");
}

// The text form of one parsed JSON change, as --help and docs/partitions.md give it; fails the
// test when the object holds other keys or lacks one.
std::string TextOf(const nlohmann::json& change) {
  const std::string kind = change.at("change").get<std::string>();
  const std::string nodes = change.at("nodes").get<std::string>();
  std::string line;
  const auto escaped = [](const std::string& text) {
    std::string out;
    nodepart::text::AppendEscaped(out, text);
    return out;
  };
  if (kind == "moved") {
    EXPECT_EQ(change.size(), 4U) << change.dump();
    return escaped(change.at("from").get<std::string>()) + " -> " +
           escaped(change.at("to").get<std::string>()) + ": " + escaped(nodes);
  }
  EXPECT_EQ(change.size(), 3U) << change.dump();
  const std::string partition = escaped(change.at("partition").get<std::string>());
  if (kind == "added-partition" || kind == "removed-partition") {
    line = (kind[0] == 'a' ? "+partition " : "-partition ") + partition;
    return nodes.empty() ? line : line + ": " + escaped(nodes);
  }
  EXPECT_TRUE(kind == "added-nodes" || kind == "removed-nodes") << kind;
  return partition + (kind[0] == 'a' ? ": +" : ": -") + escaped(nodes);
}

std::vector<std::string> LinesOf(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the last line has no line feed: " << out;
      break;
    }
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

class PartitionsDiffTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(PartitionsDiffTest, GivesEachChangeAsJsonAndAsText) {
  WriteDiffFixtures();
  const DiffCase& c = GetParam();
  std::vector<std::string> args{"diff"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  for (const char* format : {"json", "text"}) {
    std::vector<std::string> formatted = args;
    formatted.push_back(std::string("--format=") + format);
    const Outcome run = RunCommand(formatted);
    EXPECT_EQ(Status(run), c.status) << format << ": " << run.err;
    if (c.status == 2) {
      ASSERT_EQ(c.lines.size(), 1U);
      EXPECT_EQ(run.out, "");
      nodepart::testing::ExpectErrorLine(kCommand, run, Expand(c.lines[0]));
      continue;
    }
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = LinesOf(run.out);
    if (std::string_view(format) == "json") {
      for (std::string& line : lines) {
        const nlohmann::json change = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(change.is_object()) << line;
        line = TextOf(change);
      }
    }
    EXPECT_EQ(lines, c.lines) << format;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartitionsDiffTest,
    ::testing::Values(
        DiffCase{"TheSameFile", {"--slurm", "@clean.conf", "--", "--slurm", "@clean.conf"}, 0, {}},
        DiffCase{"ALayoutAndItsExport",
                 {"--slurm", "@clean.conf", "--", "--layout", "@cleanexport.json"},
                 0,
                 {}},
        // Partitions in the old order, then the new one's own; the order of partitions and of
        // members is no change.
        DiffCase{"EveryKindOfChange",
                 {"--slurm", "@diffold.conf", "--", "--slurm", "@diffnew.conf"},
                 1,
                 {"p1 -> p2: n[3-4]", "p2: +n11", "-partition gone: n[9-10]", "gone -> p3: n[9-10]",
                  "+partition p3: n[9-10,12]", "+partition empty"}},
        DiffCase{"TheOtherWay",
                 {"--slurm", "@diffnew.conf", "--", "--slurm", "@diffold.conf"},
                 1,
                 {"-partition p3: n[9-10,12]", "p3 -> gone: n[9-10]", "p2: -n11",
                  "p2 -> p1: n[3-4]", "-partition empty", "+partition gone: n[9-10]"}},
        // Sources of a side read in order into one manager, as for the other commands: the
        // second source's "a" is refused, its nid09 goes nowhere.
        DiffCase{"SeveralSourcesOnASideAndOptionsOnBoth",
                 {"--format", "json", "--slurm", "@clean.conf", "--", "--slurm", "@clean.conf",
                  "--layout=@extra.json"},
                 1,
                 {"+partition x: n1"}},
        DiffCase{"NamesAndIdsEscapedInText",
                 {"--layout", "@hostileold.json", "--", "--layout", "@hostilenew.json"},
                 1,
                 {"a\\x09b: +e\\x1bf", "a\\x09b: -c\\\\d"}},
        DiffCase{"AFileOfTheNewSideMissing",
                 {"--slurm", "@clean.conf", "--", "--layout", "@nothing.json"},
                 2,
                 {"@nothing.json: No such file or directory"}},
        DiffCase{"AMalformedOldSide",
                 {"--layout", "@garbage.json", "--", "--layout", "@nothing.json"},
                 2,
                 {"@garbage.json:2: "}},
        DiffCase{"NoSeparator", {"--slurm", "@clean.conf"}, 2, {"diff needs -- between"}},
        DiffCase{"NoOldSide", {"--", "--slurm", "@clean.conf"}, 2, {"diff: no old layout"}},
        DiffCase{"NoNewSide", {"--slurm", "@clean.conf", "--"}, 2, {"diff: no new layout"}},
        DiffCase{"AnArgument",
                 {"--slurm", "@clean.conf", "--", "--slurm", "@clean.conf", "x"},
                 2,
                 {"diff takes no arguments, got x"}},
        DiffCase{"TwoSeparators",
                 {"--slurm", "@clean.conf", "--", "--slurm", "@clean.conf", "--"},
                 2,
                 {"diff takes one --"}},
        DiffCase{"AnUnknownFormat",
                 {"--format=yaml", "--slurm", "@clean.conf", "--", "--slurm", "@clean.conf"},
                 2,
                 {"--format: expected json or text, not \"yaml\""}}),
    [](const ::testing::TestParamInfo<DiffCase>& info) { return info.param.name; });

// Before the command, -- still ends the options: "diff" after it has no sides.
TEST(PartitionsDiffTest, SeparatorBeforeTheCommandEndsTheOptions) {
  const Outcome run = RunCommand({"--slurm", "@clean.conf", "--", "diff", "--slurm", "x"});
  EXPECT_EQ(Status(run), 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("diff needs -- between"), std::string::npos) << run.err;
}

// Shapes of slurm.conf whose reading cost the square of its size, each of kHostileNames nodes in
// one partition. The CPU limit is far below what a reading growing that way needs at this size
// (docs/reliability.md), and far above what a linear one needs, under the sanitizers too.
constexpr std::size_t kHostileNames = 200000;
constexpr rlim_t kHostileCpuSeconds = 30;

struct HostileShape {
  const char* name;
  std::string (*text)();
};

void PrintTo(const HostileShape& shape, std::ostream* os) { *os << shape.name; }

// `line(i)` for each node, in order, then `after`.
template <typename Line>
std::string EachNode(Line line, const std::string& after) {
  std::string text;
  for (std::size_t i = 0; i < kHostileNames; ++i) text += line(std::to_string(i));
  return text + after;
}

// "Nodes=" followed by `prefix` + i for each node, comma-separated.
std::string NodesEach(std::string_view prefix) {
  std::string nodes = "PartitionName=p Nodes=";
  for (std::size_t i = 0; i < kHostileNames; ++i) {
    if (i > 0) nodes += ',';
    nodes.append(prefix).append(std::to_string(i));
  }
  return nodes + "\n";
}

class PartitionsHostileSlurmConfTest : public ::testing::TestWithParam<HostileShape> {};

TEST_P(PartitionsHostileSlurmConfTest, ReadsInTimeLinearInItsSize) {
  const std::string file = std::string("hostile-") + GetParam().name + ".conf";
  Files().Write(file, GetParam().text());
  const Outcome run = RunProgram(
      kProgram,
      {.env = {"LC_ALL=C"}, .args = {"--slurm", Files().Path(file), "list"}, .prepare = [] {
         const rlimit cpu{kHostileCpuSeconds, kHostileCpuSeconds};
         if (setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(123);
       }});
  EXPECT_EQ(Status(run), 0) << run.err;
  EXPECT_EQ(run.out, "p\t" + std::to_string(kHostileNames) + "\tn[0-" +
                         std::to_string(kHostileNames - 1) + "]\n");
  EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PartitionsHostileSlurmConfTest,
    ::testing::Values(
        // Nodes=ALL gathered every NodeName line's names with a reallocation a line.
        HostileShape{"AllOverOneNodeALine",
                     [] {
                       return EachNode([](const std::string& i) { return "NodeName=n" + i + "\n"; },
                                       "PartitionName=p Nodes=ALL\n");
                     }},
        // Each name of the list gathered with a reallocation of the names before it.
        HostileShape{"EachNameWithCommas",
                     [] {
                       return "NodeName=n[0-" + std::to_string(kHostileNames - 1) + "]\n" +
                              NodesEach("n");
                     }},
        // Each NodeSet's feature was looked for in every NodeName line.
        HostileShape{"NodeSetsByFeature",
                     [] {
                       return EachNode(
                           [](const std::string& i) {
                             return "NodeName=n" + i + " Features=f" + i + "\nNodeSet=s" + i +
                                    " Feature=f" + i + "\n";
                           },
                           NodesEach("s"));
                     }}),
    [](const ::testing::TestParamInfo<HostileShape>& info) { return info.param.name; });

// Every option that names a file reads a regular file only, of at most 256 MiB, and refuses
// anything else at once: a device that never ends, a FIFO with no writer (which would block the
// open), a directory, a file past the bound, a link to a device. Each refusal is one line naming
// the file, status 2, nothing on standard output; a run past 10 s is killed, failing the case.
TEST(PartitionsHostileFileTest, EveryFileOptionRefusesAtOnce) {
  const TempDir dir;
  struct FileOption {
    const char* name;
    std::vector<std::string> before;  // the arguments before the file
    std::vector<std::string> after;
    bool slurm;  // slurm.conf's reader checks the kind by name first, in its own words
  };
  const std::vector<FileOption> options{
      {"--layout", {"--layout"}, {"list"}, false},
      {"--groups", {"--slurm", Expand("@clean.conf"), "--groups"}, {"resolve", "r1"}, false},
      {"--slurm", {"--slurm"}, {"list"}, true},
  };
  for (const FileOption& option : options) {
    for (const nodepart::testing::Hostile kind : nodepart::testing::kEveryHostile) {
      const nodepart::testing::HostilePath hostile = nodepart::testing::MakeHostile(
          kind, dir.path().string(),
          std::string(option.name).substr(2) + std::to_string(static_cast<int>(kind)),
          option.slurm ? "is a directory" : "Is a directory");
      std::string cause = hostile.cause;
      if (option.slurm && cause.starts_with("not a regular file")) cause = "not a regular file";
      std::vector<std::string> args = option.before;
      args.push_back(hostile.path);
      args.insert(args.end(), option.after.begin(), option.after.end());
      const Outcome run =
          RunProgram(kProgram, {.env = {"LC_ALL=C", "TZ=UTC"}, .args = args, .prepare = [] {
                                  StandardInput("");
                                  nodepart::testing::KillAfter(10);
                                }});
      EXPECT_EQ(Status(run), 2) << option.name << " " << hostile.name;
      EXPECT_EQ(run.out, "") << option.name << " " << hostile.name;
      EXPECT_EQ(run.err, "nodepart-partitions: " + hostile.path + ": " + cause + "\n")
          << option.name << " " << hostile.name;
    }
  }
}

}  // namespace

namespace {

// check's records parsed back: what each says, and each line of --format=text made from it.
struct Checked {
  std::vector<nlohmann::json> records;
  std::vector<std::string> lines;  // "In file included from" lines and the findings' own
  int status = 0;
};

Checked CheckRun(const std::vector<std::string>& args) {
  Checked checked;
  const Outcome run = RunCommand(args);
  checked.status = Status(run);
  EXPECT_EQ(run.out, "");
  for (std::size_t start = 0; start < run.err.size();) {
    const std::size_t end = run.err.find('\n', start);
    const std::string line = run.err.substr(start, end - start);
    start = end == std::string::npos ? run.err.size() : end + 1;
    if (line.starts_with("{")) {
      checked.records.push_back(nlohmann::json::parse(line));
    } else {
      checked.lines.push_back(line);
    }
  }
  return checked;
}

// The text lines a finding's record gives, with the Include lines GCC writes before it.
std::vector<std::string> FindingLinesOf(const nlohmann::json& record) {
  std::vector<std::string> lines;
  if (record.contains("included")) {
    const std::string chain = record["included"];
    std::size_t start = 0;
    for (bool first = true;; first = false) {
      const std::size_t comma = chain.find(", ", start);
      const std::string place = chain.substr(start, comma - start);
      const bool last = comma == std::string::npos;
      lines.push_back((first ? "In file included from " : "                 from ") + place +
                      (last ? ":" : ","));
      if (last) break;
      start = comma + 2;
    }
  }
  std::string text = record["error"];
  const std::string code = record["code"];
  if (code == "node-exists") {
    text += " (partition " + std::string(record["partition"]) + ", held by " +
            std::string(record["holder"]) + ")";
  } else if (code == "partition-exists") {
    text += " (partition " + std::string(record["partition"]) + ")";
  }
  lines.push_back(std::string(record["where"]) + ": " + std::string(record["severity"]) + ": " +
                  text + " [" + code + "]");
  return lines;
}

TEST(PartitionsCheckTest, EveryFindingOnceWithItsCodeSeverityAndPlace) {
  const Checked checked = CheckRun({"--slurm", "@findings.conf", "check"});
  EXPECT_EQ(checked.status, 1);
  std::vector<std::string> seen;
  for (const nlohmann::json& record : checked.records) {
    EXPECT_EQ(record["level"], record["severity"] == "error" ? "error" : "warn") << record;
    seen.push_back(std::string(record["where"]) + " " + std::string(record["code"]) + " " +
                   std::string(record["severity"]) + " " + record.value("nodes", "-"));
  }
  const std::string conf = Expand("@findings.conf");
  const std::string incl = Expand("@findincl.conf");
  EXPECT_EQ(seen, (std::vector<std::string>{
                      conf + ":2 unplaced-node warning n[5-6]",  // n5 only in the refused a
                      conf + ":3 conflicting-node error n6",
                      conf + ":4 unmatched-feature warning -",
                      conf + ":5 undefined-node error x1",
                      conf + ":6 node-exists error n3",
                      conf + ":7 partition-exists error -",
                      incl + ":1 unplaced-node warning n7",
                      incl + ":2 empty-partition warning -",
                  }));
  // In file order of the declaration at fault: unplaced nodes at their NodeName line.
  ASSERT_EQ(checked.records.size(), 8U);
  EXPECT_EQ(checked.records[6]["included"], conf + ":8");
  EXPECT_EQ(checked.records[2]["feature"], "fpga");
  EXPECT_EQ(checked.records[4]["holder"], "a");
}

// --format=text says what the records say, one line each, as compilers write them.
TEST(PartitionsCheckTest, TextFormatIsTheRecordsAsCompilerLines) {
  for (const char* fixture : {"@findings.conf", "@overlap.conf", "@clean.conf", "@unknown.conf"}) {
    const Checked json = CheckRun({"--slurm", fixture, "check"});
    const Checked text = CheckRun({"--slurm", fixture, "--format", "text", "check"});
    EXPECT_TRUE(text.records.empty());
    std::vector<std::string> expected;
    for (const nlohmann::json& record : json.records) {
      for (std::string& line : FindingLinesOf(record)) expected.push_back(std::move(line));
    }
    EXPECT_EQ(text.lines, expected) << fixture;
    EXPECT_EQ(text.status, json.status) << fixture;
  }
}

struct StatusCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> severities;  // of the node-exists records, in order
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class PartitionsCheckStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(PartitionsCheckStatusTest, ErrorsAndWarningsGiveTheStatus) {
  std::vector<std::string> args = GetParam().args;
  args.emplace_back("check");
  const Checked checked = CheckRun(args);
  EXPECT_EQ(checked.status, GetParam().status);
  std::vector<std::string> severities;
  for (const nlohmann::json& record : checked.records) {
    if (record["code"] == "node-exists") severities.push_back(record["severity"]);
  }
  EXPECT_EQ(severities, GetParam().severities);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, PartitionsCheckStatusTest,
    ::testing::Values(
        StatusCase{"WarningsAlone", {"--slurm", "@warned.conf"}, 0, {}},
        StatusCase{"WarningsAsErrors", {"--slurm", "@warned.conf", "--werror"}, 1, {}},
        StatusCase{"NothingAtAll", {"--layout", "@null.json", "--werror"}, 0, {}},
        StatusCase{"OverlapsAreErrors", {"--slurm", "@overlaps.conf"}, 1, {"error", "error"}},
        StatusCase{"AnyOverlapAllowed",
                   {"--slurm", "@overlaps.conf", "--allow-overlap"},
                   0,
                   {"warning", "warning"}},
        StatusCase{"AllowedOverlapsUnderWerror",
                   {"--slurm", "@overlaps.conf", "--allow-overlap", "--werror"},
                   1,
                   {"warning", "warning"}},
        StatusCase{"OnlyTheOverlapsNamed",
                   {"--slurm", "@overlaps.conf", "--allow-overlap=a,b"},
                   1,
                   {"warning", "error"}},
        StatusCase{"BothPartitionsMustBeNamed",
                   {"--slurm", "@overlaps.conf", "--allow-overlap=b"},
                   1,
                   {"error", "error"}},
        // The export and the other commands keep the manager's rules: the file reads the same.
        StatusCase{"JsonLayoutsToo",
                   {"--layout", "@dup.json", "--allow-overlap=p,q"},
                   1,
                   {"warning", "error"}}));

TEST(PartitionsCheckTest, OtherCommandsStillFailOnWhatCheckReports) {
  const Outcome check = RunCommand({"--slurm", "@unknown.conf", "check"});
  EXPECT_EQ(Status(check), 1) << check.err;
  for (const char* command : {"export", "list"}) {
    const Outcome run = RunCommand({"--slurm", "@unknown.conf", "--allow-overlap", command});
    EXPECT_EQ(Status(run), 2) << command;
    EXPECT_NE(run.err.find(":3: undefined node: n2"), std::string::npos) << run.err;
  }
  const Outcome twice = RunCommand({"--slurm", "@findings.conf", "export"});
  EXPECT_EQ(Status(twice), 2);
  EXPECT_NE(twice.err.find(":3: node defined twice: n6"), std::string::npos) << twice.err;
}

TEST(PartitionsCheckTest, FormatTakesJsonOrText) {
  struct Case {
    const char* format;
    const char* error;
  };
  for (const Case& c : {Case{"--format=xml", "--format: expected json or text, not \"xml\""},
                        Case{"--format=", "--format: expected json or text, not \"\""},
                        Case{"--format", "--format needs a value (json or text)"}}) {
    const Outcome run = RunCommand({"--slurm", "@clean.conf", "check", c.format});
    EXPECT_EQ(Status(run), 2) << c.format;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

}  // namespace

// The host-name checks of each slurm.conf, and --topology's checks over the nodes of all of
// them, after the slurm.conf findings (topology.conf(5): SwitchName=, Nodes=, Switches=).
TEST(PartitionsCheckTest, TopologyAndHostNamesAreChecked) {
  Files().Write("hosts.conf",
                "NodeName=n[1-4]\nNodeName=Bad_1\nPartitionName=p Nodes=n[1-4],Bad_1\n");
  Files().Write("switches.conf", "SwitchName=s1 Nodes=n[1-2],x9\nSwitchName=top Switches=s1,s2\n");
  const Outcome run = RunCommand(
      {"--slurm", "@hosts.conf", "--topology", "@switches.conf", "--format=text", "check"});
  EXPECT_EQ(Status(run), 1) << run.err;  // s2 is named but not defined: an error
  const std::vector<std::string> lines = LinesOf(run.err);
  const auto has = [&](const std::string& code) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.ends_with("[" + code + "]"); });
  };
  EXPECT_EQ(has("bad-hostname"), 1) << run.err;
  EXPECT_EQ(has("unknown-switch-node"), 1) << run.err;
  EXPECT_EQ(has("unknown-switch"), 1) << run.err;
  EXPECT_EQ(has("untopologized-node"), 2) << run.err;  // n[3-4] and Bad_1, one per NodeName line
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.front().starts_with(Files().Path("hosts.conf") + ":2: warning:")) << run.err;
  EXPECT_TRUE(lines.back().ends_with("[untopologized-node]")) << run.err;

  // Without --topology, the host names only; a topology that cannot be read fails the run.
  const Outcome plain = RunCommand({"--slurm", "@hosts.conf", "--format=text", "check"});
  EXPECT_EQ(Status(plain), 0) << plain.err;
  EXPECT_EQ(LinesOf(plain.err).size(), 1U) << plain.err;
  const Outcome missing =
      RunCommand({"--slurm", "@hosts.conf", "--topology", "@dir/none.conf", "check"});
  EXPECT_EQ(Status(missing), 2);
  EXPECT_NE(missing.err.find("none.conf"), std::string::npos) << missing.err;
}
