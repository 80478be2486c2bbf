// SPDX-License-Identifier: MIT
// The host-name check of the nodes a configuration defines: a node name is a host name, and
// Slurm resolves it as one (NodeHostname defaults to NodeName), so CheckHostnames appends a
// bad-hostname warning for each NodeName line with names that are not RFC 1123 host names
// (labels of letters, digits and '-', 1 to 63 bytes, neither starting nor ending with '-', dots
// between them, 253 bytes in all), then one for each line with names that differ only in case
// from another defined name (DNS compares names ignoring case). Warnings, as slurmctld takes
// such names: it starts, and the nodes cannot be reached by those names. Names are folded.
//
// Cost: the patterns of each line's set are judged (texts and the widths of their numbers), not
// its names, save a pattern whose longest names pass a bound its shortest do not; case is
// compared by counting the lower-cased set against the set, name by name only when they differ
// and only for the names with capitals.
//
// Thread safety: no state; calls on distinct outputs may run at once.
#ifndef NODEPART_INTERNAL_CHECKS_HOSTNAME_CHECKS_HPP_
#define NODEPART_INTERNAL_CHECKS_HOSTNAME_CHECKS_HPP_

#include <span>
#include <string_view>
#include <vector>

#include "finding.hpp"
#include "node_lines.hpp"

namespace nodepart::checks {

// Appends the bad-hostname findings of the nodes `nodes` define to `out`.
void CheckHostnames(std::span<const NodeLine> nodes, std::vector<Finding>& out);

// Whether `name` is an RFC 1123 host name, as above.
[[nodiscard]] bool IsHostname(std::string_view name) noexcept;

}  // namespace nodepart::checks

#endif  // NODEPART_INTERNAL_CHECKS_HOSTNAME_CHECKS_HPP_
