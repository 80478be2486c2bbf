// SPDX-License-Identifier: MIT
// The layout sources a program names, read as nodepart-partitions reads them: slurm.conf files
// (layouts::ReadSlurmConf) and layout files (layouts::ReadLayoutJson), in the order given, into
// one list of partition entries, then into one manager (layouts::Load) under its rules.
//
// Ownership: what is read is appended to the caller's values; nothing is kept.
// Thread safety: no state; calls on distinct values may run at once.
#ifndef NODEPART_INTERNAL_SOURCES_SOURCES_HPP_
#define NODEPART_INTERNAL_SOURCES_SOURCES_HPP_

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "../errors/error.hpp"
#include "../layouts/layout.hpp"

namespace nodepart::sources {

// A layout source: a file and how to read it.
struct Source {
  enum class Kind { kSlurm, kLayout };
  Kind kind = Kind::kSlurm;
  std::string path;
  friend bool operator==(const Source&, const Source&) = default;
};

// Reads `sources` in order, appending their partitions to `entries`. Fails with the reader's
// error for the first source that cannot be read; what the sources before it gave stays.
[[nodiscard]] std::optional<errors::Error> ReadSources(
    std::span<const Source> sources, std::vector<layouts::PartitionEntry>& entries);

// ReadSources into `entries`, then all of them loaded into `layout`. A failure loads nothing.
[[nodiscard]] std::optional<errors::Error> LoadSources(
    std::span<const Source> sources, std::vector<layouts::PartitionEntry>& entries,
    layouts::Layout& layout);

}  // namespace nodepart::sources

#endif  // NODEPART_INTERNAL_SOURCES_SOURCES_HPP_
