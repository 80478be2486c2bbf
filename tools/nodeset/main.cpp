// SPDX-License-Identifier: MIT
// nodepart-nodeset: expands, folds and counts node sets in hostlist notation, with the command
// line of ClusterShell's `nodeset` (see options.hpp for the conventions and run.hpp for what a
// run does), in the commands' frame (<nodepart/command/command.hpp>): the whole output is built
// before the first byte is written, so a failure prints nothing on standard output.
//
// Exit status: 0 on success; 1 for a malformed set, a set past the limits, unreadable input,
// output that could not be written (a reader that went away ends the run quietly, as `nodeset`
// does), a malformed separator, an operation with no set after it, or memory exhausted ("out of
// memory"); 2 for a bad command line.
#include <optional>

#include <nodepart/command/command.hpp>
#include <nodepart/errors/error.hpp>
#include <nodepart/groupconf/groupconf.hpp>

#include "options.hpp"
#include "run.hpp"

namespace {

namespace cmd = nodepart::nodeset_command;

// The group sources of groups.conf, found as ClusterShell finds it (or --groupsconf's file),
// with the environment of this process.
cmd::GroupLoader GroupsOf(const cmd::Options& options) {
  return [file = options.groupsConf, debug = options.debug](
             nodepart::nodesets::GroupResolver& out) -> std::optional<nodepart::errors::Error> {
    namespace groupconf = nodepart::groupconf;
    // -d traces each upcall on standard error as it runs, as nodeset does.
    const groupconf::Config config{.groupsconf = file,
                                   .environment = groupconf::Environment::FromProcess(),
                                   .upcalls = {.debugFd = debug ? 2 : -1}};
    return groupconf::LoadResolver(config, out);
  };
}

}  // namespace

int main(int argc, char** argv) {
  const nodepart::command::Program program{.name = cmd::kProgramName,
                                           .version = NODEPART_VERSION,
                                           .help = cmd::HelpText(),
                                           .failure = 1};
  return nodepart::command::RunCommand(
      program, argc, argv, cmd::ParseCommandLine,
      [](const cmd::Options& options, const nodepart::command::ReadInput& readStdin) {
        return cmd::Execute(options, readStdin, {}, GroupsOf(options));
      });
}
