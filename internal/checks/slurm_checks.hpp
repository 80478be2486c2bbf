// SPDX-License-Identifier: MIT
// The checker's findings of a slurm.conf, from what layouts::ReadSlurmConfDeclared read of it and
// what the manager refused when its entries were loaded (layouts::Load): the manager's refusals
// (node-exists, partition-exists), nodes no NodeName line defines, nodes defined twice (agreeing
// or not), defined nodes no partition holds, partitions that end with no nodes and NodeSets
// whose Feature= no node has. Findings come in the order of the declarations at fault, in reading
// order, and for one declaration in the order above; docs/partitions.md has each with its
// severity. Every set the checks need is computed with set operations, never name by name.
//
// Ownership: the findings own their text; nothing is kept of the arguments.
// Thread safety: no state; calls may run at once.
#ifndef NODEPART_INTERNAL_CHECKS_SLURM_CHECKS_HPP_
#define NODEPART_INTERNAL_CHECKS_SLURM_CHECKS_HPP_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../layouts/layout.hpp"
#include "../layouts/slurm_conf.hpp"
#include "finding.hpp"
#include "node_lines.hpp"

namespace nodepart::checks {

// The overlaps between partitions declared intended: a node that two partitions hold is then a
// warning, not an error. With `allowed` and no partitions, any two may overlap; with partitions,
// two of them may (a node a partition lists twice is no overlap).
struct OverlapRule {
  bool allowed = false;
  std::vector<std::string> partitions;
  [[nodiscard]] bool Allows(std::string_view partition, std::string_view holder) const;
};

// The NodeName lines of `conf`, for the checks over NodeLines.
[[nodiscard]] std::vector<NodeLine> NodeLines(const layouts::SlurmConf& conf);

// The manager's refusals as findings: the refused nodes of one entry that one partition holds are
// one node-exists finding ("node exists: " and the nodes folded; for one node, exactly the
// manager's error), an entry refused whole a partition-exists one.
[[nodiscard]] std::vector<Finding> RefusalFindings(std::span<const layouts::Refusal> refusals,
                                                   const OverlapRule& overlap);

// Every finding of `conf`, whose entries were loaded into `layout` with `refusals` (theirs, a
// part of layout.refusals). The entries' names are not read: a load may have taken them.
[[nodiscard]] std::vector<Finding> CheckSlurmConf(const layouts::SlurmConf& conf,
                                                  const layouts::Layout& layout,
                                                  std::span<const layouts::Refusal> refusals,
                                                  const OverlapRule& overlap);

}  // namespace nodepart::checks

#endif  // NODEPART_INTERNAL_CHECKS_SLURM_CHECKS_HPP_
