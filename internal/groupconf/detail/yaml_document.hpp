// SPDX-License-Identifier: MIT
// The YAML reading of the group files (yaml_groups.hpp, for both commands): one document loaded
// with yaml-cpp, and what a group file may not hold refused before or after it is built, each
// error "FILE:LINE:COLUMN: cause":
//   - collections nested deeper than kMaxYamlDepth. Flow collections ("[", "{") are counted in
//     the text before yaml-cpp reads it: yaml-cpp's scanner holds every token of a flow
//     collection until its first key is settled, so a deep one costs far more than the file.
//     Inside a flow collection the count follows yaml-cpp's tokens exactly (quoted scalars,
//     comments, plain scalars); in block context it takes a bracket where a token may start
//     (after a blank, an indicator, a quoted scalar or a tag), skipping quoted scalars,
//     comments, block scalars and plain scalars, these over the lines they go on over.
//     Block collections are counted in the document built (yaml-cpp stops them itself past
//     1,000 levels, with little memory);
//   - a second document ("---" or "..." then more): a group file holds one;
//   - a token that starts no node where the document begins ("," alone, which yaml-cpp reads
//     as a null document and PyYAML refuses);
//   - a tag outside YAML's core schema: only !!str, !!int, !!float, !!bool, !!null, !!map,
//     !!seq and the non-specific "!" are read. PyYAML's safe loader also builds !!binary,
//     !!timestamp, !!set, !!omap and !!pairs, none of which ClusterShell can use (it fails on
//     them), so they are refused here, as !!python/... and every local tag ("!x") are;
//   - malformed YAML, with yaml-cpp's cause.
// An empty stream (or one of comments) is a null document, not an error: each reader says what
// it makes of one.
//
// Thread safety: no state; calls may run at once.
#ifndef NODEPART_INTERNAL_GROUPCONF_DETAIL_YAML_DOCUMENT_HPP_
#define NODEPART_INTERNAL_GROUPCONF_DETAIL_YAML_DOCUMENT_HPP_

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include <nodepart/errors/error.hpp>

namespace nodepart::groupconf {

// The deepest nesting of collections a group file may hold; a group file needs three (sources,
// groups, a group's list of nodes).
inline constexpr std::size_t kMaxYamlDepth = 64;

// "FILE:LINE:COLUMN: cause" for the place `mark` (1:1 when yaml-cpp gives none).
[[nodiscard]] errors::Error YamlError(std::string_view file, const YAML::Mark& mark,
                                      std::string_view cause);

// Replaces `out` with the document of `text`, named `file` in errors; `out` is left as it was on
// an error.
[[nodiscard]] std::optional<errors::Error> LoadYamlDocument(std::string_view text,
                                                            std::string_view file, YAML::Node& out);

namespace detail {

// The place (0-based line and column, as yaml-cpp counts them) of the first flow collection
// opened deeper than `limit`, if any.
[[nodiscard]] std::optional<YAML::Mark> DeepFlowCollection(std::string_view text,
                                                           std::size_t limit);

}  // namespace detail

}  // namespace nodepart::groupconf

#endif  // NODEPART_INTERNAL_GROUPCONF_DETAIL_YAML_DOCUMENT_HPP_
