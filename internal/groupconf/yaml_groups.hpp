// SPDX-License-Identifier: MIT
// The YAML group files of groups.conf's autodir, read as ClusterShell 1.9 reads them (PyYAML's
// safe_load, then YAMLGroupLoader's checks), into raw group texts for group sources.
//
// A file is one document, a mapping of sources, each a mapping of groups to node sets:
//     rack:
//       r1: "n[1-4]"
//       r2: "n[5-8],@r1"        # kept as written: the resolver reads the references
//       r3: [n9, n10]           # a sequence: its items joined by ','
// A source or group name must be a string as PyYAML types plain scalars: `1`, `on`, `~`,
// `2024-01-01` are a number, a boolean, null and a date, and are refused ("add quotes"); a name
// given twice keeps its first place and takes its last value, as a Python dict does. A group's
// value is a scalar (taken as its text, null as empty), or a sequence of scalars.
//
// Errors (the returned value; `out` is left as it was), each "FILE:LINE:COLUMN: cause" (the
// place of the YAML node at fault): those of LoadYamlDocument (yaml_document.hpp: malformed YAML,
// more than one document, a tag outside YAML's core schema, collections nested past
// kMaxYamlDepth), a document that is not a mapping (an empty file is none), a source that is not
// a mapping, a name that is not a string, a value that is a mapping or a sequence holding one, a
// merge key ("<<"), invalid UTF-8.
//
// A build without yaml-cpp (NODEPART_WITH_YAML off) reads no YAML: ReadYamlGroups refuses every
// text, "FILE: YAML group files are not supported by this build" (ErrYamlUnsupported as cause),
// and the detail readers are not built.
//
// Thread safety: no state; calls on distinct outputs may run at once.
#ifndef NODEPART_INTERNAL_GROUPCONF_YAML_GROUPS_HPP_
#define NODEPART_INTERNAL_GROUPCONF_YAML_GROUPS_HPP_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nodepart/errors/error.hpp>

namespace nodepart::groupconf {

inline constexpr errors::Sentinel ErrYamlUnsupported{
    "YAML group files are not supported by this build"};
// The cause of each error of a file that is not a group file ("FILE:LINE:COLUMN: cause").
inline constexpr errors::Sentinel ErrBadYamlGroups{"malformed YAML group file"};

// One source of a file and its groups (name, node-set text), in the file's order.
struct YamlSource {
  std::string name;
  std::vector<std::pair<std::string, std::string>> groups;
  // The group "all" was given a value other than null: it is what "@source:*" means.
  bool hasAll = false;
  friend bool operator==(const YamlSource&, const YamlSource&) = default;
};

// Replaces `out` with the sources of the YAML `text`, named `file` in errors.
[[nodiscard]] std::optional<errors::Error> ReadYamlGroups(std::string_view text,
                                                          std::string_view file,
                                                          std::vector<YamlSource>& out);

namespace detail {

// The two readers behind ReadYamlGroups, for the tests and the fuzz target to compare: the reader
// of the simple shape most files have (false, `out` untouched, for any other text), and the
// reader of any YAML, with yaml-cpp.
[[nodiscard]] bool ReadSimpleYamlGroups(std::string_view text, std::vector<YamlSource>& out);
[[nodiscard]] std::optional<errors::Error> ReadYamlGroupsWithYamlCpp(std::string_view text,
                                                                     std::string_view file,
                                                                     std::vector<YamlSource>& out);

}  // namespace detail

}  // namespace nodepart::groupconf

#endif  // NODEPART_INTERNAL_GROUPCONF_YAML_GROUPS_HPP_
