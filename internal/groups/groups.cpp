// SPDX-License-Identifier: MIT
#include "groups.hpp"

#include <algorithm>

namespace nodepart::groups {
namespace {

void AppendOnce(std::vector<std::string>& found, const std::string& value) {
  if (std::find(found.begin(), found.end(), value) == found.end()) found.push_back(value);
}

}  // namespace

std::vector<std::string> Group::GetNodeIDs(const partitions::Manager<std::string>& pm) const {
  std::vector<std::string> foundNodes;
  for (const std::string& label : Labels) {
    if (const std::string* const nodeID = pm.LookupMember(label)) AppendOnce(foundNodes, *nodeID);
  }
  return foundNodes;
}

std::vector<std::string> Group::GetPartitions(const partitions::Manager<std::string>& pm) const {
  std::vector<std::string> foundPartitions;
  for (const std::string& label : Labels) {
    if (const auto* const partition = pm.LookupPartitionByMemberID(label)) {
      AppendOnce(foundPartitions, partition->ID);
    }
  }
  return foundPartitions;
}

}  // namespace nodepart::groups
