// SPDX-License-Identifier: MIT
// The switches topology.conf declares for Slurm's topology/tree plugin, read as Slurm reads the
// file (the line layer slurm.conf shares: Include, comments, escapes, continuations, quotes):
// each SwitchName= line with its Nodes= (a hostlist), Switches= (a hostlist of switch names) and
// LinkSpeed=, in file order, with where it stands and the Include lines that led there. The
// block plugin's BlockName= and BlockSizes= lines are read and passed over; any other keyword,
// or another key on a SwitchName line, is refused, as slurmctld refuses it. Nothing is checked
// against slurm.conf here: that is checks/topology_checks.hpp.
//
// Errors (the returned value; `out` is left as it was) start with "FILE:LINE: " as slurm.conf's
// do (only an unreadable file the caller names is "FILE: cause"), of cause ErrBadTopologyConf
// or of the file's or the hostlist's own. `options.limit` bounds the names of all the Nodes= and
// Switches= values together.
//
// Thread safety: no state; calls on distinct outputs may run at once.
#ifndef NODEPART_INTERNAL_LAYOUTS_TOPOLOGY_CONF_HPP_
#define NODEPART_INTERNAL_LAYOUTS_TOPOLOGY_CONF_HPP_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../errors/error.hpp"
#include "../nodesets/node_set.hpp"
#include "../nodesets/nodesets.hpp"
#include "../text/place.hpp"

namespace nodepart::layouts {

inline constexpr errors::Sentinel ErrBadTopologyConf{"malformed topology.conf"};

struct Switch {
  std::string name;                      // SwitchName=, one name as written (not a hostlist)
  std::optional<std::string> nodes;      // Nodes= as written, if the line has it
  nodesets::NodeSet nodeSet;             // its names (empty without Nodes=)
  std::optional<std::string> switches;   // Switches= as written, if the line has it
  std::vector<std::string> children;     // its names in the order written, repeats kept
  std::optional<std::string> linkSpeed;  // LinkSpeed= as written
  text::Place where;
  std::vector<text::Place> includedFrom;  // the Include lines that lead to `where`, outermost first
  friend bool operator==(const Switch&, const Switch&) = default;
};

struct Topology {
  std::string file;              // the file read, as it was named
  std::vector<Switch> switches;  // in file order, Include files in place
  friend bool operator==(const Topology&, const Topology&) = default;
};

// Reads the topology.conf at `path` (and what it includes) into `out`.
[[nodiscard]] std::optional<errors::Error> ReadTopologyConf(
    const std::string& path, Topology& out, const nodesets::ParseOptions& options = {});

// Reads `text` as the topology.conf named `file` (the name its errors and places show, and the
// directory its Include lines are relative to) into `out`.
[[nodiscard]] std::optional<errors::Error> ReadTopologyConfText(
    std::string_view text, const std::string& file, Topology& out,
    const nodesets::ParseOptions& options = {});

}  // namespace nodepart::layouts

#endif  // NODEPART_INTERNAL_LAYOUTS_TOPOLOGY_CONF_HPP_
