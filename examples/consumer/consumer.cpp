// Uses nodepart from another project: a manager of a member type of its own, a group resolved
// against a manager of node IDs, and log records from a child logger with fixed fields.
#include <nodepart/groups/groups.hpp>
#include <nodepart/logging/logger.hpp>
#include <nodepart/partitions/manager.hpp>

#include <optional>
#include <string>
#include <vector>

namespace fleet {

// A slot in a rack; its text form names it in the manager's errors.
struct Slot {
  int rack = 0;
  int position = 0;
  friend bool operator==(const Slot&, const Slot&) = default;
};

std::string MemberText(const Slot& slot) {
  return "rack" + std::to_string(slot.rack) + "/" + std::to_string(slot.position);
}

}  // namespace fleet

int main() {
  namespace partitions = nodepart::partitions;
  // Every record of this run names the site and the tool, right after its level.
  const nodepart::logging::Logger log =
      nodepart::logging::Global().With().Str("site", "fleet").Value("tool", "consumer").Logger();

  partitions::Manager<fleet::Slot> slots;
  if (slots.CreatePartition("hot", std::vector<fleet::Slot>{{1, 1}, {1, 2}})) return 1;
  const std::optional<nodepart::errors::Error> err = slots.AddNodeToPartition("hot", {1, 2});
  if (!err || err->text() != "node exists: rack1/2") return 2;
  log.Warn().Err(err).Msg("slot refused");

  partitions::Manager<std::string> nodes;
  if (nodes.CreatePartition("compute", std::vector<std::string>{"nid0001", "nid0002"})) return 3;
  const nodepart::groups::Group group{"jobs", {"nid0002", "login1"}};
  const std::vector<std::string> found = group.GetNodeIDs(nodes);
  if (found != std::vector<std::string>{"nid0002"}) return 4;
  log.Info().Value("group", group).Value("found", found).Msg("resolved");
  return 0;
}
