// SPDX-License-Identifier: MIT
#include "command.hpp"

#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include <nodepart/text/files.hpp>
#include <nodepart/text/shown.hpp>

namespace nodepart::command {

namespace {

using text::WriteAll;

// Standard input, read whole at the first call; an empty input after it.
ReadInput StandardInputOnce() {
  return [read = false]() mutable {
    Input input;
    if (read) return input;
    read = true;
    if (std::optional<errors::Error> err = text::ReadAll(0, input.data)) {
      input.error = std::move(err);
    }
    return input;
  };
}

void Diagnose(const Program& program, std::string_view line) {
  (void)WriteAll(2, FailureLine(program.name, line));
}

// The program, short of the handling of memory exhaustion.
int Run(const Program& program, int argc, char** argv, const Parser& parse) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Request request = parse(args);
  std::string out;
  int status = 0;
  switch (request.action) {
    case Action::kUsageError:
      Diagnose(program, request.error + " (see --help)");
      return 2;
    case Action::kFailure:
      Diagnose(program, request.error);
      return program.failure;
    case Action::kHelp:
      out = program.help;
      break;
    case Action::kVersion:
      out = std::string(program.name) + " " + std::string(program.version) + "\n";
      break;
    case Action::kRun: {
      Outcome outcome = request.run(StandardInputOnce());
      if (!outcome.err.empty()) (void)WriteAll(2, outcome.err);
      if (outcome.status == program.failure) return outcome.status;
      status = outcome.status;
      out = std::move(outcome.out);
      break;
    }
  }
  if (const int err = WriteAll(1, out); err != 0) {
    if (err != EPIPE)
      Diagnose(program, std::string("cannot write standard output: ") + std::strerror(err));
    return program.failure;
  }
  return status;
}

}  // namespace

std::string FailureLine(std::string_view program, std::string_view cause) {
  std::string line(program);
  line += ": ";
  text::AppendShown(line, cause);
  line += '\n';
  return line;
}

Outcome Failure(std::string_view program, int status, std::string_view cause) {
  return Outcome{.status = status, .out = {}, .err = FailureLine(program, cause)};
}

int RunCommand(const Program& program, int argc, char** argv, const Parser& parse) {
  // A reader that goes away shows as EPIPE from write(2) instead of a signal.
  signal(SIGPIPE, SIG_IGN);
  // Memory runs out past the commands' limits only when the machine has little: a message and
  // the failure status, not an abort. The message is made without the heap.
  try {
    return Run(program, argc, argv, parse);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  static constexpr std::string_view kOutOfMemory = ": out of memory\n";
  std::array<char, 128> line{};
  const std::size_t name = std::min(program.name.size(), line.size() - kOutOfMemory.size());
  std::copy_n(program.name.data(), name, line.data());
  std::copy_n(kOutOfMemory.data(), kOutOfMemory.size(), line.data() + name);
  (void)WriteAll(2, std::string_view(line.data(), name + kOutOfMemory.size()));
  return program.failure;
}

}  // namespace nodepart::command
