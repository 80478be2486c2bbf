// SPDX-License-Identifier: MIT
// The checker over layout sources, as `nodepart-partitions check` runs it: each source read in
// order and loaded into one layout, and its findings gathered in that order. A slurm.conf is read
// by layouts::ReadSlurmConfDeclared (an undefined node or one defined twice is a finding, not a
// failure) and gives checks::CheckSlurmConf's findings, then checks::CheckHostnames' of its
// NodeName lines; a layout file gives checks::RefusalFindings'. With a topology file, last,
// checks::CheckTopology's over the nodes of every slurm.conf. checks::AppendFindingLine puts a
// finding in words.
//
// Ownership: Checked owns all it holds; a program may let its exit free it.
// Thread safety: no state; calls on distinct values may run at once.
#ifndef NODEPART_INTERNAL_SOURCES_CHECK_SOURCES_HPP_
#define NODEPART_INTERNAL_SOURCES_CHECK_SOURCES_HPP_

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "../checks/finding.hpp"
#include "../checks/slurm_checks.hpp"
#include "../errors/error.hpp"
#include "../layouts/layout.hpp"
#include "../layouts/slurm_conf.hpp"
#include "sources.hpp"

namespace nodepart::sources {

struct CheckOptions {
  checks::OverlapRule overlap;          // the overlaps declared intended
  std::optional<std::string> topology;  // a topology.conf to check the nodes against
};

struct Checked {
  layouts::Layout layout;                 // every source's partitions, loaded in order
  std::vector<layouts::SlurmConf> confs;  // what each slurm.conf declares, in order
  std::vector<checks::Finding> findings;  // in source order
};

// Reads and checks `sources` (see above) into `checked`. Fails, with the reader's error, on a
// source or topology file that cannot be read or is malformed; what was gathered before stays.
[[nodiscard]] std::optional<errors::Error> CheckSources(std::span<const Source> sources,
                                                        const CheckOptions& options,
                                                        Checked& checked);

}  // namespace nodepart::sources

#endif  // NODEPART_INTERNAL_SOURCES_CHECK_SOURCES_HPP_
