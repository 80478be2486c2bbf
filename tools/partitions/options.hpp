// SPDX-License-Identifier: MIT
// The command line of nodepart-partitions, parsed into what the run does.
//
//     nodepart-partitions [--slurm FILE]... [--layout FILE]... [--groups FILE]... COMMAND [ARG]...
//
// check takes --allow-overlap[=P1,P2,...], --werror and --topology FILE, and --format=json|text
// says how findings are written.
//
// Options may stand anywhere before `--`, which ends them; `--name FILE` and `--name=FILE` are
// the same. The layout sources (--slurm, --layout) are read in the order given, into one
// manager; at least one is needed. --groups files are read in the order given, for `resolve`,
// which needs at least one. The first argument that is not an option is the command:
//   check            no arguments
//   export           no arguments
//   list             no arguments
//   which [NODES]... node sets; with none, standard input holds them
//   resolve GROUP... one group or more
//   diff             no arguments; the sources before `--` are the old side, those after it the
//                    new side (options are read on both sides, `--` only once)
// Anything else is a usage error. --help and --version, anywhere before `--` (for diff, anywhere),
// win over everything else. --format=json|text (or --format json|text) chooses the output form.
//
// Parsing reads nothing but the arguments and keeps no state. The result owns its strings.
#ifndef NODEPART_TOOLS_PARTITIONS_OPTIONS_HPP_
#define NODEPART_TOOLS_PARTITIONS_OPTIONS_HPP_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nodepart/command/command.hpp>
#include <nodepart/sources/sources.hpp>

namespace nodepart::partitions_command {

inline constexpr std::string_view kProgramName = "nodepart-partitions";

enum class Command { kCheck, kExport, kList, kWhich, kResolve, kDiff };

enum class Format { kJson, kText };

// A layout source, in the order given.
using LayoutSource = sources::Source;

struct Options {
  Command command = Command::kCheck;
  std::vector<LayoutSource> sources;
  std::vector<std::string> groupFiles;
  Format format = Format::kJson;
  // check: --allow-overlap[=P1,P2,...] (the partitions, none for any) and --werror.
  bool allowOverlap = false;
  std::vector<std::string> overlapping;
  bool werror = false;
  std::optional<std::string> topology;  // check: --topology FILE
  std::vector<std::string> args;        // the command's arguments
  // diff: the new side's sources (after `--`), read as `sources` are, into a manager of its own.
  std::vector<LayoutSource> newSources;
};

// What the command line asks for: `options` when kRun, `error` when kUsageError (never
// kFailure: a command line it reads, it can run).
struct Parsed {
  using Action = command::Action;
  Action action = Action::kUsageError;
  Options options;
  std::string error;  // one line, without the program name
};

// `args` are the arguments after the program name.
[[nodiscard]] Parsed ParseCommandLine(std::span<const std::string_view> args);

// The text of --help.
[[nodiscard]] std::string_view HelpText();

}  // namespace nodepart::partitions_command

#endif  // NODEPART_TOOLS_PARTITIONS_OPTIONS_HPP_
