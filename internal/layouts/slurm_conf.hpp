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
// ReadSlurmConfDeclared reads the same way for a checker: the declarations with their places,
// and, where the reader fails (a node no NodeName line defines, a node defined twice), what it
// found, before going on; every other error fails it as it fails the reader.
//
// Thread safety: no state; calls on distinct outputs may run at once.
#ifndef NODEPART_INTERNAL_LAYOUTS_SLURM_CONF_HPP_
#define NODEPART_INTERNAL_LAYOUTS_SLURM_CONF_HPP_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../errors/error.hpp"
#include "../nodesets/node_set.hpp"
#include "../nodesets/nodesets.hpp"
#include "layout.hpp"

namespace nodepart::layouts {

// The cause of each error the reader makes of its own; an error of reading a file or of a
// hostlist keeps the cause it came with.
inline constexpr errors::Sentinel ErrBadSlurmConf{"malformed slurm.conf"};

// The parameters of a node that slurmctld keeps in the node's configuration record, after the
// NodeName=DEFAULT values apply, each under one name (Feature= is Features=, Procs= is CPUs=):
// two definitions of one node that give one of them different values disagree.
inline constexpr std::string_view kNodeParameters[] = {
    "Boards",         "CoreSpecCount", "CoresPerSocket", "CpuBind",    "CPUs",    "CPUSpecList",
    "Features",       "Gres",          "MemSpecLimit",   "RealMemory", "Sockets", "SocketsPerBoard",
    "ThreadsPerCore", "TmpDisk",       "TRESWeights",    "Weight"};

// A declaration's place: its line, the Include lines that lead there (outermost first) and its
// rank among all the declarations of the configuration in reading order.
struct Declared {
  Where where;
  std::vector<Where> includedFrom;
  std::size_t order = 0;
};

// A NodeName line that defines nodes. `parameters` holds a value for each of kNodeParameters
// given on the line or by a default, in that list's order (index into it).
struct SlurmNodeLine {
  std::string hostlist;
  std::vector<std::pair<std::size_t, std::string>> parameters;
  Declared declared;
  nodesets::NodeSet nodes;  // its names as a set, by ReadSlurmConfDeclared only
  // The value of parameter `name` (one of kNodeParameters), empty when none is given.
  [[nodiscard]] std::string_view Parameter(std::string_view name) const;
};

struct SlurmNodeSetLine {
  std::string name;
  std::optional<std::string> nodes;
  std::optional<std::string> feature;
  Declared declared;
};

struct SlurmPartitionLine {
  std::string id;
  std::optional<std::string> nodes;  // its Nodes= value, or the default's; none when neither
  Declared declared;
};

// A configuration as a checker reads it.
struct SlurmConf {
  std::vector<SlurmNodeLine> nodes;
  std::vector<SlurmNodeSetLine> nodeSets;
  std::vector<SlurmPartitionLine> partitions;
  // One entry per partition, in the same order, as ReadSlurmConf makes them, without the
  // undefined names; and each one's defined nodes as a set.
  std::vector<PartitionEntry> entries;
  std::vector<nodesets::NodeSet> partitionNodes;
  // Names no NodeName line defines, per declaration that names them (a partition, or a NodeSet
  // at its first use), in the order found.
  struct Undefined {
    bool nodeSet = false;  // an index into nodeSets, else into partitions
    std::size_t index = 0;
    nodesets::NodeSet nodes;
  };
  std::vector<Undefined> undefined;
  // Nodes that NodeName line `line` defines again after line `first`, in line order.
  struct Duplicate {
    std::size_t line = 0;
    std::size_t first = 0;
    nodesets::NodeSet nodes;
  };
  std::vector<Duplicate> duplicates;
  std::vector<std::size_t> unmatchedFeatures;  // the NodeSets whose Feature= no NodeName lists
};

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

// Reads the slurm.conf at `path` (and what it includes) into `out` (see above).
[[nodiscard]] std::optional<errors::Error> ReadSlurmConfDeclared(
    const std::string& path, SlurmConf& out, const nodesets::ParseOptions& options = {});

// The same of `text`, read as the file named `file`.
[[nodiscard]] std::optional<errors::Error> ReadSlurmConfDeclaredText(
    std::string_view text, const std::string& file, SlurmConf& out,
    const nodesets::ParseOptions& options = {});

}  // namespace nodepart::layouts

#endif  // NODEPART_INTERNAL_LAYOUTS_SLURM_CONF_HPP_
