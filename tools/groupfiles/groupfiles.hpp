// SPDX-License-Identifier: MIT
// Node groups from ClusterShell's YAML group files (groups.conf(5), the files of `autodir`).
//
// A file is a mapping of group sources, each a mapping of group names to node sets:
//     rack:                       # the source
//       r1: "n[1-4]"              # a group and its nodes, in hostlist notation
//       r2: "n[5-8],@r1"          # `@NAME`: a group of the same source
//       all: "@rack:r1,@r2"       # `@SOURCE:NAME`: a group of any source
// A value is a node-set expression whose items are hostlists or group references, joined by
// ',' (union) and, as ClusterShell reads them, by '!' (difference), '&' (intersection) and
// '^' (symmetric difference), applied from left to right. An empty or null value is an empty
// group. Each group becomes a groups::Group whose Name is its name and whose Labels are its
// names: a value with only unions gives them in the order written (each hostlist expanded in
// order, each reference replaced by that group's labels), every name once, the first kept;
// a value with another operator gives its names in ClusterShell's sorted order.
//
// Several files may be read: a source found again gains the groups of the later file, and a
// reference may name a group of any file read. Groups are resolved once every file is read.
//
// The YAML is read as the node-set command reads it (groupconf/yaml_document.hpp): its errors
// (malformed YAML, a second document, a tag outside YAML's core schema, collections nested
// deeper than groupconf::kMaxYamlDepth) start "FILE:LINE:COLUMN: ".
//
// Errors (the returned value; `out` is left as it was), each text starting "FILE:LINE: " (or
// "FILE: " when no line applies): an unreadable file or a directory, the YAML errors, a document
// that is not a mapping of mappings, a source or group name that is not a string, a value that
// is not a string, invalid UTF-8, a malformed hostlist, a reference to a group no file defines,
// a cycle of references, references nested past kMaxReferenceDepth, a group defined twice in
// one source, and a group of more names than the parse limit allows.
//
// Thread safety: no state; calls on distinct outputs may run at once.
#ifndef NODEPART_TOOLS_GROUPFILES_GROUPFILES_HPP_
#define NODEPART_TOOLS_GROUPFILES_GROUPFILES_HPP_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nodepart/errors/error.hpp>
#include <nodepart/groups/groups.hpp>
#include <nodepart/nodesets/nodesets.hpp>

namespace nodepart::groupfiles {

// The longest chain of references resolved: a group that refers to one that refers to one...
// past this depth is an error: each level takes frames of the stack, several kilobytes of it
// under AddressSanitizer, where 1,000 levels overflowed the 8 MiB stack.
inline constexpr std::size_t kMaxReferenceDepth = 100;

// One source and its groups, in the order the files define them.
struct Source {
  std::string name;
  std::vector<groups::Group> groups;
  friend bool operator==(const Source&, const Source&) = default;
};

// Reads the files at `paths` in order and replaces `out` with their sources, in the order
// first found, every group resolved.
[[nodiscard]] std::optional<errors::Error> ReadGroupFiles(
    std::span<const std::string> paths, std::vector<Source>& out,
    const nodesets::ParseOptions& options = {});

// A group found, and the source that holds it; both null when there is none. They point into
// the sources searched.
struct Found {
  const Source* source = nullptr;
  const groups::Group* group = nullptr;
};

// The group that `name` designates among `sources`: "@SOURCE:GROUP" or "SOURCE:GROUP", or
// "@GROUP" or "GROUP" for a group of the first source.
[[nodiscard]] Found FindGroup(std::span<const Source> sources, std::string_view name);

}  // namespace nodepart::groupfiles

#endif  // NODEPART_TOOLS_GROUPFILES_GROUPFILES_HPP_
