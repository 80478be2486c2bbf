// SPDX-License-Identifier: MIT
// Partitions as slurm.conf declares them, read as Slurm reads the file.
//
// Read: `NodeName=` lines (hostlists, on several lines; `NodeName=DEFAULT` sets defaults and
// defines no node), `PartitionName=` lines (`PartitionName=DEFAULT` sets defaults only; `Nodes=`
// a comma list of hostlists, `NodeSet` names and `ALL`, every defined node in definition order),
// and `NodeSet=` lines with `Nodes=` (a hostlist) or `Feature=` (every node whose NodeName line
// lists that feature in `Features=`, in definition order), or both (the Nodes= names first).
// Keywords are case-insensitive as Slurm reads them; names, `ALL` and features are not. `#`
// starts a comment unless escaped (`\#`); a backslash keeps the byte after it; a line ending in
// an odd number of backslashes continues on the next line (joined with nothing between them);
// `Include FILE` reads another file (relative to the including file's directory) in place;
// white space may stand around `=`, and values may be quoted ("..."). Every other keyword is read
// and ignored. Hostlists go through the nodesets module, with its limit.
//
// As slurmctld does, the reader takes in every NodeName and NodeSet line of the whole
// configuration before it resolves any partition, so a partition may name a node or a NodeSet
// defined further down. Each partition's names come in the order its Nodes= value writes them,
// repeats kept (the manager decides about them); `PartitionName=DEFAULT Nodes=...` gives the
// node list of the partitions after it that write none; a partition without one lists none.
//
// Errors (the returned value; `out` is left as it was): an unreadable file, a file that is a
// directory, an Include cycle, an unterminated quote, a malformed line (a word that is not
// KEY=VALUE), a malformed or oversized hostlist, invalid UTF-8 in a name, a node defined twice,
// a NodeSet defined twice, a partition naming a node that no NodeName= line defines (as
// slurmctld refuses it), and more names in all the partitions together than `options.limit`
// (which also bounds the nodes defined, and each hostlist). Each error's text starts with
// "FILE:LINE: ", the file and line of the declaration at fault (for an included file that cannot
// be read, the Include line); only the file the caller names, when it cannot be read, is
// reported as "FILE: cause". The file's name and what the text quotes of the configuration are
// shown as <nodepart/text/shown.hpp> shows input in a message: a control byte or invalid UTF-8
// as \xHH.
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
