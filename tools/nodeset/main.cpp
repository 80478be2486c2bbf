// SPDX-License-Identifier: MIT
// nodepart-nodeset: expands, folds and counts node sets in hostlist notation, with the command
// line of ClusterShell's `nodeset` (see options.hpp for the conventions and run.hpp for what a
// run does). The whole output is built before the first byte is written, so a failure prints
// nothing on standard output.
//
// Exit status: 0 on success; 1 for a malformed set, a set past the limits, unreadable input,
// output that could not be written (a reader that went away ends the run quietly, as `nodeset`
// does), a malformed separator, an operation with no set after it, or memory exhausted ("out of
// memory"); 2 for a bad command line.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nodepart/groupconf/groupconf.hpp>
#include <nodepart/text/files.hpp>
#include <nodepart/text/shown.hpp>

#include "options.hpp"
#include "run.hpp"

namespace {

using nodepart::nodeset_command::Input;
using nodepart::nodeset_command::kProgramName;
using nodepart::text::WriteAll;

Input ReadAll(int fd) {
  Input input;
  if (const auto err = nodepart::text::ReadAll(fd, input.data)) {
    input.error = std::string(err->text());
  }
  return input;
}

// The group sources of groups.conf, found as ClusterShell finds it (or --groupsconf's file),
// with the environment of this process.
nodepart::nodeset_command::GroupLoader GroupsOf(const nodepart::nodeset_command::Options& options) {
  return [file = options.groupsConf, debug = options.debug](
             nodepart::nodesets::GroupResolver& out) -> std::optional<std::string> {
    namespace groupconf = nodepart::groupconf;
    // -d traces each upcall on standard error as it runs, as nodeset does.
    const groupconf::Config config{.groupsconf = file,
                                   .environment = groupconf::Environment::FromProcess(),
                                   .upcalls = {.debugFd = debug ? 2 : -1}};
    if (const std::optional<nodepart::errors::Error> err = groupconf::LoadResolver(config, out)) {
      return std::string(err->text());
    }
    return std::nullopt;
  };
}

// A line on standard error: a usage error names what it refused, which may hold any byte.
void Diagnose(std::string_view line) {
  std::string text = std::string(kProgramName) + ": ";
  nodepart::text::AppendShown(text, line);
  text += '\n';
  (void)WriteAll(2, text);
}

// The program, short of the handling of memory exhaustion.
int Run(int argc, char** argv) {
  namespace cmd = nodepart::nodeset_command;
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const cmd::Parsed parsed = cmd::ParseCommandLine(args);
  std::string out;
  switch (parsed.action) {
    case cmd::Parsed::Action::kUsageError:
      Diagnose(parsed.error + " (see --help)");
      return 2;
    case cmd::Parsed::Action::kFailure:
      Diagnose(parsed.error);
      return 1;
    case cmd::Parsed::Action::kHelp:
      out = cmd::HelpText();
      break;
    case cmd::Parsed::Action::kVersion:
      out = std::string(kProgramName) + " " NODEPART_VERSION "\n";
      break;
    case cmd::Parsed::Action::kRun: {
      cmd::Outcome outcome = cmd::Execute(
          parsed.options, [] { return ReadAll(0); }, {}, GroupsOf(parsed.options));
      if (!outcome.err.empty()) (void)WriteAll(2, outcome.err);
      if (outcome.status != 0) return outcome.status;
      out = std::move(outcome.out);
      break;
    }
  }
  if (const int err = WriteAll(1, out); err != 0) {
    if (err != EPIPE) Diagnose(std::string("cannot write standard output: ") + std::strerror(err));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away shows as EPIPE from write(2) instead of a signal.
  signal(SIGPIPE, SIG_IGN);
  // Memory runs out past the limits only when the machine has little (a union of stepped
  // ranges costs a range a name): a message and status 1, not an abort.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  static constexpr std::string_view kOutOfMemory = "nodepart-nodeset: out of memory\n";
  (void)WriteAll(2, kOutOfMemory);
  return 1;
}
