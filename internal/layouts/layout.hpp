// SPDX-License-Identifier: MIT
// A partition layout loaded into the partition manager, under the manager's own rules.
//
// A layout is a list of partition entries, each as a source (slurm.conf, a layout file) declares
// it: its ID, its node names in the order its node list expands, and where it was declared.
// Load applies them in order, through the manager's operations and nothing else, so that the
// manager's rules decide: each entry is CreatePartition(ID, absent list) followed by one
// AddNodeToPartition per name. An entry whose ID is taken is refused with partitions::ErrExists
// and adds nothing; a node already held (by another partition, or earlier in the same entry) is
// refused with the manager's "node exists: <node>" and the rest of the entry goes on. An entry
// whose names are all refused, or that lists none, keeps an absent member list. Every refusal is
// kept with where it came from and the partition that already holds the node; loading goes on
// after a refusal, so one load reports all of them.
//
// Ownership: a Layout owns its manager and its refusals; entries are read and not kept, and the
// second Load frees each entry's names once it is loaded, so that a large layout is not held twice.
// Thread safety: plain values; Load changes the layout it is given and nothing else.
#ifndef NODEPART_INTERNAL_LAYOUTS_LAYOUT_HPP_
#define NODEPART_INTERNAL_LAYOUTS_LAYOUT_HPP_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "../errors/error.hpp"
#include "../partitions/indexed_manager.hpp"
#include "../text/place.hpp"

namespace nodepart::layouts {

// Where a declaration stands: the file as it was named to the reader, and its line (from 1; the
// first line of a declaration continued over several lines).
using Where = text::Place;

// One partition as a source declares it. `nodes` is absent when the declaration lists none.
struct PartitionEntry {
  std::string id;
  std::optional<std::vector<std::string>> nodes;
  Where where;
  friend bool operator==(const PartitionEntry&, const PartitionEntry&) = default;
};

// An operation the manager refused while loading.
struct Refusal {
  errors::Error error;                // partitions::ErrExists itself, or "node exists: <node>"
  std::string partition;              // the entry's partition ID
  std::optional<std::string> node;    // the node refused; none when the entry was refused whole
  std::optional<std::string> holder;  // the partition that already holds `node`
  Where where;
};

struct Layout {
  partitions::IndexedManager<std::string> manager;
  std::vector<Refusal> refusals;  // in the order they happened
};

// Applies `entries` in order to `layout` (see above). Refusals are appended to layout.refusals.
void Load(std::span<const PartitionEntry> entries, Layout& layout);
// The same, leaving each entry's node list absent once it is loaded.
void Load(std::vector<PartitionEntry>&& entries, Layout& layout);

}  // namespace nodepart::layouts

#endif  // NODEPART_INTERNAL_LAYOUTS_LAYOUT_HPP_
