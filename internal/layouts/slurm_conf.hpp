// SPDX-License-Identifier: MIT
// Partitions as slurm.conf declares them, read as Slurm reads the file.
//
// Read: `NodeName=` lines (hostlists, on several lines; `NodeName=DEFAULT` sets defaults and
// defines no node), `PartitionName=` lines (`PartitionName=DEFAULT` sets defaults only; `Nodes=`
// a comma list of hostlists, `NodeSet` names and `ALL`, every defined node in definition order),
// and `NodeSet=` lines with `Nodes=`. Keywords are case-insensitive as Slurm reads them; `#`
// starts a comment; a trailing backslash continues a line; `Include FILE` reads another file
// (relative to the including file's directory) in place; values may be quoted. Every other
// keyword is read and ignored. Hostlists go through the nodesets module, with its limit.
//
// Errors (the returned value; `out` is left as it was): an unreadable file, a file that is a
// directory, an Include cycle, an unterminated quote, a malformed or oversized hostlist, invalid
// UTF-8 in a name, and a partition naming a node that no NodeName= line defines (as slurmctld
// refuses it). Each error's text starts with "FILE:LINE: ".
//
// Thread safety: no state; calls on distinct outputs may run at once.
#ifndef NODEPART_INTERNAL_LAYOUTS_SLURM_CONF_HPP_
#define NODEPART_INTERNAL_LAYOUTS_SLURM_CONF_HPP_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../errors/error.hpp"
#include "../nodesets/nodesets.hpp"
#include "layout.hpp"

namespace nodepart::layouts {

// Reads the slurm.conf at `path` (and what it includes) and appends its partitions, in file
// order, to `out`.
[[nodiscard]] std::optional<errors::Error> ReadSlurmConf(
    const std::string& path, std::vector<PartitionEntry>& out,
    const nodesets::ParseOptions& options = {});

}  // namespace nodepart::layouts

#endif  // NODEPART_INTERNAL_LAYOUTS_SLURM_CONF_HPP_
