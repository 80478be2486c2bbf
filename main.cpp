// SPDX-License-Identifier: MIT
// The nodepart program: runs one fixed scenario against a partition manager of node IDs, resolves
// two groups against it, and reports everything as JSON log records on standard error. It takes
// no arguments, reads nothing and always exits with status 0.
#include <nodepart/groups/groups.hpp>
#include <nodepart/logging/logger.hpp>
#include <nodepart/partitions/manager.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main.hpp"

// Everything main calls whose code the compiler can see (the manager's operations, the
// program's helpers, the standard library's strings and vectors, the encoder's templates) is
// inlined into it, to be done once with what is known of the scenario.
[[gnu::flatten]] int main() {
  using namespace std::string_literals;
  using nodepart::logging::Global;
  using nodepart::program::QuotedJSON;
  using nodepart::program::Strings;
  using nodepart::program::unwrapError;

  nodepart::partitions::Manager<std::string> pm;

  // The strings are made from literals of known length (the s suffix) rather than from C
  // strings, each measured again with strlen, and the labels in place (Strings) rather than
  // copied from an initializer list of strings.

  // The list of test1 is given room for the node the scenario adds to it later, so that it is
  // sized once.
  std::vector<std::string> test1Members;
  test1Members.reserve(2);
  test1Members.emplace_back("nid0003"s);
  unwrapError(pm.CreatePartition("test1"s, std::move(test1Members)));
  unwrapError(pm.CreatePartition("test2"s, std::nullopt));
  unwrapError(pm.CreatePartition("test2"s, std::nullopt));
  unwrapError(pm.AddNodeToPartition("test1", "nid0001"s));
  unwrapError(pm.AddNodeToPartition("test1", "nid0001"s));
  unwrapError(pm.AddNodeToPartition("test2", "nid0002"s));

  const nodepart::groups::Group g1{"group1"s, Strings({"nid0001", "nid0002", "hello"})};
  const nodepart::groups::Group g2{"group2"s, Strings({"nid0001", "nid0003", "world"})};

  // The resolutions as views of the manager's strings, both lists of a group in one look-up of
  // each label, and their texts in buffers of the stack: nothing allocates for groups this small.
  // Each list's field is the one Value would write for its ToJSON text, made in one pass
  // (QuotedJSON, main.hpp) and given to the record as it stands (RawJSON).
  nodepart::logging::Buffer g1NodeText;
  nodepart::logging::Buffer g1PartitionText;
  nodepart::logging::Buffer g2NodeText;
  nodepart::logging::Buffer g2PartitionText;
  const nodepart::groups::Resolution g1Found = g1.Find(pm);
  const nodepart::groups::Resolution g2Found = g2.Find(pm);
  const std::string_view g1NodeIDs = QuotedJSON(g1NodeText, g1Found.nodeIDs);
  const std::string_view g1PartitionIDs = QuotedJSON(g1PartitionText, g1Found.partitionIDs);
  const std::string_view g2NodeIDs = QuotedJSON(g2NodeText, g2Found.nodeIDs);
  const std::string_view g2PartitionIDs = QuotedJSON(g2PartitionText, g2Found.partitionIDs);

  Global().Info().Value("manager.partitions", pm.GetPartitions()).Msg("partition manager");
  Global()
      .Info()
      .Value("group", g1)
      .RawJSON("found node IDs in manager", g1NodeIDs)
      .RawJSON("partitions containing found nodes", g1PartitionIDs)
      .Msg("group 1");
  Global()
      .Info()
      .Value("group", g2)
      .RawJSON("found node IDs in manager", g2NodeIDs)
      .RawJSON("partitions containing found nodes", g2PartitionIDs)
      .Msg("group 2");
  return 0;
}
