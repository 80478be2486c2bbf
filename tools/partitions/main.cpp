// SPDX-License-Identifier: MIT
// nodepart-partitions: reads partition layouts (slurm.conf, nodepart's JSON) into the partition
// manager, under its rules, and checks, exports, lists, queries and compares them (see options.hpp
// for the command line and run.hpp for what a run does), in the commands' frame
// (<nodepart/command/command.hpp>): the whole output is built before the first byte is written,
// so a failure prints nothing on standard output.
//
// Exit status: 0 on success; 1 when check found an error (with --werror, a finding), which a
// node that no partition holds, or diff a change; 2 for a bad command line, an unreadable or
// malformed input, an unknown group, output that could not be written, or memory exhausted ("out of
// memory").
#include <cstdlib>

#include <nodepart/command/command.hpp>
#include <nodepart/command/heap.hpp>
#include <nodepart/logging/logger.hpp>

#include "options.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
  namespace cmd = nodepart::partitions_command;
  const nodepart::command::Program program{.name = cmd::kProgramName,
                                           .version = NODEPART_VERSION,
                                           .help = cmd::HelpText(),
                                           .failure = 2};
  // What the run loaded is left to the exit to free (see Loaded): std::exit destroys no object
  // of main's. Everything written went out by write(2), so nothing waits in a buffer.
  cmd::Loaded loaded;
  // Before the first allocation of a load: a load of 10^6 nodes is twice as fast.
  nodepart::command::PrepareHeapForLargeLoads();
  std::exit(nodepart::command::RunCommand(
      program, argc, argv, cmd::ParseCommandLine,
      [&loaded](const cmd::Options& options, const nodepart::command::ReadInput& readStdin) {
        return cmd::Execute(options, readStdin, nodepart::logging::Global(), loaded);
      }));
}
