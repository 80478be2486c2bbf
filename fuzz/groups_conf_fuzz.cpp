// SPDX-License-Identifier: MIT
// The group configuration readers on any bytes: the first byte picks groups.conf's INI reader
// or the YAML group-file reader, the rest is the file. No crash, no leak, no hang; a refused
// text is refused with "FILE:LINE: " (YAML: "FILE:LINE:COLUMN: " or "FILE:LINE: ") whose line
// is one of the text's, and leaves the output untouched. An accepted INI text read a second
// time over itself is accepted again with the same values (a later file overrides, it does not
// collide); an accepted YAML text gives each source and each of its groups once, and the simple
// reader, when it takes a text, reads it as yaml-cpp does.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nodepart/groupconf/ini.hpp>
#include <nodepart/groupconf/yaml_groups.hpp>

#include "fuzz_check.hpp"

namespace {

using nodepart::fuzz::Fail;
using nodepart::groupconf::IniConfig;
using nodepart::groupconf::IniValue;
using nodepart::groupconf::YamlSource;

const std::string kFile = "groups.conf";

// The lines of `text` as the readers count them ("\n", "\r\n" and "\r" end one).
std::size_t Lines(std::string_view text) {
  std::size_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++lines;
    }
  }
  return lines;
}

// Checks that `error` reads "FILE:LINE: " or "FILE:LINE:COLUMN: " with LINE a line of the text.
void CheckPlace(std::string_view error, std::size_t lines) {
  if (error.substr(0, kFile.size() + 1) != kFile + ":") Fail("error without its file", error);
  std::size_t at = kFile.size() + 1;
  std::size_t line = 0;
  const std::size_t start = at;
  while (at < error.size() && error[at] >= '0' && error[at] <= '9' && at - start < 9) {
    line = line * 10 + static_cast<std::size_t>(error[at++] - '0');
  }
  if (at == start || line == 0 || line > lines) Fail("error without a line of the text", error);
  if (error.substr(at, 2) == ": ") return;
  if (error[at] != ':') Fail("error without its line", error);
  const std::size_t column = ++at;
  while (at < error.size() && error[at] >= '0' && error[at] <= '9') ++at;
  if (at == column || error.substr(at, 2) != ": ") Fail("error without its column", error);
}

const char* const kOptions[] = {"map",     "all",     "list",    "reverse",  "cache_time",
                                "default", "confdir", "autodir", "groupsdir"};

void Ini(std::string_view text) {
  IniConfig config;
  if (const auto err = config.Read(text, kFile)) {
    CheckPlace(err->text(), Lines(text));
    return;
  }
  IniConfig twice = config;
  if (const auto err = twice.Read(text, kFile)) Fail("second reading refused", err->text());
  if (twice.Sections() != config.Sections()) Fail("second reading changed the sections", text);
  std::vector<std::string> sections = config.Sections();
  sections.emplace_back("DEFAULT");
  for (const std::string& section : sections) {
    if (section != "DEFAULT" && !config.HasSection(section))
      Fail("listed section not found", section);
    for (const char* option : kOptions) {
      const IniValue* first = config.Raw(section, option);
      const IniValue* second = twice.Raw(section, option);
      if ((first == nullptr) != (second == nullptr))
        Fail("second reading changed an option", option);
      if (first == nullptr) continue;
      if (first->text != second->text) Fail("second reading changed a value", first->text);
      if (first->line == 0 || first->line > Lines(text)) Fail("value from no line", first->text);
      std::string value = "untouched";
      if (const auto err = config.Interpolated(section, option, value)) {
        if (value != "untouched") Fail("failed interpolation changed its output", value);
        CheckPlace(err->text(), Lines(text));
      }
    }
  }
}

void Yaml(std::string_view text) {
  // The simple reader answers only for texts the full one reads alike.
  std::vector<YamlSource> simple;
  if (nodepart::groupconf::detail::ReadSimpleYamlGroups(text, simple)) {
    std::vector<YamlSource> full;
    if (const auto err =
            nodepart::groupconf::detail::ReadYamlGroupsWithYamlCpp(text, kFile, full)) {
      Fail("simple reading of a text yaml-cpp refuses", err->text());
    }
    if (simple != full) Fail("simple reading differs from yaml-cpp's", text);
  }
  std::vector<YamlSource> sources{{"earlier", {}, false}};
  if (const auto err = nodepart::groupconf::ReadYamlGroups(text, kFile, sources)) {
    CheckPlace(err->text(), Lines(text));
    if (sources.size() != 1 || sources[0].name != "earlier")
      Fail("failed read changed its output", text);
    return;
  }
  std::set<std::string> names;
  for (const YamlSource& source : sources) {
    if (!names.insert(source.name).second) Fail("a source given twice", source.name);
    std::set<std::string> groups;
    bool all = false;
    for (const auto& [group, nodes] : source.groups) {
      if (!groups.insert(group).second) Fail("a group given twice", group);
      all = all || group == "all";
    }
    if (source.hasAll && !all) Fail("all without a group all", source.name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    Ini(text);
  } else {
    Yaml(text);
  }
  return 0;
}
