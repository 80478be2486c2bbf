// SPDX-License-Identifier: MIT
// Uses nodepart from another project: a manager of a member type of its own, a group resolved
// against a manager of node IDs, a record type from a third library made encodable without
// changing it, and log records from a child logger with fixed fields, at levels read from the
// environment.
#include <nodepart/groups/groups.hpp>
#include <nodepart/json/encoder.hpp>
#include <nodepart/logging/logger.hpp>
#include <nodepart/partitions/manager.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// As if from a library this project does not own: its struct cannot be changed.
namespace inventory {
struct Rack {
  std::string name;
  int slots = 0;
};
}  // namespace inventory

// The rack's JSON fields, declared beside the library's type so that argument-dependent lookup
// finds them; the struct itself stays as the library wrote it.
namespace inventory {
constexpr auto JsonFields(std::type_identity<Rack>) noexcept {
  return std::tuple{std::pair{std::string_view("Name"), &Rack::name},
                    std::pair{std::string_view("Slots"), &Rack::slots}};
}
}  // namespace inventory
static_assert(nodepart::json::Record<inventory::Rack>);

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
  // Levels from the environment, for this logger's line and its named children:
  // CONSUMER_LOG=warn,slots=debug shows warnings, and every record of the slots logger.
  if (const std::optional<nodepart::errors::Error> bad =
          log.ApplyLevelsFromEnvironment("CONSUMER_LOG")) {
    log.Error().Err(bad).Msg("levels not applied");
    return 6;
  }
  const nodepart::logging::Logger slotLog =
      log.With().Name("slots", nodepart::logging::NameField::kWritten).Logger();

  partitions::Manager<fleet::Slot> slots;
  if (slots.CreatePartition("hot", std::vector<fleet::Slot>{{1, 1}, {1, 2}})) return 1;
  const std::optional<nodepart::errors::Error> err = slots.AddNodeToPartition("hot", {1, 2});
  if (!err || err->text() != "node exists: rack1/2") return 2;
  slotLog.Warn().Err(err).Msg("slot refused");

  partitions::Manager<std::string> nodes;
  if (nodes.CreatePartition("compute", std::vector<std::string>{"nid0001", "nid0002"})) return 3;
  const nodepart::groups::Group group{"jobs", {"nid0002", "login1"}};
  const std::vector<std::string> found = group.GetNodeIDs(nodes);
  if (found != std::vector<std::string>{"nid0002"}) return 4;
  log.Info().Value("group", group).Value("found", found).Msg("resolved");

  const inventory::Rack rack{"r1", 42};
  std::string text;
  if (nodepart::json::Append(text, rack) || text != R"({"Name":"r1","Slots":42})") return 5;
  log.Info().Value("rack", rack).Msg("rack");
  return 0;
}
