// SPDX-License-Identifier: MIT
// The frame of nodepart's commands: what every command does around its own parse and run.
// RunCommand parses the arguments with the command's parser, then writes --help or --version,
// or the line of a refused command line, or runs it: standard input is read whole at the run's
// first call of its reader (a later call finds it empty), and the whole of standard output is
// written once the run is done, so a failure writes nothing there.
//
// Exit statuses: a usage error is 2, with "PROGRAM: ERROR (see --help)"; a command line the
// command cannot run (Action::kFailure), output that could not be written ("PROGRAM: cannot
// write standard output: CAUSE"; a reader that went away, EPIPE, ends quietly) and memory
// exhausted ("PROGRAM: out of memory", never an abort) are Program::failure; a run's status is
// its own, and a run that fails with Program::failure has its standard output left unwritten.
//
// Each failure line shows its input text as text::Shown does. RunCommand ignores SIGPIPE for
// the process and writes by write(2) only: nothing waits in a buffer at exit. Thread safety: the
// functions keep no state but that; RunCommand is for a program's main thread.
#ifndef NODEPART_INTERNAL_COMMAND_COMMAND_HPP_
#define NODEPART_INTERNAL_COMMAND_COMMAND_HPP_

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nodepart/errors/error.hpp>

namespace nodepart::command {

// What a command line asks for, as a command's parser reads it.
enum class Action { kRun, kHelp, kVersion, kUsageError, kFailure };

// Standard input, read whole.
struct Input {
  std::string data;
  std::optional<errors::Error> error;  // why it could not be read
};

// What a run writes, and its exit status.
struct Outcome {
  int status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error: warnings, or the one line of a failure
};

// The reader of standard input a run is given.
using ReadInput = std::function<Input()>;

// The line of a failure: "PROGRAM: ", `cause` as text::Shown shows it, and a line feed.
[[nodiscard]] std::string FailureLine(std::string_view program, std::string_view cause);

// A run that fails with `status`: that line on standard error, nothing on standard output.
[[nodiscard]] Outcome Failure(std::string_view program, int status, std::string_view cause);

// The command itself, as the frame needs it.
struct Program {
  std::string_view name;     // begins every line of standard error
  std::string_view version;  // written after the name for --version
  std::string_view help;     // written whole for --help
  int failure = 1;           // see the exit statuses above
};

// What the command's parser made of the command line: `run` for Action::kRun, `error` (one
// line, without the program name) for kUsageError and kFailure.
struct Request {
  Action action = Action::kUsageError;
  std::string error;
  std::function<Outcome(const ReadInput& readStdin)> run;
};

using Parser = std::function<Request(std::span<const std::string_view> args)>;

// Runs the program on main's arguments (those after argv[0] go to `parse`); returns its exit
// status.
[[nodiscard]] int RunCommand(const Program& program, int argc, char** argv, const Parser& parse);

// The same for a command's parse and run functions: `parse(args)` gives a result with `action`,
// `error` and `options`, and `run(options, readStdin)` the Outcome of a run.
template <typename Parse, typename Run>
[[nodiscard]] int RunCommand(const Program& program, int argc, char** argv, const Parse& parse,
                             const Run& run) {
  return RunCommand(program, argc, argv, [&](std::span<const std::string_view> args) {
    auto parsed = parse(args);
    return Request{parsed.action, std::move(parsed.error),
                   [&run, options = std::move(parsed.options)](const ReadInput& readStdin) {
                     return run(options, readStdin);
                   }};
  });
}

}  // namespace nodepart::command

#endif  // NODEPART_INTERNAL_COMMAND_COMMAND_HPP_
