// SPDX-License-Identifier: MIT
#include "run.hpp"

#include <nodepart/groupconf/groupconf.hpp>
#include <nodepart/json/encoder.hpp>
#include <nodepart/layouts/layout.hpp>
#include <nodepart/layouts/layout_json.hpp>
#include <nodepart/layouts/slurm_conf.hpp>
#include <nodepart/nodes/nodes.hpp>
#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/group_resolver.hpp>
#include <nodepart/nodesets/node_set.hpp>
#include <nodepart/notation/notation.hpp>
#include <nodepart/text/place.hpp>
#include <nodepart/text/python.hpp>
#include <nodepart/text/shown.hpp>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nodepart::partitions_command {

namespace {

using Manager = partitions::IndexedManager<std::string>;

// Every failure's line, its input text shown as messages show it (text::Shown): a name, a path
// or a value from a file may hold any byte.
Outcome Failure(std::string_view line) { return command::Failure(kProgramName, 2, line); }

// Names folded in hostlist notation, or joined by ',' when they are not all node names (a JSON
// layout may hold any string).
std::string FoldNames(std::span<const std::string> names) {
  nodesets::NodeSet set;
  if (!nodesets::NodeSet::FromNames(names, set)) return set.Fold();
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ',';
    joined += name;
  }
  return joined;
}

// check: one record per refusal, the refused nodes of one declaration that one partition holds
// gathered into one.
int ReportRefusals(const std::vector<layouts::Refusal>& refusals, const logging::Logger& log) {
  std::vector<std::string> nodes;
  for (std::size_t r = 0; r < refusals.size();) {
    const layouts::Refusal& first = refusals[r];
    if (!first.node) {
      log.Error()
          .Err(first.error)
          .Str("partition", first.partition)
          .Str("where", text::PlaceField(first.where))
          .Msg("refused");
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
    const std::string folded = FoldNames(nodes);
    const std::string error = nodes.size() == 1
                                  ? std::string(first.error.text())
                                  : std::string(nodes::ErrExists.text()) + ": " + folded;
    log.Error()
        .Str("error", error)
        .Str("partition", first.partition)
        .Str("nodes", folded)
        .Str("holder", first.holder.value_or(""))
        .Str("where", text::PlaceField(first.where))
        .Msg("refused");
    r = next;
  }
  return refusals.empty() ? 0 : 1;
}

void ExportLayout(const Manager& manager, std::string& out) {
  // Room for the whole encoding at once when no text needs escaping, rather than a buffer grown
  // and copied through every doubling, with twice the room at the last: an ID costs its bytes and
  // `{"ID":"","Members":null},` at most, a member its bytes, two quotes and a comma.
  if (const auto& list = manager.GetPartitions()) {
    std::size_t size = 2;
    for (const auto& p : *list) {
      size += p.ID.size() + 26;
      if (p.Members) {
        for (const std::string& member : *p.Members) size += member.size() + 3;
      }
    }
    out.reserve(out.size() + size + 1);
  }
  // Strings, lists and null only: the encoder has nothing here to refuse.
  (void)json::Append(out, manager.GetPartitions());
  out += '\n';
}

void ListPartitions(const Manager& manager, std::string& out) {
  const auto& list = manager.GetPartitions();
  if (!list) return;
  for (const auto& p : *list) {
    const std::size_t count = p.Members ? p.Members->size() : 0;
    text::AppendEscaped(out, p.ID);
    out += '\t';
    out += std::to_string(count);
    out += '\t';
    if (p.Members) text::AppendEscaped(out, FoldNames(*p.Members));
    out += '\n';
  }
}

Outcome Which(const Manager& manager, const Options& options,
              const std::function<Input()>& readStdin) {
  Input input;
  std::vector<std::string_view> sets;
  if (options.args.empty()) {
    input = readStdin();
    if (input.error) {
      return Failure("cannot read standard input: " + std::string(input.error->text()));
    }
    sets = text::Split(input.data);  // node sets separated by white space
  } else {
    sets.assign(options.args.begin(), options.args.end());
  }
  Outcome outcome;
  std::vector<std::string> names;
  for (const std::string_view set : sets) {
    names.clear();
    if (auto err = nodesets::Expand(set, names)) {
      return Failure(text::Quoted(set) + ": " + std::string(err->text()));
    }
    for (const std::string& name : names) {
      const auto* holder = manager.LookupPartitionByMemberID(name);
      text::AppendEscaped(outcome.out, name);
      outcome.out += '\t';
      text::AppendEscaped(outcome.out,
                          holder != nullptr ? std::string_view(holder->ID) : std::string_view("-"));
      outcome.out += '\n';
      if (holder == nullptr) outcome.status = 1;
    }
  }
  return outcome;
}

Outcome Resolve(const Manager& manager, const Options& options) {
  nodesets::GroupResolver resolver;
  if (auto err = groupconf::LoadGroupFiles(options.groupFiles, resolver)) {
    return Failure(err->text());
  }
  Outcome outcome;
  std::vector<std::string> names;
  for (const std::string& name : options.args) {
    // "@SOURCE:GROUP" or "SOURCE:GROUP", or "@GROUP" or "GROUP" for a group of the first source.
    std::string_view group = name;
    if (group.starts_with('@')) group.remove_prefix(1);
    std::string source = resolver.DefaultSource().value_or("");
    if (const std::size_t colon = group.find(':'); colon != std::string_view::npos) {
      source = std::string(group.substr(0, colon));
      group.remove_prefix(colon + 1);
    }
    const auto& sources = resolver.Sources();
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) {
      return Failure("unknown group " + name);
    }
    if (auto err = resolver.GroupList(source, names)) return Failure(err->text());
    if (std::find(names.begin(), names.end(), group) == names.end()) {
      return Failure("unknown group " + name);
    }
    groups::Group found;
    if (auto err = notation::GroupFromSource(resolver, source, group, found)) {
      return Failure(err->text());
    }
    outcome.out += "{\"group\":";
    (void)json::Append(outcome.out, "@" + source + ":" + found.Name);
    outcome.out += ",\"found node IDs in manager\":";
    (void)json::Append(outcome.out, found.GetNodeIDs(manager));
    outcome.out += ",\"partitions containing found nodes\":";
    (void)json::Append(outcome.out, found.GetPartitions(manager));
    outcome.out += "}\n";
  }
  return outcome;
}

}  // namespace

Outcome Execute(const Options& options, const std::function<Input()>& readStdin,
                const logging::Logger& log, Loaded& loaded) {
  std::vector<layouts::PartitionEntry>& entries = loaded.entries;
  for (const LayoutSource& source : options.sources) {
    const std::optional<errors::Error> err = source.kind == LayoutSource::Kind::kSlurm
                                                 ? layouts::ReadSlurmConf(source.path, entries)
                                                 : layouts::ReadLayoutJson(source.path, entries);
    if (err) return Failure(err->text());
  }
  layouts::Layout& layout = loaded.layout;
  layouts::Load(std::move(entries), layout);

  Outcome outcome;
  switch (options.command) {
    case Command::kCheck:
      outcome.status = ReportRefusals(layout.refusals, log);
      break;
    case Command::kExport:
      ExportLayout(layout.manager, outcome.out);
      break;
    case Command::kList:
      ListPartitions(layout.manager, outcome.out);
      break;
    case Command::kWhich:
      return Which(layout.manager, options, readStdin);
    case Command::kResolve:
      return Resolve(layout.manager, options);
  }
  return outcome;
}

}  // namespace nodepart::partitions_command
