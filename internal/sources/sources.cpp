// SPDX-License-Identifier: MIT
#include "sources.hpp"

#include <utility>

#include "../layouts/layout_json.hpp"
#include "../layouts/slurm_conf.hpp"

namespace nodepart::sources {

std::optional<errors::Error> ReadSources(std::span<const Source> sources,
                                         std::vector<layouts::PartitionEntry>& entries) {
  for (const Source& source : sources) {
    std::optional<errors::Error> err = source.kind == Source::Kind::kSlurm
                                           ? layouts::ReadSlurmConf(source.path, entries)
                                           : layouts::ReadLayoutJson(source.path, entries);
    if (err) return err;
  }
  return std::nullopt;
}

std::optional<errors::Error> LoadSources(std::span<const Source> sources,
                                         std::vector<layouts::PartitionEntry>& entries,
                                         layouts::Layout& layout) {
  if (auto err = ReadSources(sources, entries)) return err;
  layouts::Load(std::move(entries), layout);
  return std::nullopt;
}

}  // namespace nodepart::sources
