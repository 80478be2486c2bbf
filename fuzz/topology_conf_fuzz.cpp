// SPDX-License-Identifier: MIT
// topology.conf text: no crash, no leak; a refused text is refused with "FILE:LINE: " and leaves
// the output untouched; an accepted text's switches come from its own lines, and the topology and
// host-name checks over it (the switches' own nodes taken as the defined ones, less every other
// line's) give findings of one line each, at a place of the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../internal/checks/hostname_checks.hpp"
#include "../internal/checks/topology_checks.hpp"
#include "../internal/layouts/topology_conf.hpp"
#include "fuzz_check.hpp"

namespace {

using nodepart::fuzz::Fail;

constexpr nodepart::nodesets::ParseOptions kOptions{20'000};

// In a directory that does not exist, so that a relative Include finds no file.
const std::string kFile = "/nonexistent-nodepart-fuzz/topology.conf";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // An absolute Include could read a device that never ends (/dev/zero).
  if (input.find('/') != std::string_view::npos) return 0;
  nodepart::layouts::Topology topology{"earlier", {}};
  const nodepart::layouts::Topology earlier = topology;
  if (const auto err = nodepart::layouts::ReadTopologyConfText(input, kFile, topology, kOptions)) {
    const std::string_view text = err->text();
    if (text.substr(0, kFile.size() + 1) != kFile + ":") Fail("error without its file", text);
    std::size_t digits = kFile.size() + 1;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == kFile.size() + 1 || text.substr(digits, 2) != ": ") {
      Fail("error without its line", text);
    }
    if (!(topology == earlier)) Fail("failed read changed its output", input);
    return 0;
  }
  std::size_t lines = 1;
  for (const char c : input) lines += c == '\n' ? 1 : 0;
  std::vector<nodepart::checks::NodeLine> defined;
  for (std::size_t i = 0; i < topology.switches.size(); ++i) {
    const nodepart::layouts::Switch& s = topology.switches[i];
    if (s.where.file != kFile || s.where.line == 0 || s.where.line > lines) {
      Fail("switch from no line of the text", s.name);
    }
    if (i % 2 == 0) defined.push_back({"", s.nodeSet, s.where, {}});
  }
  std::vector<nodepart::checks::Finding> findings;
  nodepart::checks::CheckTopology(topology, defined, findings);
  nodepart::checks::CheckHostnames(defined, findings);
  for (const nodepart::checks::Finding& finding : findings) {
    if (finding.code.empty() || finding.text.find('\n') != std::string::npos) {
      Fail("finding without its code or of several lines", finding.text);
    }
    if (finding.where.file != kFile || finding.where.line > lines) {
      Fail("finding at no place of the text", finding.text);
    }
  }
  return 0;
}
