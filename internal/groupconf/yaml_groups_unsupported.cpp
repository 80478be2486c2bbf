// SPDX-License-Identifier: MIT
// ReadYamlGroups of a build without yaml-cpp: a YAML group file is refused, never read as empty.
#include "yaml_groups.hpp"

#include <string>

#include <nodepart/text/place.hpp>

namespace nodepart::groupconf {

std::optional<errors::Error> ReadYamlGroups(std::string_view /*text*/, std::string_view file,
                                            std::vector<YamlSource>& /*out*/) {
  return text::PlacedError(ErrYamlUnsupported, text::Place{std::string(file)},
                           ErrYamlUnsupported.text());
}

}  // namespace nodepart::groupconf
