// SPDX-License-Identifier: MIT
// nodepart-partitions: reads partition layouts (slurm.conf, nodepart's JSON) into the partition
// manager, under its rules, and checks, exports, lists and queries them (see options.hpp for the
// command line and run.hpp for what a run does). The whole output is built before the first byte
// is written, so a failure prints nothing on standard output.
//
// Exit status: 0 on success; 1 when check found a refusal or which a node that no partition
// holds; 2 for a bad command line, an unreadable or malformed input, an unknown group, output
// that could not be written, or memory exhausted ("out of memory").
#include <signal.h>
#include <unistd.h>

#include <nodepart/logging/logger.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nodepart/text/files.hpp>
#include <nodepart/text/shown.hpp>

#include "options.hpp"
#include "run.hpp"

namespace {

using nodepart::partitions_command::Input;
using nodepart::partitions_command::kProgramName;
using nodepart::text::WriteAll;

Input ReadAll(int fd) {
  Input input;
  if (const auto err = nodepart::text::ReadAll(fd, input.data)) {
    input.error = std::string(err->text());
  }
  return input;
}

constexpr std::string_view kOutOfMemory = "nodepart-partitions: out of memory\n";

// A line on standard error: a usage error names what it refused, which may hold any byte.
void Diagnose(std::string_view line) {
  std::string text = std::string(kProgramName) + ": ";
  nodepart::text::AppendShown(text, line);
  text += '\n';
  (void)WriteAll(2, text);
}

// The program, short of the handling of memory exhaustion.
int Run(int argc, char** argv, nodepart::partitions_command::Loaded& loaded) {
  namespace cmd = nodepart::partitions_command;
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const cmd::Parsed parsed = cmd::ParseCommandLine(args);
  std::string out;
  int status = 0;
  switch (parsed.action) {
    case cmd::Parsed::Action::kUsageError:
      Diagnose(parsed.error + " (see --help)");
      return 2;
    case cmd::Parsed::Action::kHelp:
      out = cmd::HelpText();
      break;
    case cmd::Parsed::Action::kVersion:
      out = std::string(kProgramName) + " " NODEPART_VERSION "\n";
      break;
    case cmd::Parsed::Action::kRun: {
      cmd::Outcome outcome = cmd::Execute(
          parsed.options, [] { return ReadAll(0); }, nodepart::logging::Global(), loaded);
      if (!outcome.err.empty()) (void)WriteAll(2, outcome.err);
      if (outcome.status == 2) return 2;
      status = outcome.status;
      out = std::move(outcome.out);
      break;
    }
  }
  if (const int err = WriteAll(1, out); err != 0) {
    if (err != EPIPE) Diagnose(std::string("cannot write standard output: ") + std::strerror(err));
    return 2;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away shows as EPIPE from write(2) instead of a signal.
  signal(SIGPIPE, SIG_IGN);
  // What the run loaded is left to the exit to free (see Loaded): std::exit destroys no object
  // of main's. Everything written went out by write(2), so nothing waits in a buffer.
  nodepart::partitions_command::Loaded loaded;
  int status = 2;
  try {
    status = Run(argc, argv, loaded);
  } catch (const std::bad_alloc&) {
    (void)WriteAll(2, kOutOfMemory);
  } catch (const std::length_error&) {
    (void)WriteAll(2, kOutOfMemory);
  }
  std::exit(status);
}
