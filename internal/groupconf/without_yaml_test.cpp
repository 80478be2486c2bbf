// SPDX-License-Identifier: MIT
// The group configuration of a build without yaml-cpp: groups.conf, its confdir and upcalls are
// read as in every build, and a *.yaml file of an autodir is refused, never passed over.
#include <gtest/gtest.h>

#include <nodepart/groupconf/groupconf.hpp>
#include <nodepart/groupconf/yaml_groups.hpp>
#include <nodepart/nodesets/node_set.hpp>

#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace nodepart::groupconf {
namespace {

using testing::TempDir;

Config InDir(const TempDir& dir) {
  Config config;
  config.groupsconf = (dir.path() / "groups.conf").string();
  config.upcalls.stderrFd = -1;
  return config;
}

TEST(WithoutYaml, AYamlFileOfAnAutodirIsRefused) {
  const TempDir dir;
  dir.Write("groups.conf", "[Main]\nautodir: $CFGDIR/a\n[up]\nmap: echo n1\n");
  const std::string yaml = dir.Write("a/x.yaml", "s:\n  g: n1\n");
  nodesets::GroupResolver resolver;
  ASSERT_EQ(resolver.AddSource(std::make_unique<nodesets::GroupSource>("before")), std::nullopt);
  const auto err = LoadResolver(InDir(dir), resolver);
  ASSERT_NE(err, std::nullopt);
  EXPECT_EQ(err->cause(), &ErrYamlUnsupported);
  EXPECT_EQ(err->text(), yaml + ": YAML group files are not supported by this build");
  EXPECT_EQ(resolver.Sources(), std::vector<std::string>{"before"});  // left as it was
}

TEST(WithoutYaml, GroupsConfConfdirAndUpcallsAreRead) {
  const TempDir dir;
  dir.Write("groups.conf",
            "[Main]\ndefault: up\nconfdir: $CFGDIR/c\nautodir: $CFGDIR/a\n"
            "[up]\nmap: echo n[1-2] $GROUP\n");
  dir.Write("c/more.conf", "[more]\nmap: echo m1\n");
  dir.Write("a/notes.txt", "only *.yaml files are group files\n");
  nodesets::GroupResolver resolver;
  ASSERT_EQ(LoadResolver(InDir(dir), resolver), std::nullopt);
  EXPECT_EQ(resolver.Sources(), (std::vector<std::string>{"up", "more"}));
  nodesets::NodeSet nodes;
  ASSERT_EQ(resolver.GroupNodes("", "n3", nodes), std::nullopt);
  EXPECT_EQ(nodes.Fold(), "n[1-3]");
  ASSERT_EQ(resolver.GroupNodes("more", "g", nodes), std::nullopt);
  EXPECT_EQ(nodes.Fold(), "m1");
}

}  // namespace
}  // namespace nodepart::groupconf
