// SPDX-License-Identifier: MIT
#include "check_sources.hpp"

#include <cstddef>
#include <iterator>
#include <utility>

#include "../checks/hostname_checks.hpp"
#include "../checks/topology_checks.hpp"
#include "../layouts/layout_json.hpp"
#include "../layouts/topology_conf.hpp"

namespace nodepart::sources {

namespace {

void Append(std::vector<checks::Finding>&& found, std::vector<checks::Finding>& out) {
  out.insert(out.end(), std::make_move_iterator(found.begin()),
             std::make_move_iterator(found.end()));
}

}  // namespace

std::optional<errors::Error> CheckSources(std::span<const Source> sources,
                                          const CheckOptions& options, Checked& checked) {
  layouts::Layout& layout = checked.layout;
  std::vector<checks::NodeLine> nodeLines;  // of every slurm.conf, for the topology
  for (const Source& source : sources) {
    const std::size_t before = layout.refusals.size();
    if (source.kind == Source::Kind::kLayout) {
      std::vector<layouts::PartitionEntry> entries;
      if (auto err = layouts::ReadLayoutJson(source.path, entries)) return err;
      layouts::Load(std::move(entries), layout);
      Append(checks::RefusalFindings(std::span(layout.refusals).subspan(before), options.overlap),
             checked.findings);
      continue;
    }
    layouts::SlurmConf& conf = checked.confs.emplace_back();
    if (auto err = layouts::ReadSlurmConfDeclared(source.path, conf)) return err;
    layouts::Load(std::move(conf.entries), layout);  // the checks read the sets, not the names
    Append(checks::CheckSlurmConf(conf, layout, std::span(layout.refusals).subspan(before),
                                  options.overlap),
           checked.findings);
    std::vector<checks::NodeLine> lines = checks::NodeLines(conf);
    checks::CheckHostnames(lines, checked.findings);
    nodeLines.insert(nodeLines.end(), std::make_move_iterator(lines.begin()),
                     std::make_move_iterator(lines.end()));
  }
  // The switches against the nodes every slurm.conf defines, last.
  if (options.topology) {
    layouts::Topology topology;
    if (auto err = layouts::ReadTopologyConf(*options.topology, topology)) return err;
    checks::CheckTopology(topology, nodeLines, checked.findings);
  }
  return std::nullopt;
}

}  // namespace nodepart::sources
