// SPDX-License-Identifier: MIT
#include "options.hpp"

#include <array>
#include <optional>
#include <utility>

namespace nodepart::partitions_command {

namespace {

// Turns the program's arguments into one Parsed value. A single left-to-right pass sorts them into
// options, which are acted on at once, and words, which are kept for later. After the pass the
// first word is looked up in the command table, the rest become its arguments, and the command's
// own needs are checked. A failure at any point ends the parse through UsageError, so the caller
// gets either a complete request or one line of error.
struct CommandName {
  std::string_view name;
  Command command;
};

constexpr std::array<CommandName, 6> kCommands{{{"check", Command::kCheck},
                                                {"export", Command::kExport},
                                                {"list", Command::kList},
                                                {"which", Command::kWhich},
                                                {"resolve", Command::kResolve},
                                                {"diff", Command::kDiff}}};

// Sets only the text: `action` keeps its default, kUsageError, and this function depends on that
// default.
Parsed UsageError(std::string error) {
  Parsed parsed;
  parsed.error = std::move(error);
  return parsed;
}

// The options that take a file.
enum class FileOption { kSlurm, kLayout, kGroups, kTopology };

std::optional<FileOption> FileOptionNamed(std::string_view name) {
  if (name == "--slurm") return FileOption::kSlurm;
  if (name == "--layout") return FileOption::kLayout;
  if (name == "--groups") return FileOption::kGroups;
  if (name == "--topology") return FileOption::kTopology;
  return std::nullopt;
}

// The comma-separated words of `list`.
std::vector<std::string_view> SplitCommas(std::string_view list) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(',', start);
    words.push_back(list.substr(start, comma - start));
    if (comma == std::string_view::npos) return words;
    start = comma + 1;
  }
}

}  // namespace

Parsed ParseCommandLine(std::span<const std::string_view> args) {
  Options options;
  std::vector<std::string_view> words;  // the command and its arguments
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  // diff: `--` after the command parts the old side's sources from the new side's, and options
  // go on after it.
  std::vector<LayoutSource>* sources = &options.sources;
  bool sidesParted = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      if (sidesParted) return UsageError("diff takes one --, between the old sources and the new");
      if (!words.empty() && words[0] == "diff") {
        sidesParted = true;
        sources = &options.newSources;
      } else {
        optionsEnded = true;
      }
    } else if (arg == "--format" || arg.starts_with("--format=")) {
      std::string_view value;
      if (arg.size() > std::string_view("--format").size()) {
        value = arg.substr(std::string_view("--format=").size());
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return UsageError("--format needs a value (json or text)");
      }
      if (value == "json") {
        options.format = Format::kJson;
      } else if (value == "text") {
        options.format = Format::kText;
      } else {
        return UsageError("--format: expected json or text, not \"" + std::string(value) + "\"");
      }
    } else if (arg == "-h" || arg == "--help") {
      help = true;
    } else if (arg == "-V" || arg == "--version") {
      version = true;
    } else if (arg == "--allow-overlap" || arg.starts_with("--allow-overlap=")) {
      // check's own options.
      options.allowOverlap = true;
      if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
        for (const std::string_view id : SplitCommas(arg.substr(equals + 1))) {
          if (id.empty()) return UsageError("--allow-overlap: an empty partition name");
          options.overlapping.emplace_back(id);
        }
      }
    } else if (arg == "--werror") {
      options.werror = true;
    } else {
      const std::size_t equals = arg.find('=');
      const std::string_view name = arg.substr(0, equals);
      const std::optional<FileOption> option = FileOptionNamed(name);
      if (!option) return UsageError("unknown option " + std::string(arg));
      std::string_view value;
      if (equals != std::string_view::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return UsageError(std::string(name) + " needs a file");
      }
      if (value.empty()) return UsageError(std::string(name) + " needs a file");
      switch (*option) {
        case FileOption::kSlurm:
          sources->push_back({LayoutSource::Kind::kSlurm, std::string(value)});
          break;
        case FileOption::kLayout:
          sources->push_back({LayoutSource::Kind::kLayout, std::string(value)});
          break;
        case FileOption::kGroups:
          options.groupFiles.emplace_back(value);
          break;
        case FileOption::kTopology:
          if (options.topology) return UsageError("--topology is given once");
          options.topology.emplace(value);
          break;
      }
    }
  }
  if (help || version) {
    Parsed parsed;
    parsed.action = help ? Parsed::Action::kHelp : Parsed::Action::kVersion;
    return parsed;
  }
  if (words.empty()) return UsageError("no command (check, export, list, which, resolve or diff)");
  const CommandName* named = nullptr;
  for (const CommandName& c : kCommands) {
    if (c.name == words[0]) named = &c;
  }
  if (named == nullptr) return UsageError("unknown command " + std::string(words[0]));
  options.command = named->command;
  options.args.assign(words.begin() + 1, words.end());
  if (options.sources.empty() && options.command != Command::kDiff)
    return UsageError("no layout: give --slurm FILE or --layout FILE");
  switch (options.command) {
    case Command::kCheck:
    case Command::kExport:
    case Command::kList:
      if (!options.args.empty()) {
        return UsageError(std::string(named->name) + " takes no arguments, got " + options.args[0]);
      }
      break;
    case Command::kWhich:
      break;
    case Command::kResolve:
      if (options.args.empty()) return UsageError("resolve needs at least one group");
      if (options.groupFiles.empty()) return UsageError("resolve needs --groups FILE");
      break;
    case Command::kDiff:
      if (!sidesParted) return UsageError("diff needs -- between the old sources and the new");
      if (options.sources.empty()) {
        return UsageError("diff: no old layout: give --slurm FILE or --layout FILE before --");
      }
      if (options.newSources.empty()) {
        return UsageError("diff: no new layout: give --slurm FILE or --layout FILE after --");
      }
      if (!options.args.empty())
        return UsageError("diff takes no arguments, got " + options.args[0]);
      break;
  }
  Parsed parsed;
  parsed.action = Parsed::Action::kRun;
  parsed.options = std::move(options);
  return parsed;
}

std::string_view HelpText() {
  return R"(Usage: nodepart-partitions [SOURCES] COMMAND [ARG]...
       nodepart-partitions diff OLD-SOURCES -- NEW-SOURCES
Reads a partition layout into nodepart's partition manager, under its rules (partition IDs are
unique, a node is held by at most one partition), and answers questions about it.

Sources (each may be given several times; layouts are read in the order given, into one manager):
  --slurm FILE      a slurm.conf: its PartitionName= lines, their Nodes= resolved against the
                    NodeName= and NodeSet= lines; Include files are read in place
  --layout FILE     a layout in nodepart's JSON, as export writes it
  --groups FILE     ClusterShell YAML group file (source: {group: nodes}), for resolve

Commands:
  check             report every finding, one record each on standard error, nothing on
                    output: node-exists, partition-exists (what the manager refused),
                    undefined-node, duplicate-node, conflicting-node (errors), unplaced-node,
                    empty-partition, unmatched-feature, bad-hostname (warnings); each with code, severity,
                    where (FILE:LINE, and included: the Include lines) and its fields
  export            the manager's partitions as JSON, as the nodepart program's record writes them
  list              one line per partition: ID, member count, members folded (tab-separated)
  which [NODES]...  one line per node: NODE, tab, the partition holding it or '-'; node sets in
                    hostlist notation, from the arguments or else from standard input
  resolve GROUP...  for each group (@SOURCE:GROUP, or GROUP of the first source), one JSON
                    object: the group, the node IDs the manager holds, the partitions holding them
  diff OLD -- NEW   what changes from the layout of the sources before -- to that of the
                    sources after it, each side read into a manager of its own; one line per
                    change: partitions added and removed with their nodes, nodes a partition
                    gains or loses, nodes moved from one partition to another. JSON objects:
                      {"change":"added-partition"|"removed-partition","partition":P,"nodes":N}
                      {"change":"added-nodes"|"removed-nodes","partition":P,"nodes":N}
                      {"change":"moved","from":P,"to":Q,"nodes":N}
                    or with --format=text: +partition P: N, -partition P: N, P: +N, P: -N,
                    P -> Q: N. Options may stand on either side; -- is read once

Options:
  --format=FORMAT   json (the default) or text
  --allow-overlap[=P1,P2,...]
                    check: a node two partitions hold is a warning, not an error (between
                    any two, or two of those named)
  --werror          check: warnings count as errors in the exit status
  --topology FILE   check: a topology.conf too, its switches against the nodes slurm.conf
                    defines: unknown-switch-node, untopologized-node, multihomed-node
                    (warnings), unknown-switch, switch-loop, duplicate-switch, bad-switch,
                    no-switch (errors)
  -h, --help        show this help and exit
  -V, --version     show the version and exit

In the lines of list and which, a control byte, a byte of invalid UTF-8 and DEL are written
\xHH and a backslash \\, so that a field holds no tab or line break and reads back.

Exit status: 0 on success; 1 when check found an error (or, with --werror, a warning), which
found a node no partition holds, or diff found a change; 2 for a bad command line, an unreadable
or malformed file (one line names the file, the line and the cause, and nothing is written on
standard output), an unknown group, output that could not be written (list >/dev/full), or
memory exhausted.
)";
}

}  // namespace nodepart::partitions_command
