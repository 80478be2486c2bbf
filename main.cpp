// The nodepart program: runs one fixed scenario against a partition manager of node IDs and
// reports it as JSON log records on standard error. It takes no arguments, reads nothing and
// always exits with status 0.
#include <optional>
#include <string>
#include <vector>

#include <nodepart/errors/error.hpp>
#include <nodepart/logging/logger.hpp>
#include <nodepart/partitions/manager.hpp>

namespace {

using nodepart::errors::Error;
using nodepart::logging::Global;

// Reports a failed operation as an error record; the run goes on either way.
void unwrapError(const std::optional<Error>& err) {
  if (!err) return;
  Global().Error().Err(*err).Msg("something went wrong...");
}

}  // namespace

int main() {
  nodepart::partitions::Manager<std::string> pm;

  unwrapError(pm.CreatePartition("test1", std::vector<std::string>{"nid0003"}));
  unwrapError(pm.CreatePartition("test2", std::nullopt));
  unwrapError(pm.CreatePartition("test2", std::nullopt));
  unwrapError(pm.AddNodeToPartition("test1", "nid0001"));
  unwrapError(pm.AddNodeToPartition("test1", "nid0001"));
  unwrapError(pm.AddNodeToPartition("test2", "nid0002"));

  Global().Info().Value("manager.partitions", pm.GetPartitions()).Msg("partition manager");
  return 0;
}
