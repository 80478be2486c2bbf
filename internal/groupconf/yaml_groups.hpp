// SPDX-License-Identifier: MIT
// The YAML group files of groups.conf's autodir, read as ClusterShell 1.9 reads them (PyYAML's
// safe_load, then YAMLGroupLoader's checks), into raw group texts for group sources: one
// document, a mapping of sources, each a mapping of groups to node sets (a scalar, or a sequence
// of scalars joined by ','), names typed as PyYAML types plain scalars. The rules and the errors
// in full: docs/nodeset.md.
//
// Errors are the returned value (`out` is left as it was), each "FILE:LINE:COLUMN: cause". A
// build without yaml-cpp (NODEPART_WITH_YAML off) refuses every text (ErrYamlUnsupported).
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
