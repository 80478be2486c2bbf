// SPDX-License-Identifier: MIT
#include "topology_checks.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "../layouts/fold_names.hpp"
#include "../nodesets/node_set.hpp"
#include "wording.hpp"

namespace nodepart::checks {
namespace {

using layouts::Switch;

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

Finding At(const Switch& where, std::string_view code, Severity severity, std::string text,
           std::vector<Field> fields) {
  return Finding{code,        severity,           std::move(text),
                 where.where, where.includedFrom, std::move(fields)};
}

// The Switches= graph over the switches kept (a name's first definition), and its loops.
class SwitchGraph {
 public:
  SwitchGraph(const std::vector<Switch>& switches,
              const std::unordered_map<std::string_view, std::size_t>& index)
      : switches_(switches), edges_(switches.size()) {
    for (const auto& [name, i] : index) {
      for (const std::string& child : switches[i].children) {
        if (const auto found = index.find(child); found != index.end()) {
          edges_[i].push_back(found->second);
        }
      }
      std::sort(edges_[i].begin(), edges_[i].end());
      edges_[i].erase(std::unique(edges_[i].begin(), edges_[i].end()), edges_[i].end());
    }
  }

  // One finding per back edge of a depth-first walk from each switch in file order: every loop
  // is seen, each once per edge that closes it.
  void Loops(std::vector<Finding>& out) const {
    enum class Mark { kUnseen, kOnPath, kDone };
    std::vector<Mark> mark(switches_.size(), Mark::kUnseen);
    std::vector<std::size_t> onPathAt(switches_.size());
    std::vector<std::pair<std::size_t, std::size_t>> path;  // a switch, its next edge
    for (std::size_t root = 0; root < switches_.size(); ++root) {
      if (mark[root] != Mark::kUnseen || edges_[root].empty()) continue;
      path.emplace_back(root, 0);
      mark[root] = Mark::kOnPath;
      onPathAt[root] = 0;
      while (!path.empty()) {
        auto& [at, next] = path.back();
        if (next == edges_[at].size()) {
          mark[at] = Mark::kDone;
          path.pop_back();
          continue;
        }
        const std::size_t to = edges_[at][next++];
        if (mark[to] == Mark::kOnPath) {
          out.push_back(Loop(path, onPathAt[to], to));
        } else if (mark[to] == Mark::kUnseen) {
          mark[to] = Mark::kOnPath;
          onPathAt[to] = path.size();
          path.emplace_back(to, 0);
        }
      }
    }
  }

 private:
  Finding Loop(const std::vector<std::pair<std::size_t, std::size_t>>& path, std::size_t from,
               std::size_t to) const {
    std::string chain;
    std::string members;
    for (std::size_t i = from; i < path.size(); ++i) {
      const std::string& name = switches_[path[i].first].name;
      chain.append(name).append(" -> ");
      members.append(i > from ? "," : "").append(name);
    }
    chain.append(switches_[to].name);
    // slurmctld: "Switch configuration is not a tree" (a child that is the switch itself:
    // "has invalid child"), fatal.
    return At(switches_[to], kSwitchLoop, Severity::kError,
              Concat({"switches in a loop through Switches=: ", chain}),
              {{"switch", switches_[to].name}, {"switches", members}});
  }

  const std::vector<Switch>& switches_;
  std::vector<std::vector<std::size_t>> edges_;
};

}  // namespace

// The severities follow src/plugins/topology/tree/switch_record.c (switch_record_validate and
// _parse_switches): fatal() or a dropped line is an error, warning() a warning.
void CheckTopology(const layouts::Topology& topology, std::span<const NodeLine> nodes,
                   std::vector<Finding>& out) {
  const std::vector<Switch>& switches = topology.switches;
  nodesets::NodeSet defined;
  for (const NodeLine& line : nodes) defined.Update(line.nodes);

  // _parse_switches drops (with an error logged) a name past HOST_NAME_MAX and a switch with
  // both child switches and nodes; the plugin never sees them.
  std::vector<bool> kept(switches.size(), true);
  std::size_t keptCount = 0;
  for (std::size_t i = 0; i < switches.size(); ++i) {
    const Switch& s = switches[i];
    kept[i] = s.name.size() <= kMaxSwitchName && !(s.nodes && s.switches);
    keptCount += kept[i] ? 1 : 0;
  }
  // "No switches configured", fatal.
  if (keptCount == 0) {
    out.push_back(Finding{
        kNoSwitch, Severity::kError, "no switch defined", text::Place{topology.file}, {}, {}});
  }

  // The switches kept, each at its first line, before any is judged: a child may be defined
  // further down.
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < switches.size(); ++i) {
    if (kept[i]) index.emplace(switches[i].name, i);
  }
  nodesets::NodeSet leaves;  // defined nodes on a leaf switch
  for (std::size_t i = 0; i < switches.size(); ++i) {
    const Switch& s = switches[i];
    if (!kept[i]) {
      out.push_back(At(s, kBadSwitch, Severity::kError,
                       s.name.size() > kMaxSwitchName
                           ? Concat({"switch name longer than ", std::to_string(kMaxSwitchName),
                                     " bytes: ", s.name})
                           : Concat({"switch ", s.name, " has both Nodes= and Switches="}),
                       {{"switch", s.name}}));
      continue;
    }
    // "Switch (%s) has already been defined", fatal.
    if (const std::size_t first = index.at(s.name); first != i) {
      out.push_back(At(s, kDuplicateSwitch, Severity::kError,
                       Concat({"switch ", s.name, " defined twice"}),
                       {{"switch", s.name}, {"other", text::PlaceText(switches[first].where)}}));
      continue;
    }
    if (s.nodes) {
      // "Invalid hostnames in switch configuration", a warning: the names are passed over.
      if (const nodesets::NodeSet unknown = s.nodeSet.Difference(defined); !unknown.empty()) {
        std::string folded = unknown.Fold();
        std::string text =
            Concat({"switch ", s.name, " names nodes that no NodeName defines: ", folded});
        out.push_back(At(s, kUnknownSwitchNode, Severity::kWarning, std::move(text),
                         {{"switch", s.name}, {"nodes", std::move(folded)}}));
      }
      // "Multiple leaf switches contain nodes", a warning.
      nodesets::NodeSet known = s.nodeSet.Intersection(defined);
      if (const nodesets::NodeSet again = known.Intersection(leaves); !again.empty()) {
        std::string folded = again.Fold();
        std::string text =
            Concat({NodesNamed(again, folded), " of switch ", s.name,
                    ForCount(again, " is", " are"), " on an earlier leaf switch too"});
        out.push_back(At(s, kMultihomedNode, Severity::kWarning, std::move(text),
                         {{"switch", s.name}, {"nodes", std::move(folded)}}));
      }
      leaves.Apply(nodesets::Op::kUnion, std::move(known));
    }
    // "Switch configuration %s has invalid child (%s)", fatal: a name no switch kept defines.
    std::vector<std::string> unknown;
    std::unordered_set<std::string_view> listed;
    for (const std::string& child : s.children) {
      if (!index.contains(child) && listed.insert(child).second) unknown.push_back(child);
    }
    if (unknown.empty()) continue;
    std::string folded = layouts::FoldNames(unknown);
    std::string text =
        Concat({"switch ", s.name, " names switches that no SwitchName defines: ", folded});
    out.push_back(At(s, kUnknownSwitch, Severity::kError, std::move(text),
                     {{"switch", s.name}, {"switches", std::move(folded)}}));
  }
  SwitchGraph(switches, index).Loops(out);

  // "switches lack access to %d nodes", a warning; with no switch kept, slurmctld stops first.
  if (keptCount == 0) return;
  for (const NodeLine& line : nodes) {
    const nodesets::NodeSet outside = line.nodes.Difference(leaves);
    if (outside.empty()) continue;
    std::string folded = outside.Fold();
    std::string text = Concat(
        {NodesNamed(outside, folded), ForCount(outside, " is", " are"), " under no leaf switch"});
    out.push_back(Finding{kUntopologizedNode,
                          Severity::kWarning,
                          std::move(text),
                          line.where,
                          line.includedFrom,
                          {{"nodes", std::move(folded)}}});
  }
}

}  // namespace nodepart::checks
