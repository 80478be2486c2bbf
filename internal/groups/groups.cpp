#include "groups.hpp"

#include <algorithm>
#include <unordered_set>

namespace nodepart::groups {
namespace {

// The one resolution behind all four operations: for each label in order, `find` gives the
// stored value the label resolves to (or nullptr), and the value is appended unless `seen` says
// an equal value is already in the result.
template <typename Find, typename Seen>
std::vector<std::string> Resolve(const std::vector<std::string>& labels, Find find, Seen seen) {
  std::vector<std::string> found;
  for (const std::string& label : labels) {
    if (const std::string* const value = find(label)) {
      if (!seen(found, *value)) found.push_back(*value);
    }
  }
  return found;
}

// Against a Manager: a linear scan of the result so far.
struct AlreadyFound {
  bool operator()(const std::vector<std::string>& found, const std::string& value) const {
    return std::find(found.begin(), found.end(), value) != found.end();
  }
};

// Against an IndexedManager: a set of the stored values already found, by address. Every lookup
// of a value gives the address of its one first occurrence in the manager, and distinct values
// are stored at distinct addresses, so equal addresses mean equal values and the other way round.
// The manager does not change during the call, so the addresses stay valid throughout.
class FoundByAddress {
 public:
  explicit FoundByAddress(std::size_t labels) { addresses_.reserve(labels); }
  bool operator()(const std::vector<std::string>& /*found*/, const std::string& value) {
    return !addresses_.insert(&value).second;
  }

 private:
  std::unordered_set<const std::string*> addresses_;
};

// The ID of the partition that holds `label`, or nullptr.
template <typename AnyManager>
const std::string* PartitionIDOf(const AnyManager& pm, const std::string& label) {
  const auto* const partition = pm.LookupPartitionByMemberID(label);
  return partition != nullptr ? &partition->ID : nullptr;
}

}  // namespace

std::vector<std::string> Group::GetNodeIDs(const partitions::Manager<std::string>& pm) const {
  return Resolve(
      Labels, [&pm](const std::string& label) { return pm.LookupMember(label); }, AlreadyFound{});
}

std::vector<std::string> Group::GetNodeIDs(
    const partitions::IndexedManager<std::string>& pm) const {
  return Resolve(
      Labels, [&pm](const std::string& label) { return pm.LookupMember(label); },
      FoundByAddress(Labels.size()));
}

std::vector<std::string> Group::GetPartitions(const partitions::Manager<std::string>& pm) const {
  return Resolve(
      Labels, [&pm](const std::string& label) { return PartitionIDOf(pm, label); }, AlreadyFound{});
}

std::vector<std::string> Group::GetPartitions(
    const partitions::IndexedManager<std::string>& pm) const {
  return Resolve(
      Labels, [&pm](const std::string& label) { return PartitionIDOf(pm, label); },
      FoundByAddress(Labels.size()));
}

}  // namespace nodepart::groups
