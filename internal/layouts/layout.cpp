// SPDX-License-Identifier: MIT
#include "layout.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace nodepart::layouts {
namespace {

using Manager = partitions::IndexedManager<std::string>;

// The eight bytes at `at` as a number, the first the most significant.
std::uint64_t BigEndianWord(const char* at) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// Whether `before` comes before `name`, both of one length, by their bytes as string_view
// compares them. From 8 to 16 bytes, two words cover them, the second overlapping the first,
// rather than a call of memcmp for each pair of names.
bool BytesBefore(std::string_view before, std::string_view name) noexcept {
  const std::size_t size = name.size();
  if (size < 8 || size > 16) return before < name;
  const std::uint64_t first = BigEndianWord(before.data());
  const std::uint64_t other = BigEndianWord(name.data());
  if (first != other) return first < other;
  return BigEndianWord(before.data() + size - 8) < BigEndianWord(name.data() + size - 8);
}

// Whether each name comes after the one before it, shorter names first, then by their bytes: then
// no name is there twice. Hostlists write their names so, one range after another.
bool Ascending(const std::vector<std::string>& names) noexcept {
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::string_view before = names[i - 1];
    const std::string_view name = names[i];
    if (before.size() > name.size()) return false;
    if (before.size() == name.size() && !BytesBefore(before, name)) return false;
  }
  return true;
}

// Room in the manager's index for every name of `entries` at once: an upper bound, as some may
// be refused.
void ReserveFor(std::span<const PartitionEntry> entries, Layout& layout) {
  std::size_t names = 0;
  for (const PartitionEntry& entry : entries) {
    if (entry.nodes) names += entry.nodes->size();
  }
  layout.manager.ReserveMembers(names);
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
        manager.CreatePartitionFrom(entry.id, own != nullptr ? *own : copy);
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
  ReserveFor(entries, layout);
  for (const PartitionEntry& entry : entries) LoadEntry(entry, nullptr, layout);
}

void Load(std::vector<PartitionEntry>&& entries, Layout& layout) {
  ReserveFor(entries, layout);
  for (PartitionEntry& entry : entries) {
    LoadEntry(entry, &entry.nodes, layout);
    entry.nodes.reset();
  }
}

}  // namespace nodepart::layouts
