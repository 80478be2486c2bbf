// SPDX-License-Identifier: MIT
#include "layout.hpp"

#include <utility>

namespace nodepart::layouts {

// Gives each entry one create call and then one add call per listed node, keeping whatever error
// the manager returns. A refused create skips that entry's nodes; a refused add skips that node
// alone.
void Load(std::span<const PartitionEntry> entries, Layout& layout) {
  partitions::IndexedManager<std::string>& manager = layout.manager;
  for (const PartitionEntry& entry : entries) {
    if (std::optional<errors::Error> refused = manager.CreatePartition(entry.id, std::nullopt)) {
      layout.refusals.push_back(
          Refusal{std::move(*refused), entry.id, std::nullopt, std::nullopt, entry.where});
      continue;
    }
    if (!entry.nodes) continue;
    for (const std::string& node : *entry.nodes) {
      std::optional<errors::Error> refused = manager.AddNodeToPartition(entry.id, node);
      if (!refused) continue;
      // Asked after the refusal, so it finds the earlier holder; its ID is copied into the record
      // below.
      const partitions::partition<std::string>* const holder =
          manager.LookupPartitionByMemberID(node);
      layout.refusals.push_back(
          Refusal{std::move(*refused), entry.id, node,
                  holder != nullptr ? std::optional(holder->ID) : std::nullopt, entry.where});
    }
  }
}

}  // namespace nodepart::layouts
