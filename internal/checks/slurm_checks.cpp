// SPDX-License-Identifier: MIT
#include "slurm_checks.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "../layouts/fold_names.hpp"
#include "../nodes/nodes.hpp"
#include "../text/place.hpp"
#include "wording.hpp"

namespace nodepart::checks {
namespace {

using layouts::Declared;
using layouts::SlurmConf;

// "node n1" or "nodes n[1-2]", the set folded.
std::string Nodes(const nodesets::NodeSet& nodes) { return NodesNamed(nodes, nodes.Fold()); }

Finding At(std::string_view code, Severity severity, std::string text, const Declared& declared,
           std::vector<Field> fields) {
  return Finding{
      code, severity, std::move(text), declared.where, declared.includedFrom, std::move(fields)};
}

// The parameters two definitions of one node give differently, as "A=1, B=2" for each.
struct Disagreement {
  std::string names;
  std::string here;
  std::string there;
};

std::optional<Disagreement> Disagree(const layouts::SlurmNodeLine& here,
                                     const layouts::SlurmNodeLine& there) {
  Disagreement found;
  for (const std::string_view name : layouts::kNodeParameters) {
    const std::string_view a = here.Parameter(name);
    const std::string_view b = there.Parameter(name);
    if (a == b) continue;
    const std::string_view separator = found.names.empty() ? "" : ", ";
    found.names.append(separator).append(name);
    const auto write = [&](std::string& out, std::string_view value) {
      out.append(separator);
      if (value.empty()) {
        out.append("no ").append(name);
      } else {
        out.append(name).append("=").append(value);
      }
    };
    write(found.here, a);
    write(found.there, b);
  }
  if (found.names.empty()) return std::nullopt;
  return found;
}

// A finding with the rank of the declaration at fault, for the order of the report.
struct Ranked {
  std::size_t order;
  Finding finding;
};

class Checker {
 public:
  Checker(const SlurmConf& conf, const layouts::Layout& layout,
          std::span<const layouts::Refusal> refusals, const OverlapRule& overlap)
      : conf_(conf), layout_(layout), refusals_(refusals), overlap_(overlap) {}

  std::vector<Finding> Run() {
    // For one declaration, its findings in the order of the codes: the manager's refusals
    // first (the sort below keeps the order of insertion among equals).
    const std::vector<bool> refusedWhole = Refusals();
    Duplicates();
    Undefined();
    UnmatchedFeatures();
    EmptyPartitions(refusedWhole);
    Unplaced(refusedWhole);
    std::stable_sort(found_.begin(), found_.end(),
                     [](const Ranked& a, const Ranked& b) { return a.order < b.order; });
    std::vector<Finding> findings;
    findings.reserve(found_.size());
    for (Ranked& ranked : found_) findings.push_back(std::move(ranked.finding));
    return findings;
  }

 private:
  void Add(const Declared& declared, Finding finding) {
    found_.push_back({declared.order, std::move(finding)});
  }

  // slurmctld refuses a node defined twice ("Duplicated NodeName"), agreeing or not.
  void Duplicates() {
    for (const SlurmConf::Duplicate& duplicate : conf_.duplicates) {
      const layouts::SlurmNodeLine& line = conf_.nodes[duplicate.line];
      const layouts::SlurmNodeLine& first = conf_.nodes[duplicate.first];
      const std::string other = text::PlaceField(first.declared.where);
      const std::string nodes = duplicate.nodes.Fold();
      if (const std::optional<Disagreement> d = Disagree(line, first)) {
        Add(line.declared,
            At(kConflictingNode, Severity::kError,
               Nodes(duplicate.nodes) + " defined again with " + d->here + " (" + d->there +
                   " at " + other + ")",
               line.declared, {{"nodes", nodes}, {"parameters", d->names}, {"other", other}}));
      } else {
        Add(line.declared, At(kDuplicateNode, Severity::kError,
                              Nodes(duplicate.nodes) + " defined again (first at " + other + ")",
                              line.declared, {{"nodes", nodes}, {"other", other}}));
      }
    }
  }

  // slurmctld refuses a partition or NodeSet that names a node no NodeName line defines.
  void Undefined() {
    for (const SlurmConf::Undefined& undefined : conf_.undefined) {
      const std::string nodes = undefined.nodes.Fold();
      if (undefined.nodeSet) {
        const layouts::SlurmNodeSetLine& set = conf_.nodeSets[undefined.index];
        Add(set.declared, At(kUndefinedNode, Severity::kError,
                             "NodeSet " + set.name + " names undefined " + Nodes(undefined.nodes),
                             set.declared, {{"nodeset", set.name}, {"nodes", nodes}}));
      } else {
        const layouts::SlurmPartitionLine& partition = conf_.partitions[undefined.index];
        Add(partition.declared,
            At(kUndefinedNode, Severity::kError,
               "partition " + partition.id + " names undefined " + Nodes(undefined.nodes),
               partition.declared, {{"partition", partition.id}, {"nodes", nodes}}));
      }
    }
  }

  void UnmatchedFeatures() {
    for (const std::size_t index : conf_.unmatchedFeatures) {
      const layouts::SlurmNodeSetLine& set = conf_.nodeSets[index];
      Add(set.declared, At(kUnmatchedFeature, Severity::kWarning,
                           "NodeSet " + set.name + ": no node has feature " + *set.feature,
                           set.declared, {{"nodeset", set.name}, {"feature", *set.feature}}));
    }
  }

  // The refusals, each at its partition's declaration; which partitions were refused whole.
  std::vector<bool> Refusals() {
    std::vector<bool> refusedWhole(conf_.partitions.size(), false);
    std::size_t p = 0;
    for (Finding& finding : RefusalFindings(refusals_, overlap_)) {
      // Refusals come in the order of the entries, one entry per partition line.
      while (p < conf_.partitions.size() && conf_.partitions[p].declared.where != finding.where) {
        ++p;
      }
      if (p == conf_.partitions.size()) break;  // not this configuration's: none can be
      const Declared& declared = conf_.partitions[p].declared;
      if (finding.code == kPartitionExists) refusedWhole[p] = true;
      finding.includedFrom = declared.includedFrom;
      Add(declared, std::move(finding));
    }
    return refusedWhole;
  }

  // slurm.conf(5), Nodes=: 'A blank list of nodes (i.e. "Nodes= ") can be used if one wants a
  // partition to exist, but have no resources'; a partition that says nothing of its nodes, or
  // whose nodes all went elsewhere or named none, is empty by accident more often than not.
  // Slurm's parser wants a value after '=', so the blank list it reads is Nodes="".
  void EmptyPartitions(const std::vector<bool>& refusedWhole) {
    for (std::size_t p = 0; p < conf_.partitions.size(); ++p) {
      const layouts::SlurmPartitionLine& partition = conf_.partitions[p];
      if (refusedWhole[p]) continue;
      const auto* held = layout_.manager.LookupPartitionByID(partition.id);
      if (held == nullptr || (held->Members && !held->Members->empty())) continue;
      std::string why;
      if (!partition.nodes) {
        why = "no Nodes=";
      } else if (partition.nodes->find_first_not_of(" \t") == std::string::npos) {
        continue;
      } else if (!conf_.partitionNodes[p].empty()) {
        why = "no nodes: another partition holds each of them";
      } else {
        why = "no nodes: Nodes=" + *partition.nodes + " names no defined node";
      }
      Add(partition.declared,
          At(kEmptyPartition, Severity::kWarning, "partition " + partition.id + " has " + why,
             partition.declared, {{"partition", partition.id}}));
    }
  }

  // The defined nodes that none of the configuration's partitions holds, per NodeName line.
  void Unplaced(const std::vector<bool>& refusedWhole) {
    nodesets::NodeSet unplaced;
    for (const layouts::SlurmNodeLine& line : conf_.nodes) unplaced.Update(line.nodes);
    for (std::size_t p = 0; p < conf_.partitions.size() && !unplaced.empty(); ++p) {
      if (!refusedWhole[p]) unplaced.DifferenceUpdate(conf_.partitionNodes[p]);
    }
    if (unplaced.empty()) return;
    for (const layouts::SlurmNodeLine& line : conf_.nodes) {
      if (unplaced.empty()) break;
      const nodesets::NodeSet here = line.nodes.Intersection(unplaced);
      if (here.empty()) continue;
      unplaced.DifferenceUpdate(here);  // a node defined twice: at its first line only
      Add(line.declared,
          At(kUnplacedNode, Severity::kWarning,
             Nodes(here) + std::string(ForCount(here, " is", " are")) + " in no partition",
             line.declared, {{"nodes", here.Fold()}}));
    }
  }

  const SlurmConf& conf_;
  const layouts::Layout& layout_;
  std::span<const layouts::Refusal> refusals_;
  const OverlapRule& overlap_;
  std::vector<Ranked> found_;
};

}  // namespace

bool OverlapRule::Allows(std::string_view partition, std::string_view holder) const {
  if (!allowed || partition == holder) return false;
  if (partitions.empty()) return true;
  const auto named = [&](std::string_view id) {
    return std::find(partitions.begin(), partitions.end(), id) != partitions.end();
  };
  return named(partition) && named(holder);
}

std::vector<NodeLine> NodeLines(const layouts::SlurmConf& conf) {
  std::vector<NodeLine> lines;
  lines.reserve(conf.nodes.size());
  for (const layouts::SlurmNodeLine& line : conf.nodes) {
    lines.push_back({line.hostlist, line.nodes, line.declared.where, line.declared.includedFrom});
  }
  return lines;
}

std::vector<Finding> RefusalFindings(std::span<const layouts::Refusal> refusals,
                                     const OverlapRule& overlap) {
  std::vector<Finding> findings;
  std::vector<std::string> nodes;
  for (std::size_t r = 0; r < refusals.size();) {
    const layouts::Refusal& first = refusals[r];
    if (!first.node) {
      findings.push_back(Finding{kPartitionExists,
                                 Severity::kError,
                                 std::string(first.error.text()),
                                 first.where,
                                 {},
                                 {{"partition", first.partition}}});
      ++r;
      continue;
    }
    nodes.clear();
    std::size_t next = r;
    for (; next < refusals.size(); ++next) {
      const layouts::Refusal& refusal = refusals[next];
      if (!refusal.node || refusal.partition != first.partition || refusal.holder != first.holder ||
          refusal.where != first.where) {
        break;
      }
      nodes.push_back(*refusal.node);
    }
    std::string folded = layouts::FoldNames(nodes);
    std::string error = nodes.size() == 1 ? std::string(first.error.text())
                                          : std::string(nodes::ErrExists.text()) + ": " + folded;
    const std::string holder = first.holder.value_or("");
    findings.push_back(Finding{
        kNodeExists,
        overlap.Allows(first.partition, holder) ? Severity::kWarning : Severity::kError,
        std::move(error),
        first.where,
        {},
        {{"partition", first.partition}, {"nodes", std::move(folded)}, {"holder", holder}}});
    r = next;
  }
  return findings;
}

std::vector<Finding> CheckSlurmConf(const layouts::SlurmConf& conf, const layouts::Layout& layout,
                                    std::span<const layouts::Refusal> refusals,
                                    const OverlapRule& overlap) {
  return Checker(conf, layout, refusals, overlap).Run();
}

}  // namespace nodepart::checks
