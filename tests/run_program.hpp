// SPDX-License-Identifier: MIT
// Runs the built program in a child process and collects what it wrote.
#ifndef NODEPART_TESTS_RUN_PROGRAM_HPP_
#define NODEPART_TESTS_RUN_PROGRAM_HPP_

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "read_pipe.hpp"

namespace nodepart::testing {

struct Outcome {
  int status = -1;          // as from waitpid
  std::string out;          // standard output
  std::string err;          // standard error, when the test did not take it over
  std::time_t started = 0;  // seconds of CLOCK_REALTIME, the clock the logger reads
  std::time_t ended = 0;
};

inline std::time_t RealtimeSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

struct RunOptions {
  std::vector<std::string> env{};   // the whole environment
  std::vector<std::string> args{};  // after the program's name
  // Called in the child just before exec, once standard output and error are on the collecting
  // pipes; it may put something else in their place.
  std::function<void()> prepare{};
  int readDelayMs = 0;  // how long the parent waits before it starts to read
};

// Puts `text` on standard input: meant for RunOptions::prepare, in the child before exec.
inline void StandardInput(const std::string& text) {
  const int fd = memfd_create("stdin", 0);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    _exit(122);
  }
  dup2(fd, 0);
  close(fd);
}

// Runs `program` and collects its standard output and error.
inline Outcome RunProgram(const std::string& program, const RunOptions& options) {
  Outcome run;
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  run.started = RealtimeSeconds();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (options.prepare) options.prepare();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (options.readDelayMs > 0) poll(nullptr, 0, options.readDelayMs);
  ReadPipes({out[0], err[0]}, {&run.out, &run.err});
  waitpid(pid, &run.status, 0);
  run.ended = RealtimeSeconds();
  return run;
}

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_RUN_PROGRAM_HPP_
