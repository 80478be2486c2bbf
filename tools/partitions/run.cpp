// SPDX-License-Identifier: MIT
#include "run.hpp"

#include <nodepart/checks/finding_line.hpp>
#include <nodepart/groupconf/groupconf.hpp>
#include <nodepart/json/encoder.hpp>
#include <nodepart/layouts/fold_names.hpp>
#include <nodepart/layouts/layout.hpp>
#include <nodepart/layouts/layout_diff.hpp>
#include <nodepart/layouts/slurm_conf.hpp>
#include <nodepart/nodes/nodes.hpp>
#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/group_resolver.hpp>
#include <nodepart/nodesets/node_set.hpp>
#include <nodepart/notation/notation.hpp>
#include <nodepart/sources/check_sources.hpp>
#include <nodepart/sources/sources.hpp>
#include <nodepart/text/place.hpp>
#include <nodepart/text/python.hpp>
#include <nodepart/text/shown.hpp>

#include <algorithm>
#include <iterator>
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

using layouts::FoldNames;
// check: the finding as a record of `log`.
void LogFinding(const checks::Finding& finding, const logging::Logger& log) {
  logging::Record record = finding.severity == checks::Severity::kError ? log.Error() : log.Warn();
  record.Str("error", finding.text);
  for (const checks::Field& field : finding.fields) record.Str(field.name, field.value);
  record.Str("where", text::PlaceField(finding.where));
  if (!finding.includedFrom.empty()) {
    std::string chain;
    for (std::size_t i = finding.includedFrom.size(); i-- > 0;) {
      if (!chain.empty()) chain += ", ";
      chain += text::PlaceField(finding.includedFrom[i]);
    }
    record.Str("included", chain);
  }
  record.Str("code", finding.code);
  record.Str("severity", checks::SeverityName(finding.severity));
  const bool refused =
      finding.code == checks::kNodeExists || finding.code == checks::kPartitionExists;
  record.Msg(refused ? "refused" : "found");
}

// check: every finding of the sources, in source order, read into `loaded`.
Outcome Check(const Options& options, const logging::Logger& log, Loaded& loaded) {
  const sources::CheckOptions checkOptions{{options.allowOverlap, options.overlapping},
                                           options.topology};
  if (auto err = sources::CheckSources(options.sources, checkOptions, loaded.checked)) {
    return Failure(err->text());
  }
  Outcome outcome;
  for (const checks::Finding& finding : loaded.checked.findings) {
    if (options.format == Format::kText) {
      checks::AppendFindingLine(finding, outcome.err);
    } else {
      LogFinding(finding, log);
    }
    if (finding.severity == checks::Severity::kError || options.werror) outcome.status = 1;
  }
  return outcome;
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
  for (const std::string& name : options.args) {
    std::string source;
    groups::Group found;
    if (auto err = notation::GroupNamed(resolver, name, source, found)) {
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

// Reads `sources` in order into `entries` and loads them into `layout`; the failure's outcome
// when a source cannot be read.
std::optional<Outcome> LoadedSources(std::span<const LayoutSource> sources,
                                     std::vector<layouts::PartitionEntry>& entries,
                                     layouts::Layout& layout) {
  if (auto err = sources::LoadSources(sources, entries, layout)) return Failure(err->text());
  return std::nullopt;
}

// diff: one line per change, a JSON object or the text form; status 1 when there is one.
Outcome Diff(const Manager& before, const Manager& after, Format format) {
  using Kind = layouts::Change::Kind;
  const std::vector<layouts::Change> changes = layouts::Diff(before, after);
  Outcome outcome;
  outcome.status = changes.empty() ? 0 : 1;
  std::string& out = outcome.out;
  for (const layouts::Change& change : changes) {
    if (format == Format::kJson) {
      // Strings only: the encoder has nothing here to refuse.
      out += R"({"change":")";
      switch (change.kind) {
        case Kind::kAddedPartition:
          out += "added-partition";
          break;
        case Kind::kRemovedPartition:
          out += "removed-partition";
          break;
        case Kind::kAddedNodes:
          out += "added-nodes";
          break;
        case Kind::kRemovedNodes:
          out += "removed-nodes";
          break;
        case Kind::kMoved:
          out += "moved";
          break;
      }
      if (change.kind == Kind::kMoved) {
        out += R"(","from":)";
        (void)json::Append(out, change.partition);
        out += R"(,"to":)";
        (void)json::Append(out, change.to);
      } else {
        out += R"(","partition":)";
        (void)json::Append(out, change.partition);
      }
      out += R"(,"nodes":)";
      (void)json::Append(out, change.nodes);
      out += "}\n";
      continue;
    }
    switch (change.kind) {
      case Kind::kAddedPartition:
      case Kind::kRemovedPartition:
        out += change.kind == Kind::kAddedPartition ? "+partition " : "-partition ";
        text::AppendEscaped(out, change.partition);
        if (!change.nodes.empty()) out += ": ";
        break;
      case Kind::kAddedNodes:
      case Kind::kRemovedNodes:
        text::AppendEscaped(out, change.partition);
        out += change.kind == Kind::kAddedNodes ? ": +" : ": -";
        break;
      case Kind::kMoved:
        text::AppendEscaped(out, change.partition);
        out += " -> ";
        text::AppendEscaped(out, change.to);
        out += ": ";
        break;
    }
    text::AppendEscaped(out, change.nodes);
    out += '\n';
  }
  return outcome;
}

}  // namespace

Outcome Execute(const Options& options, const std::function<Input()>& readStdin,
                const logging::Logger& log, Loaded& loaded) {
  if (options.command == Command::kCheck) return Check(options, log, loaded);
  if (options.command == Command::kDiff) {
    // One side after the other, on this thread: a second thread allocates from a heap of its own,
    // which the program's heap advice does not cover, and costs more than it saves.
    if (auto failed = LoadedSources(options.sources, loaded.entries, loaded.layout)) {
      return *failed;
    }
    if (auto failed = LoadedSources(options.newSources, loaded.newEntries, loaded.newLayout)) {
      return *failed;
    }
    return Diff(loaded.layout.manager, loaded.newLayout.manager, options.format);
  }
  if (auto failed = LoadedSources(options.sources, loaded.entries, loaded.layout)) return *failed;
  const layouts::Layout& layout = loaded.layout;

  Outcome outcome;
  switch (options.command) {
    case Command::kCheck:  // above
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
    case Command::kDiff:
      break;  // read both sides at once, above
  }
  return outcome;
}

}  // namespace nodepart::partitions_command
