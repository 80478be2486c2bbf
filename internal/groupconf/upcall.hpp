// SPDX-License-Identifier: MIT
// External group sources: the sections of groups.conf whose `map`, `mapall`, `all`, `list` and
// `reverse` are shell commands (ClusterShell's UpcallGroupSource; mapall as ClusterShell 1.10
// reads it). A query replaces $GROUP, $NODE, $SOURCE and $CFGDIR as Python's
// string.Template.safe_substitute() does and runs `/bin/sh -c TEXT` in the source's directory; its
// standard output, stripped, is the answer, kept for `cache_time` seconds (a failure is not kept),
// and across runs too with a PersistentCache (upcall_cache.hpp).
//
// Where it departs from ClusterShell, for safety: a name outside the safe set (IsSafeName) never
// reaches a command (ErrUnsafeName), a command line holding a NUL byte is refused, standard input
// is /dev/null, and a command past the timeout is killed with its process group. A failure is
// ErrUpcallFailed, a query with no command ErrNoUpcall. In full: docs/nodeset.md.
//
// Threads: an UpcallSource caches its answers; one thread at a time. RunUpcall has no state; it
// waits for its child, and leaves no zombie.
#ifndef NODEPART_INTERNAL_GROUPCONF_UPCALL_HPP_
#define NODEPART_INTERNAL_GROUPCONF_UPCALL_HPP_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nodepart/errors/error.hpp>
#include <nodepart/nodesets/group_resolver.hpp>
#include <nodepart/text/place.hpp>

#include "upcall_cache.hpp"

namespace nodepart::groupconf {

inline constexpr errors::Sentinel ErrUnsafeName{
    "a group or node name holds characters that are not safe in a command line"};
inline constexpr errors::Sentinel ErrUpcallFailed{"a group source's upcall failed"};

struct UpcallOptions {
  // How long a command may run before it and its process group are killed.
  std::chrono::milliseconds timeout{60'000};
  // The most standard output read from one command.
  std::size_t maxOutput = std::size_t{256} << 20;
  // Where a command's standard error goes once it ends; -1 drops it.
  int stderrFd = 2;
  // Where each run is traced as nodeset -d traces it ("DEBUG:ClusterShell.NodeUtils:EXEC 'LINE'",
  // "...:READ 'OUTPUT'", "...:ERROR 'LINE' returned STATUS", a signal's STATUS negative, as
  // Python gives it); -1 for none.
  int debugFd = -1;
};

// The commands of a source; every source has map or mapall (empty when it has none).
struct UpcallCommands {
  std::string map;
  std::optional<std::string> all;
  std::optional<std::string> list;
  std::optional<std::string> reverse;
  // Every group with its nodes in one answer, a line "GROUP: NODES" each; it answers map and
  // list while it holds, map (when set) answering the groups it does not name.
  std::optional<std::string> mapall{};
  // Where each was set, named when one is refused; no file when not from a file.
  struct Places {
    text::Place map, all, list, reverse, mapall;
  } places{};
};

// Where a source keeps its answers across runs, and the configuration they come from (its file
// and options), part of every key so that a changed configuration never reads an old answer.
struct PersistentCache {
  UpcallCache cache;
  std::string configuration;
};

// What a command gave: its exit status, or the signal that ended it, and what it wrote.
struct UpcallRun {
  int status = 0;
  bool signaled = false;  // `status` is a signal's number
  std::string out;
  std::string err;
};

// True when every character of `name` is in the safe set (the empty name is safe).
[[nodiscard]] bool IsSafeName(std::string_view name) noexcept;

// Runs `/bin/sh -c command` in the directory `cwd`. Fails only when the command cannot be run (a
// NUL byte in the command or the directory is refused: neither can reach the system whole) or
// runs past the timeout (the text says which, without the source's name); a non-zero status is
// in `out`.
[[nodiscard]] std::optional<errors::Error> RunUpcall(const std::string& command,
                                                     const std::string& cwd,
                                                     const UpcallOptions& options, UpcallRun& out);

class UpcallSource final : public nodesets::SourceBackend {
 public:
  // `cacheTime` in seconds, as groups.conf gives it (3600 when it says nothing); a negative one
  // keeps nothing, NaN keeps everything. With `persistent`, answers are also kept there, for
  // other runs, under the same cacheTime.
  UpcallSource(std::string name, UpcallCommands commands, std::string cfgdir, double cacheTime,
               UpcallOptions options, std::optional<PersistentCache> persistent = std::nullopt);

  [[nodiscard]] std::string_view Name() const noexcept override;
  [[nodiscard]] std::optional<errors::Error> Map(std::string_view group, std::string& out) override;
  [[nodiscard]] std::optional<errors::Error> List(std::string& out) override;
  [[nodiscard]] std::optional<errors::Error> All(std::string& out) override;
  [[nodiscard]] bool HasReverse() const noexcept override;
  [[nodiscard]] std::optional<errors::Error> Reverse(std::string_view node,
                                                     std::string& out) override;

  [[nodiscard]] const UpcallCommands& Commands() const noexcept { return commands_; }
  [[nodiscard]] const std::string& Cfgdir() const noexcept { return cfgdir_; }
  [[nodiscard]] double CacheTime() const noexcept { return cacheTime_; }

 private:
  struct Answer {
    std::string text;
    double expiry = 0;  // seconds of the steady clock
  };

  // The answer of `query` for `key`, from `cache` while it holds, or from the persistent cache,
  // or from running `command` (set at `where`) with $`variable` set to `key`. With `check`, an
  // answer it refuses is a failure of the command, kept nowhere.
  using Check = std::optional<errors::Error> (*)(std::string_view answer, std::string_view failed);
  [[nodiscard]] std::optional<errors::Error> Query(std::string_view query,
                                                   const std::optional<std::string>& command,
                                                   const text::Place& where,
                                                   std::unordered_map<std::string, Answer>& cache,
                                                   std::string_view variable, std::string_view key,
                                                   std::string& out, Check check = nullptr);
  // Runs `line` for `query`, tracing it; the answer or the failure (`failed` opens its text).
  [[nodiscard]] std::optional<errors::Error> Run(const std::string& line, const std::string& failed,
                                                 std::string& out);
  // The answers of mapall put in the caches of map and list, unless they still hold.
  [[nodiscard]] std::optional<errors::Error> FromMapall();
  // Writes a line of -d's trace: "DEBUG:ClusterShell.NodeUtils:WHAT 'TEXT'MORE".
  void Trace(std::string_view what, std::string_view text, std::string_view more) const;

  std::string name_;
  UpcallCommands commands_;
  std::optional<std::string> mapCommand_;  // commands_.map, in the shape Query takes
  std::string cfgdir_;
  double cacheTime_;
  UpcallOptions options_;
  std::unordered_map<std::string, Answer> mapCache_;
  std::unordered_map<std::string, Answer> reverseCache_;
  std::unordered_map<std::string, Answer> listCache_;
  std::unordered_map<std::string, Answer> allCache_;
  std::unordered_map<std::string, Answer> mapallCache_;
  std::optional<PersistentCache> persistent_;
};

}  // namespace nodepart::groupconf

#endif  // NODEPART_INTERNAL_GROUPCONF_UPCALL_HPP_
