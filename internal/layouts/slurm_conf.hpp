// SPDX-License-Identifier: MIT
// Partitions as slurm.conf declares them, read as Slurm reads the file: NodeName=,
// PartitionName= and NodeSet= lines (DEFAULT ones set defaults), Include, comments, escapes,
// continuations and quotes; every other keyword is read and ignored. As slurmctld does, every
// NodeName and NodeSet line is taken in before any partition is resolved; each partition's names
// come in the order its Nodes= writes them, repeats kept. Hostlists go through the nodesets
// module, with its limit. The rules in full: docs/partitions.md.
//
// Errors (the returned value; `out` is left as it was) start with "FILE:LINE: ", the declaration
// at fault (only an unreadable file the caller names is "FILE: cause"); what they quote of the
// input is shown as <nodepart/text/shown.hpp> shows it. `options.limit` bounds the names of all
// the partitions together, the nodes defined and each hostlist.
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

// The cause of each error the reader makes of its own; an error of reading a file or of a
// hostlist keeps the cause it came with.
inline constexpr errors::Sentinel ErrBadSlurmConf{"malformed slurm.conf"};

// Reads the slurm.conf at `path` (and what it includes) and appends its partitions, in file
// order, to `out`.
[[nodiscard]] std::optional<errors::Error> ReadSlurmConf(
    const std::string& path, std::vector<PartitionEntry>& out,
    const nodesets::ParseOptions& options = {});

// Reads `text` as the slurm.conf named `file` (the name its errors and entries show, and the
// directory its Include lines are relative to) and appends its partitions to `out`.
[[nodiscard]] std::optional<errors::Error> ReadSlurmConfText(
    std::string_view text, const std::string& file, std::vector<PartitionEntry>& out,
    const nodesets::ParseOptions& options = {});

}  // namespace nodepart::layouts

#endif  // NODEPART_INTERNAL_LAYOUTS_SLURM_CONF_HPP_
