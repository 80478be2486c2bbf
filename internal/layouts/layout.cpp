// SPDX-License-Identifier: MIT
#include "layout.hpp"

#include <string_view>
#include <utility>

namespace nodepart::layouts {
namespace {

using Manager = partitions::IndexedManager<std::string>;

// Whether each name comes after the one before it, shorter names first, then by their bytes: then
// no name is there twice. Hostlists write their names so, one range after another.
bool Ascending(const std::vector<std::string>& names) noexcept {
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::string_view before = names[i - 1];
    const std::string_view name = names[i];
    if (before.size() > name.size()) return false;
    if (before.size() == name.size() && before >= name) return false;
  }
  return true;
}

// One AddNodeToPartition per name, each refusal kept.
void AddOneByOne(const PartitionEntry& entry, const std::vector<std::string>& names,
                 Layout& layout) {
  for (const std::string& node : names) {
    std::optional<errors::Error> refused = layout.manager.AddNodeToPartition(entry.id, node);
    if (!refused) continue;
    const partitions::partition<std::string>* const holder =
        layout.manager.LookupPartitionByMemberID(node);
    layout.refusals.push_back(Refusal{std::move(*refused), entry.id, node,
                                      holder != nullptr ? std::optional(holder->ID) : std::nullopt,
                                      entry.where});
  }
}

// Loads one entry. A node list none of whose names the manager holds, nor the entry twice,
// gives the same manager whether its names are added one by one or given to CreatePartition at
// once, which checks each name and indexes the partition in one pass over the list, and sizes
// the list once. Such a list is tried at once, as `own` when given (the entry's own names, which
// the manager takes over unless it refuses them), else as a copy.
void LoadEntry(const PartitionEntry& entry, std::optional<std::vector<std::string>>* own,
               Layout& layout) {
  Manager& manager = layout.manager;
  if (entry.nodes && !entry.nodes->empty() && Ascending(*entry.nodes)) {
    std::optional<std::vector<std::string>> copy;
    if (own == nullptr) copy = entry.nodes;
    std::optional<errors::Error> refused =
        manager.createPartition(entry.id, own != nullptr ? *own : copy);
    if (!refused) return;
    if (*refused == partitions::ErrExists) {
      layout.refusals.push_back(
          Refusal{std::move(*refused), entry.id, std::nullopt, std::nullopt, entry.where});
      return;
    }
  }
  if (std::optional<errors::Error> refused = manager.CreatePartition(entry.id, std::nullopt)) {
    layout.refusals.push_back(
        Refusal{std::move(*refused), entry.id, std::nullopt, std::nullopt, entry.where});
    return;
  }
  if (entry.nodes) AddOneByOne(entry, *entry.nodes, layout);
}

}  // namespace

void Load(std::span<const PartitionEntry> entries, Layout& layout) {
  for (const PartitionEntry& entry : entries) LoadEntry(entry, nullptr, layout);
}

void Load(std::vector<PartitionEntry>&& entries, Layout& layout) {
  for (PartitionEntry& entry : entries) {
    LoadEntry(entry, &entry.nodes, layout);
    entry.nodes.reset();
  }
}

}  // namespace nodepart::layouts
