// SPDX-License-Identifier: MIT
#include "fold_names.hpp"

#include "../nodesets/node_set.hpp"

namespace nodepart::layouts {

std::string FoldNames(std::span<const std::string> names) {
  nodesets::NodeSet set;
  if (!nodesets::NodeSet::FromNames(names, set)) return set.Fold();
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ',';
    joined += name;
  }
  return joined;
}

}  // namespace nodepart::layouts
