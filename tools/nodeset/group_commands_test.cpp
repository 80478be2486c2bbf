// SPDX-License-Identifier: MIT
// The group side of a run, driven in process with sources given in code: when the group
// configuration is loaded (at its first use only, as `nodeset` loads it), what a failed load
// does, and -s. The outputs of the group commands are checked end to end against nodeset in
// tests/nodeset_groups_program_test.cpp.
#include "group_commands.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options.hpp"
#include "run.hpp"

namespace nodepart::nodeset_command {
namespace {

// Runs a command line with sources in code (or a load that fails); counts the loads.
struct Runner {
  std::optional<std::string> loadError{};
  std::string input{};
  int loads = 0;

  Outcome operator()(std::vector<std::string_view> args) {
    const Parsed parsed = ParseCommandLine(args);
    EXPECT_EQ(parsed.action, Parsed::Action::kRun) << parsed.error;
    const GroupLoader load = [this](nodesets::GroupResolver& out) -> std::optional<errors::Error> {
      ++loads;
      if (loadError) return errors::Error(*loadError);
      auto racks = std::make_unique<nodesets::GroupSource>("racks");
      racks->SetGroup("rack1", "n[1-4]");
      racks->SetGroup("rack2", "n[5-8]");
      auto roles = std::make_unique<nodesets::GroupSource>("roles");
      roles->SetGroup("login", "n1");
      EXPECT_EQ(out.AddSource(std::move(racks)), std::nullopt);
      EXPECT_EQ(out.AddSource(std::move(roles)), std::nullopt);
      return std::nullopt;
    };
    return Execute(
        parsed.options,
        [this] {
          return Input{input, std::nullopt};
        },
        {}, load);
  }
};

struct LoadCase {
  const char* name;
  std::vector<std::string_view> args;
  std::string input;
  int loads;  // whether the run loads the configuration
  std::string out;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

// The configuration is read once, and only when the run needs it: for a group, a wildcard,
// -s, -a or a group command; never for names alone (nor for '@' in a comment of standard
// input, which is no set).
TEST_P(LoadTest, LoadsOnlyWhatTheRunUses) {
  const LoadCase& c = GetParam();
  Runner run{.input = c.input};
  const Outcome outcome = run(c.args);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(run.loads, c.loads);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTest,
    ::testing::Values(
        LoadCase{"Names", {"-f", "n1", "n2"}, "", 0, "n[1-2]\n"},
        LoadCase{"NamesOnStandardInput", {"-f"}, "n1 # @rack1 n*\n", 0, "n1\n"},
        LoadCase{"Group", {"-f", "n9", "@rack1"}, "", 1, "n[1-4,9]\n"},
        LoadCase{"GroupsManyTimes", {"-c", "@rack1", "-x", "@rack2", "@racks:rack2"}, "", 1, "8\n"},
        LoadCase{"Wildcard", {"-f", "n[1-2]", "-i", "n?"}, "", 1, "n[1-2]\n"},
        LoadCase{"GroupOnStandardInput", {"-f"}, "n9\n@rack2\n", 1, "n[5-9]\n"},
        LoadCase{"SourceChosen", {"-s", "roles", "-f", "n1"}, "", 1, "n1\n"},
        LoadCase{"AllNodes", {"-a", "-f"}, "", 1, "n[1-8]\n"},
        LoadCase{"Listing", {"-s", "roles", "-l"}, "", 1, "@roles:login\n"},
        LoadCase{"Sources", {"--groupsources"}, "", 1, "racks (default)\nroles\n"},
        LoadCase{"Regroup", {"-r", "n[1-5]"}, "", 1, "@rack1,n5\n"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// A configuration that cannot be read fails the runs that need it, with its message and where
// the first use was, and no other.
TEST(LoadTest, AFailedLoadFailsOnlyTheRunsThatNeedIt) {
  Runner run{.loadError = "groups.conf:3: no section"};
  Outcome outcome = run({"-f", "n[1-2]"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "n[1-2]\n");

  outcome = run({"-f", "n1", "n[2-3],@rack1"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "nodepart-nodeset: groups.conf:3: no section at offset 7 of argument 3: "
            "\"n[2-3],@rack1\"\n");

  outcome = run({"-r", "n1"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "nodepart-nodeset: groups.conf:3: no section\n");
  EXPECT_EQ(run.loads, 2);
}

// Standard input's words are added in one pass; the first that names a group loads the
// sources, and the words from it on are read again: those before it count once, and the places
// of a later failure are still in the whole input.
TEST(LoadTest, StandardInputLoadsAtItsFirstGroupAndReadsOn) {
  Runner run{.input = "n9 n10\n# @rack1\n  @rack2 n*\n@roles:login\nn[1\n"};
  Outcome outcome = run({"-f"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "nodepart-nodeset: unbalanced bracket: '[' is never closed at offset 42 of standard "
            "input, line 5: \"n[1\"\n");
  EXPECT_EQ(run.loads, 1);

  run.input = "n9 n10\n# @rack1\n  @rack2 n1*\n@roles:login\n";
  outcome = run({"-c"});
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "7\n");  // n[5-10] and n1, the one node of the source n1* matches

  Runner failing{.loadError = "groups.conf:3: no section", .input = "n1\n n2 @x\n"};
  outcome = failing({"-f"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "nodepart-nodeset: groups.conf:3: no section at offset 7 of standard input, line 2: "
            "\"@x\"\n");
}

// -s names the source of "@g" and of the group commands; an unknown one fails every run that
// names it, before anything is read.
TEST(LoadTest, TheSourceChosenIsTheDefault) {
  Runner run{.input = "n1\n"};
  Outcome outcome = run({"-s", "roles", "-f", "@login", "@racks:rack1"});
  EXPECT_EQ(outcome.out, "n[1-4]\n");

  outcome = run({"-s", "nosuch", "-c", "n1"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "nodepart-nodeset: unknown group source \"nosuch\"\n");
}

// With range sets (-R) a group source is ignored, with a warning, once it is known to exist.
TEST(LoadTest, AGroupSourceWithRangeSetsIsIgnoredWithAWarning) {
  Runner run;
  Outcome outcome = run({"-R", "-s", "roles", "-f", "1-3"});
  EXPECT_EQ(outcome.out, "1-3\n");
  EXPECT_EQ(outcome.err, "nodepart-nodeset: warning: option group source \"roles\" ignored\n");
  outcome = run({"-q", "-R", "-s", "roles", "-f", "1-3"});
  EXPECT_EQ(outcome.out, "1-3\n");
  EXPECT_EQ(outcome.err, "");
}

// Without a loader there is no source: names work, a group is an error naming the reference.
TEST(LoadTest, WithoutConfigurationThereIsNoSource) {
  const auto execute = [](std::vector<std::string_view> args) {
    const Parsed parsed = ParseCommandLine(args);
    return Execute(parsed.options, [] { return Input{}; });
  };
  EXPECT_EQ(execute({"-f", "n1"}).out, "n1\n");
  EXPECT_EQ(execute({"--groupsources"}).out, "");
  const Outcome outcome = execute({"-f", "@g"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "nodepart-nodeset: no default group source (in \"@g\") at offset 0 of argument 2: "
            "\"@g\"\n");
}

}  // namespace
}  // namespace nodepart::nodeset_command
