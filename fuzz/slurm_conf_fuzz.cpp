// SPDX-License-Identifier: MIT
// slurm.conf text: no crash, no leak; a refused text is refused with "FILE:LINE: " and leaves the
// output untouched; an accepted text's entries come from its own lines and load into a layout in
// which every name is either a member or a refusal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../internal/layouts/layout.hpp"
#include "../internal/layouts/slurm_conf.hpp"
#include "fuzz_check.hpp"

namespace {

using nodepart::fuzz::Fail;
using nodepart::layouts::PartitionEntry;

// Small enough that one input costs little, large enough for several groups to multiply.
constexpr nodepart::nodesets::ParseOptions kOptions{20'000};

// In a directory that does not exist, so that a relative Include finds no file.
const std::string kFile = "/nonexistent-nodepart-fuzz/slurm.conf";

bool MayNameAnotherFile(std::string_view input) {
  // An absolute Include could read a device that never ends (/dev/zero); a text with no '/'
  // names none.
  return input.find('/') != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (MayNameAnotherFile(input)) return 0;
  const PartitionEntry earlier{"earlier", std::nullopt, {"x", 1}};
  std::vector<PartitionEntry> entries{earlier};
  if (const auto err = nodepart::layouts::ReadSlurmConfText(input, kFile, entries, kOptions)) {
    const std::string_view text = err->text();
    if (text.substr(0, kFile.size() + 1) != kFile + ":") Fail("error without its file", text);
    std::size_t digits = kFile.size() + 1;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == kFile.size() + 1 || text.substr(digits, 2) != ": ")
      Fail("error without its line", text);
    if (entries.size() != 1 || !(entries[0] == earlier))
      Fail("failed read changed its output", input);
    return 0;
  }
  std::size_t lines = 1;
  for (const char c : input) lines += c == '\n' ? 1 : 0;
  std::size_t names = 0;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const PartitionEntry& entry = entries[i];
    if (entry.where.file != kFile || entry.where.line == 0 || entry.where.line > lines) {
      Fail("entry from no line of the text", entry.id);
    }
    if (entry.nodes && entry.nodes->empty()) Fail("empty node list not absent", entry.id);
    if (entry.nodes) names += entry.nodes->size();
  }
  if (names > kOptions.limit) Fail("more names than the limit", input);

  nodepart::layouts::Layout layout;
  nodepart::layouts::Load(entries, layout);
  std::size_t members = 0;
  std::size_t refusedNodes = 0;
  for (const auto& refusal : layout.refusals) {
    if (refusal.node) {
      ++refusedNodes;
      if (!refusal.holder || !layout.manager.ContainsPartition(*refusal.holder)) {
        Fail("refused node without its holder", *refusal.node);
      }
    }
  }
  if (const auto& list = layout.manager.GetPartitions()) {
    for (const auto& partition : *list)
      members += partition.Members ? partition.Members->size() : 0;
  }
  // The refused entries' names are neither members nor node refusals.
  std::size_t refusedWhole = 0;
  for (const auto& refusal : layout.refusals) {
    if (refusal.node) continue;
    for (std::size_t i = 1; i < entries.size(); ++i) {
      if (entries[i].id == refusal.partition && entries[i].where == refusal.where &&
          entries[i].nodes) {
        refusedWhole += entries[i].nodes->size();
        break;
      }
    }
  }
  if (members + refusedNodes + refusedWhole != names) Fail("names lost in the load", input);
  return 0;
}
