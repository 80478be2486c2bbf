// SPDX-License-Identifier: MIT
// One run of nodepart-nodeset on a parsed command line: builds the set, step by step, and the
// whole of what goes to standard output and standard error, before anything is written.
//
// Node-set text: each argument is read line by line (a line break, one of Python's splitlines()
// breaks, U+2028 and U+0085 among them, separates two sets, as in `nodeset`), standard input as
// sets separated by white space (Python's, U+00A0 and U+3000 among them: see
// <nodepart/nodesets/notation_rules.hpp>) with '#' starting a comment to the next '\n'. An empty
// text is the empty set. Standard input is read once, at its first use; a later use finds it empty.
//
// Then the set is shaped as `nodeset` 1.9.1 shapes it, in its order: -I keeps the names at the
// places of a range set (from 0, in the order -e writes), --autostep is computed from the set
// (a count, 'auto', a percentage), --axis picks the numbers that fold, --pick keeps that many
// names at random, -O formats each name (-e), each name before the fold (-f on node names) or
// the fold (-f with -R) and each count (-c), and --split and --contiguous write a line a part.
// With -R the sets are ClusterShell's range sets ("1-5,9", "-3--1"; see
// <nodepart/nodesets/slicing.hpp>), held to the same limits.
//
// Node groups ("@rack1") and wildcards ("n*", "n?") are resolved through the group sources, and
// the group commands (-l, -L, -r, --list-sources, -a) run as group_commands.hpp says; -r is
// shaped as -f is. -d changes nothing here (main.cpp has the upcalls traced).
//
// Errors: a malformed set makes the run fail with status 1, an empty `out` and one line in `err`
// naming the cause, its byte offset in the argument or in standard input, and the text around
// it. Sets that together pass Limits::total fail the same way, and so does a set too large to
// expand with -e (Limits::names, Limits::outputBytes). So do the shaping options where `nodeset`
// fails: a malformed -I or --axis, a -O format Python refuses (with Python's message), a
// percentage of --autostep that is not a number, a negative --pick; and -f -O where a formatted
// name is not one node name (`nodeset` takes "n1,x" for one name).
//
// Thread safety: Execute keeps no state; it calls `readStdin` and `loadGroups` at most once.
#ifndef NODEPART_TOOLS_NODESET_RUN_HPP_
#define NODEPART_TOOLS_NODESET_RUN_HPP_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nodepart/command/command.hpp>
#include <nodepart/nodesets/nodesets.hpp>

#include "group_commands.hpp"
#include "options.hpp"

namespace nodepart::nodeset_command {

inline constexpr std::string_view kProgramName = "nodepart-nodeset";

// The commands' own: standard input read whole, and what a run writes and its status.
using command::Input;
using command::Outcome;

struct Limits {
  // The most names one argument, or standard input, may denote (a set with operators
  // "a!b&c^d" counts alone), and the most names -e writes.
  std::uint64_t names = nodesets::kDefaultLimit;
  // The most names all the arguments and standard input together may denote, each counted as
  // for `names` (duplicates and the operands of -x, -i and -X count): checked as each is read,
  // before anything is built for the item that passes it.
  std::uint64_t total = 10 * nodesets::kDefaultLimit;
  // The most bytes -e writes (names, separators, the line break), computed from the set before
  // a name is written.
  std::uint64_t outputBytes = 1'000'000'000;
};

// The group sources come from `loadGroups`, called at their first use (none without it).
[[nodiscard]] Outcome Execute(const Options& options, const std::function<Input()>& readStdin,
                              const Limits& limits = {}, const GroupLoader& loadGroups = {});

}  // namespace nodepart::nodeset_command

#endif  // NODEPART_TOOLS_NODESET_RUN_HPP_
