// SPDX-License-Identifier: MIT
#include "check_sources.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../checks/finding_line.hpp"
#include "temp_dir.hpp"

namespace nodepart::sources {
namespace {

// The findings in words, the fixture's directory left out of every path.
std::vector<std::string> Lines(const Checked& checked, const std::string& dir) {
  std::vector<std::string> lines;
  for (const checks::Finding& finding : checked.findings) {
    std::string line;
    checks::AppendFindingLine(finding, line);
    for (std::size_t at = line.find(dir); at != std::string::npos; at = line.find(dir, at)) {
      line.erase(at, dir.size());
    }
    lines.push_back(line);
  }
  return lines;
}

// One layout from a slurm.conf and a layout file after it, checked against a topology: the
// findings of each source in source order, the topology's last, each source's partitions in the
// one manager.
TEST(CheckSourcesTest, GathersEverySourcesFindingsInOrderIntoOneLayout) {
  const testing::TempDir dir;
  const std::string conf = dir.Write("slurm.conf",
                                     "NodeName=n[1-3]\n"
                                     "PartitionName=p1 Nodes=n[1-2]\n");
  const std::string layout = dir.Write("layout.json", R"([{"ID":"p2","Members":["n2","n9"]}])");
  const std::string topology = dir.Write("topology.conf", "SwitchName=s1 Nodes=n[1-2]\n");
  Checked checked;
  const std::vector<Source> sources{{Source::Kind::kSlurm, conf}, {Source::Kind::kLayout, layout}};
  ASSERT_EQ(CheckSources(sources, {.overlap = {}, .topology = topology}, checked), std::nullopt);
  const std::string prefix = dir.path().string() + "/";
  EXPECT_EQ(Lines(checked, prefix),
            (std::vector<std::string>{
                "slurm.conf:1: warning: node n3 is in no partition [unplaced-node]\n",
                "layout.json:1: error: node exists: n2 (partition p2, held by p1) [node-exists]\n",
                "slurm.conf:1: warning: node n3 is under no leaf switch [untopologized-node]\n"}));
  ASSERT_EQ(checked.confs.size(), 1U);
  const auto* p2 = checked.layout.manager.LookupPartitionByID("p2");
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(p2->Members, (std::vector<std::string>{"n9"}));
  EXPECT_EQ(checked.layout.manager.LookupPartitionByMemberID("n2")->ID, "p1");
}

// A source that cannot be read fails the check with its reader's error, and what the sources
// before it gave stays.
TEST(CheckSourcesTest, AnUnreadableSourceFailsAndKeepsWhatCameBefore) {
  const testing::TempDir dir;
  const std::string conf = dir.Write("slurm.conf", "NodeName=n[1-2]\nPartitionName=p1 Nodes=n1\n");
  const std::string missing = (dir.path() / "missing.json").string();
  Checked checked;
  const std::vector<Source> sources{{Source::Kind::kSlurm, conf}, {Source::Kind::kLayout, missing}};
  const std::optional<errors::Error> err = CheckSources(sources, {}, checked);
  ASSERT_NE(err, std::nullopt);
  EXPECT_NE(err->text().find(missing), std::string_view::npos) << err->text();
  ASSERT_EQ(checked.findings.size(), 1U);
  EXPECT_EQ(checked.findings[0].code, checks::kUnplacedNode);
  EXPECT_TRUE(checked.layout.manager.ContainsPartition("p1"));
}

// The reading of the other commands: every source's entries into one manager, under its rules.
TEST(LoadSourcesTest, LoadsEverySourceInOrderOrNothing) {
  const testing::TempDir dir;
  const std::string conf = dir.Write("slurm.conf", "NodeName=n[1-2]\nPartitionName=p1 Nodes=n1\n");
  const std::string layout = dir.Write("layout.json", R"([{"ID":"p1","Members":["n2"]}])");
  std::vector<layouts::PartitionEntry> entries;
  layouts::Layout loaded;
  const std::vector<Source> sources{{Source::Kind::kSlurm, conf}, {Source::Kind::kLayout, layout}};
  ASSERT_EQ(LoadSources(sources, entries, loaded), std::nullopt);
  ASSERT_EQ(loaded.refusals.size(), 1U);
  EXPECT_EQ(loaded.refusals[0].error, partitions::ErrExists);

  layouts::Layout untouched;
  const std::vector<Source> failing{{Source::Kind::kSlurm, conf},
                                    {Source::Kind::kSlurm, (dir.path() / "none").string()}};
  entries.clear();
  EXPECT_NE(LoadSources(failing, entries, untouched), std::nullopt);
  EXPECT_FALSE(untouched.manager.GetPartitions().has_value());
}

}  // namespace
}  // namespace nodepart::sources
