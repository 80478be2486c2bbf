// SPDX-License-Identifier: MIT
// The checks of a topology.conf (layouts/topology_conf.hpp) against the nodes slurm.conf defines,
// as Slurm's topology/tree plugin judges them when slurmctld starts: what it refuses is an error,
// what it logs as a warning is a warning. CheckTopology appends, in this order: no-switch (no
// switch line it keeps); then, switch by switch in file order, bad-switch (a line it drops: both
// Nodes= and Switches=, or a name past 64 bytes), duplicate-switch, unknown-switch-node,
// multihomed-node (nodes an earlier leaf switch holds too) and unknown-switch; then switch-loop,
// one finding per loop of Switches=; then untopologized-node, one finding per NodeName line
// whose nodes no leaf switch holds. Node names in findings are folded; codes in finding.hpp.
//
// Thread safety: no state; calls on distinct outputs may run at once.
#ifndef NODEPART_INTERNAL_CHECKS_TOPOLOGY_CHECKS_HPP_
#define NODEPART_INTERNAL_CHECKS_TOPOLOGY_CHECKS_HPP_

#include <span>
#include <vector>

#include "../layouts/topology_conf.hpp"
#include "finding.hpp"
#include "node_lines.hpp"

namespace nodepart::checks {

// The longest switch name the plugin keeps (HOST_NAME_MAX on Linux).
inline constexpr std::size_t kMaxSwitchName = 64;

// Appends the findings of `topology` over the nodes `nodes` define to `out`.
void CheckTopology(const layouts::Topology& topology, std::span<const NodeLine> nodes,
                   std::vector<Finding>& out);

}  // namespace nodepart::checks

#endif  // NODEPART_INTERNAL_CHECKS_TOPOLOGY_CHECKS_HPP_
