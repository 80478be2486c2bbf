// SPDX-License-Identifier: MIT
// One run of nodepart-partitions on a parsed command line: reads the sources into a manager,
// through layouts::Load, then answers the command. Standard output is built whole before the
// caller writes a byte of it, so a failure writes nothing there.
//
// What each command writes (see options.hpp for the command line):
//   check    nothing on standard output; one record on `log` per finding of
//            sources::CheckSources, at level error or warn as its severity:
//            {"level":"error","error":"node exists: n[3-4]","partition":"p2","nodes":"n[3-4]",
//             "holder":"p1","where":"slurm.conf:7","code":"node-exists","severity":"error",
//             "time":…,"message":"refused"}
//            the finding's text under "error", its fields, "where", "included" (the Include
//            lines that lead there, innermost first, joined by ", ") when there are any, "code"
//            and "severity"; the message is "refused" for what the manager refused, "found" for
//            the rest. With --format=text, checks::AppendFindingLine's lines in `err` instead.
//            Status 1 when a finding is an error (with --werror, when there is any), else 0.
//   export   the encoding of the manager's partitions (null, or [{"ID":…,"Members":…},…]), as
//            the nodepart program writes its "manager.partitions" field, and a line feed.
//   list     "ID\tCOUNT\tMEMBERS\n" per partition in creation order, the members folded (or,
//            when they are not all node names in hostlist notation, joined by ',').
//   which    "NODE\tPARTITION\n", or "NODE\t-\n" when no partition holds it, per node of each
//            argument expanded in order (or of each word of standard input); status 1 when a
//            node is held by none.
//            In the fields of list and which, IDs and names are escaped (text::AppendEscaped): a
//            control byte, DEL or invalid UTF-8 as \xHH, a backslash as \\.
//   resolve  per group, one line:
//            {"group":"@SOURCE:NAME","found node IDs in manager":[…],
//             "partitions containing found nodes":[…]}
//            as groups::Group::GetNodeIDs and GetPartitions give them, of the group that
//            notation::GroupFromSource makes from the group files (groupconf::LoadGroupFiles):
//            its labels are the group's node set in set order, so both lists follow that order.
//   diff     per change from the old side's layout (options.sources) to the new side's
//            (options.newSources), as layouts::Diff gives them, one line; JSON (the default):
//            {"change":"added-partition","partition":"p3","nodes":"n[1-4]"} (or removed-partition;
//            added-nodes and removed-nodes alike), {"change":"moved","from":"p1","to":"p2",
//            "nodes":"n[3-4]"}; text: "+partition p3: n[1-4]" ("+partition p3" without nodes),
//            "-partition p3: n[1-4]", "p2: +n[5-6]", "p2: -n1", "p1 -> p2: n[3-4]", IDs and
//            nodes escaped as in list. Status 1 when there is a change, else 0. The refusals of
//            either side's load are not reported (check reports them).
// Failures: status 2 and one line in `err` ("nodepart-partitions: FILE:LINE: cause"), `out`
// empty: an unreadable or malformed source, a malformed node set, an unknown group, a group
// that cannot be resolved (the resolver's error).
// What the line quotes of the input is shown as text::Shown shows it.
//
// Thread safety: Execute keeps no state; it calls `readStdin` at most once.
#ifndef NODEPART_TOOLS_PARTITIONS_RUN_HPP_
#define NODEPART_TOOLS_PARTITIONS_RUN_HPP_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nodepart/command/command.hpp>
#include <nodepart/layouts/layout.hpp>
#include <nodepart/layouts/slurm_conf.hpp>
#include <nodepart/logging/logger.hpp>
#include <nodepart/sources/check_sources.hpp>

#include "options.hpp"

namespace nodepart::partitions_command {

// The commands' own: standard input read whole, and what a run writes and its status.
using command::Input;
using command::Outcome;

// What a run reads and builds, which the caller keeps: a program may let its exit free it, as
// freeing a large manager node by node is a good part of a run.
struct Loaded {
  std::vector<layouts::PartitionEntry> entries;
  layouts::Layout layout;
  sources::Checked checked;  // check: the layout, what each slurm.conf declares, the findings
  // diff: the new side's, as the above are the old side's.
  std::vector<layouts::PartitionEntry> newEntries;
  layouts::Layout newLayout;
};

// Runs the command; `loaded` is filled with what the sources hold.
[[nodiscard]] Outcome Execute(const Options& options, const std::function<Input()>& readStdin,
                              const logging::Logger& log, Loaded& loaded);

}  // namespace nodepart::partitions_command

#endif  // NODEPART_TOOLS_PARTITIONS_RUN_HPP_
