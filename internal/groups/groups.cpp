// SPDX-License-Identifier: MIT
#include "groups.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace nodepart::groups {
namespace {

using detail::AlreadyFound;
using detail::Append;
using detail::Resolve;
using detail::ResolveBoth;

// Against an IndexedManager: a set of the stored values already found, by address. Every lookup
// of a value gives the address of its one first occurrence in the manager, and distinct values
// are stored at distinct addresses, so equal addresses mean equal values and the other way round.
// The manager does not change during the call, so the addresses stay valid throughout.
//
// The set is a table of at least twice as many slots as there are labels, probed linearly, so it
// is never more than half full: one allocation per resolution and none per value, where a
// node-based set allocates and frees a node for each value found.
class FoundByAddress {
 public:
  explicit FoundByAddress(std::size_t labels)
      : slots_(std::bit_ceil(std::max<std::size_t>(8, 2 * labels))),
        shift_(64 - static_cast<unsigned>(std::countr_zero(slots_.size()))) {}

  // True when `value` was found before; otherwise notes it.
  template <typename Out>
  bool operator()(const Out& /*found*/, const std::string& value) {
    const void* const address = &value;
    // Fibonacci hashing: the high bits of the address times 2^64 / golden ratio.
    auto at = static_cast<std::size_t>(
        (reinterpret_cast<std::uintptr_t>(address) * 0x9E3779B97F4A7C15ull) >> shift_);
    const std::size_t mask = slots_.size() - 1;
    for (;; at = (at + 1) & mask) {
      if (slots_[at] == address) return true;
      if (slots_[at] == nullptr) {
        slots_[at] = address;
        return false;
      }
    }
  }

 private:
  std::vector<const void*> slots_;
  unsigned shift_;
};

// The ID of the partition that holds `label`, or nullptr.
template <typename AnyManager>
const std::string* PartitionIDOf(const AnyManager& pm, const std::string& label) {
  const auto* const partition = pm.LookupPartitionByMemberID(label);
  return partition != nullptr ? &partition->ID : nullptr;
}

// The node IDs that the labels resolve to, and the IDs of the partitions that hold them, as
// either kind of result.
template <typename Out>
Out NodeIDs(const std::vector<std::string>& labels, const partitions::Manager<std::string>& pm) {
  return Resolve<Out, Append::kStoredValue>(
      labels, [&pm](const std::string& label) { return pm.LookupMember(label); }, AlreadyFound{});
}

template <typename Out>
Out NodeIDs(const std::vector<std::string>& labels,
            const partitions::IndexedManager<std::string>& pm) {
  return Resolve<Out, Append::kLabel>(
      labels, [&pm](const std::string& label) { return pm.LookupMember(label); },
      FoundByAddress(labels.size()));
}

template <typename Out>
Out PartitionIDs(const std::vector<std::string>& labels,
                 const partitions::Manager<std::string>& pm) {
  return Resolve<Out, Append::kStoredValue>(
      labels, [&pm](const std::string& label) { return PartitionIDOf(pm, label); }, AlreadyFound{});
}

template <typename Out>
Out PartitionIDs(const std::vector<std::string>& labels,
                 const partitions::IndexedManager<std::string>& pm) {
  return Resolve<Out, Append::kStoredValue>(
      labels, [&pm](const std::string& label) { return PartitionIDOf(pm, label); },
      FoundByAddress(labels.size()));
}

}  // namespace

void Found::Reserve(std::size_t n) {
  if (n > (Spilled() ? heap_.capacity() : kInlineCapacity)) Spill(n);
}

void Found::PushBack(std::string_view value) {
  if (!Spilled()) Spill(2 * kInlineCapacity);
  heap_.push_back(value);
}

void Found::Spill(std::size_t n) {
  heap_.reserve(n);  // first: should it throw, nothing has moved
  if (size_ == 0) return;
  heap_.insert(heap_.end(), inline_.values, inline_.values + size_);
  size_ = 0;
}

std::vector<std::string> Group::GetNodeIDs(const partitions::Manager<std::string>& pm) const {
  return NodeIDs<std::vector<std::string>>(Labels, pm);
}

std::vector<std::string> Group::GetNodeIDs(
    const partitions::IndexedManager<std::string>& pm) const {
  return NodeIDs<std::vector<std::string>>(Labels, pm);
}

std::vector<std::string> Group::GetPartitions(const partitions::Manager<std::string>& pm) const {
  return PartitionIDs<std::vector<std::string>>(Labels, pm);
}

std::vector<std::string> Group::GetPartitions(
    const partitions::IndexedManager<std::string>& pm) const {
  return PartitionIDs<std::vector<std::string>>(Labels, pm);
}

Found Group::FindNodeIDs(const partitions::Manager<std::string>& pm) const {
  return NodeIDs<Found>(Labels, pm);
}

Found Group::FindNodeIDs(const partitions::IndexedManager<std::string>& pm) const {
  return NodeIDs<Found>(Labels, pm);
}

Found Group::FindPartitions(const partitions::Manager<std::string>& pm) const {
  return PartitionIDs<Found>(Labels, pm);
}

Found Group::FindPartitions(const partitions::IndexedManager<std::string>& pm) const {
  return PartitionIDs<Found>(Labels, pm);
}

Resolution Group::Find(const partitions::IndexedManager<std::string>& pm) const {
  return ResolveBoth<Append::kLabel>(Labels, pm, FoundByAddress(Labels.size()),
                                     FoundByAddress(Labels.size()));
}

}  // namespace nodepart::groups
