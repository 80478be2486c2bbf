// SPDX-License-Identifier: MIT
#include "upcall.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nodepart/text/files.hpp>
#include <nodepart/text/python.hpp>
#include <nodepart/text/shown.hpp>
#include <nodepart/text/utf8.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "detail/fd.hpp"
#include "words.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace nodepart::groupconf {

namespace {

using detail::Fd;

// posix_spawn's file actions and attributes, destroyed when they go.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Errno(int code) { return std::strerror(code); }

// Waits for `pid`, retrying on EINTR; its wait status, or -1.
int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Kills the process group that `pid` leads, and the child itself, and reaps it.
void KillAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  Reap(pid);
}

// The output a command wrote, its line ends made "\n" as Python's text mode reads them.
std::string UniversalNewlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\r') {
      out += text[at];
      continue;
    }
    out += '\n';
    if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
  }
  return out;
}

using text::Quoted;

}  // namespace

bool IsSafeName(std::string_view name) noexcept {
  for (const char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("._-+:%/=,").find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::optional<errors::Error> RunUpcall(const std::string& command, const std::string& cwd,
                                       const UpcallOptions& options, UpcallRun& out) {
  if (command.find('\0') != std::string::npos) return errors::Error("the command holds a NUL byte");
  if (cwd.find('\0') != std::string::npos) return errors::Error("the directory holds a NUL byte");
  std::array<int, 2> outPipe{};
  std::array<int, 2> errPipe{};
  if (::pipe2(outPipe.data(), O_CLOEXEC) != 0) return errors::Error("pipe: " + Errno(errno));
  Fd outRead(outPipe[0]);
  Fd outWrite(outPipe[1]);
  if (::pipe2(errPipe.data(), O_CLOEXEC) != 0) return errors::Error("pipe: " + Errno(errno));
  Fd errRead(errPipe[0]);
  Fd errWrite(errPipe[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(setup.actions(), outWrite.get(), 1);
  posix_spawn_file_actions_adddup2(setup.actions(), errWrite.get(), 2);
  // The child holds no other descriptor of ours, as Python's Popen closes them.
  posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);
  posix_spawn_file_actions_addchdir_np(setup.actions(), cwd.c_str());
  // A process group of its own, to be killed whole; the signals Python resets, reset.
  sigset_t none;
  sigemptyset(&none);
  sigset_t reset;
  sigemptyset(&reset);
  sigaddset(&reset, SIGPIPE);
  sigaddset(&reset, SIGXFSZ);
  posix_spawnattr_setpgroup(setup.attr(), 0);
  posix_spawnattr_setsigmask(setup.attr(), &none);
  posix_spawnattr_setsigdefault(setup.attr(), &reset);
  posix_spawnattr_setflags(setup.attr(),
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string shell = "/bin/sh";
  std::string dashC = "-c";
  std::string text = command;
  std::array<char*, 4> argv{shell.data(), dashC.data(), text.data(), nullptr};
  pid_t pid = 0;
  if (const int err =
          ::posix_spawn(&pid, shell.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
      err != 0) {
    return errors::Error("could not be started in " + Quoted(cwd) + ": " + Errno(err));
  }
  outWrite.Close();
  errWrite.Close();

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  const auto remaining = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(std::min<long>(left.count(), 1'000'000));
  };
  const auto timedOut = [&] {
    KillAndReap(pid);
    return errors::Error("did not end within " + std::to_string(options.timeout.count()) +
                         " ms: killed");
  };
  UpcallRun run;
  std::array<char, 65536> buffer{};
  while (outRead.get() >= 0 || errRead.get() >= 0) {
    std::array<pollfd, 2> fds{pollfd{outRead.get(), POLLIN, 0}, pollfd{errRead.get(), POLLIN, 0}};
    const int ready = ::poll(fds.data(), fds.size(), remaining());
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      KillAndReap(pid);
      return errors::Error("poll: " + Errno(errno));
    }
    if (ready == 0) return timedOut();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      Fd& fd = i == 0 ? outRead : errRead;
      if (got <= 0) {
        fd.Close();
        continue;
      }
      std::string& sink = i == 0 ? run.out : run.err;
      sink.append(buffer.data(), static_cast<std::size_t>(got));
      if (sink.size() > options.maxOutput) {
        KillAndReap(pid);
        return errors::Error("wrote more than " + std::to_string(options.maxOutput) + " bytes");
      }
    }
  }
  // Both pipes closed; the shell may still run (it closed them itself): wait to the deadline.
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return errors::Error("waitpid: " + Errno(errno));
    if (remaining() == 0) return timedOut();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(remaining(), 5)));
  }
  if (WIFSIGNALED(status)) {
    run.signaled = true;
    run.status = WTERMSIG(status);
  } else {
    run.status = WEXITSTATUS(status);
  }
  // What the command wrote on its standard error is passed on; a failure there is not ours.
  if (options.stderrFd >= 0) static_cast<void>(text::WriteAll(options.stderrFd, run.err));
  out = std::move(run);
  return std::nullopt;
}

UpcallSource::UpcallSource(std::string name, UpcallCommands commands, std::string cfgdir,
                           double cacheTime, UpcallOptions options,
                           std::optional<PersistentCache> persistent)
    : name_(std::move(name)),
      commands_(std::move(commands)),
      mapCommand_(commands_.map),
      cfgdir_(std::move(cfgdir)),
      cacheTime_(cacheTime),
      options_(options),
      persistent_(std::move(persistent)) {}

std::string_view UpcallSource::Name() const noexcept { return name_; }

namespace {

// Python's str.splitlines() of a text whose line ends are already "\n": also \v, \f, \x1c-\x1e,
// U+0085, U+2028 and U+2029 end a line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t width = 0;
    if (byte == '\n' || byte == '\v' || byte == '\f' || (byte >= 0x1c && byte <= 0x1e)) {
      width = 1;
    } else if (text.substr(at, 2) == "\xc2\x85") {
      width = 2;
    } else if (text.substr(at, 3) == "\xe2\x80\xa8" || text.substr(at, 3) == "\xe2\x80\xa9") {
      width = 3;
    }
    if (width == 0) {
      ++at;
      continue;
    }
    lines.push_back(text.substr(start, at - start));
    at += width;
    start = at;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The groups of a mapall answer, in the order first named, with their nodes: a line is
// "GROUP: NODES" (the first ':' ends the name, a single word), blank lines passed over, and a
// group named twice has the nodes of both lines, joined by ','. As ClusterShell 1.10 reads it.
std::optional<errors::Error> ParseMapall(std::string_view answer, std::string_view failed,
                                         std::vector<std::pair<std::string, std::string>>& out) {
  std::vector<std::pair<std::string, std::string>> groups;
  std::unordered_map<std::string, std::size_t> at;
  for (const std::string_view raw : SplitLines(answer)) {
    const std::string_view line = text::StripSpace(raw);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    const std::string_view group =
        colon == std::string_view::npos ? "" : text::StripSpace(line.substr(0, colon));
    if (group.empty() || text::Split(group).size() > 1) {
      return errors::Error(ErrUpcallFailed, std::string(failed) + " wrote an invalid line " +
                                                Quoted(line) + " (expected \"group: nodes\")");
    }
    const std::string_view nodes = text::StripSpace(line.substr(colon + 1));
    const auto [found, added] = at.try_emplace(std::string(group), groups.size());
    if (added) {
      groups.emplace_back(group, nodes);
      continue;
    }
    std::string& kept = groups[found->second].second;
    if (!kept.empty() && !nodes.empty()) kept += ',';
    kept += nodes;
  }
  out = std::move(groups);
  return std::nullopt;
}

std::optional<errors::Error> CheckMapall(std::string_view answer, std::string_view failed) {
  std::vector<std::pair<std::string, std::string>> groups;
  return ParseMapall(answer, failed, groups);
}

// Each field with its length before it, so that no two keys read alike.
void AddField(std::string& key, std::string_view field) {
  key += std::to_string(field.size());
  key += ':';
  key += field;
  key += '\n';
}

}  // namespace

std::optional<errors::Error> UpcallSource::FromMapall() {
  if (!commands_.mapall) return std::nullopt;
  const auto kept = mapallCache_.find("");
  if (kept != mapallCache_.end() && !(kept->second.expiry < Now())) return std::nullopt;
  std::string answer;
  if (auto err = Query("mapall", commands_.mapall, commands_.places.mapall, mapallCache_, "", "",
                       answer, CheckMapall)) {
    return err;
  }
  const double expiry = mapallCache_[""].expiry;
  std::vector<std::pair<std::string, std::string>> groups;
  // Checked when it was made: this cannot fail.
  static_cast<void>(ParseMapall(answer, "", groups));
  std::string names;
  mapCache_.clear();
  for (auto& [group, nodes] : groups) {
    if (!names.empty()) names += ' ';
    names += group;
    mapCache_.insert_or_assign(std::move(group), Answer{std::move(nodes), expiry});
  }
  listCache_.insert_or_assign("", Answer{std::move(names), expiry});
  return std::nullopt;
}

std::optional<errors::Error> UpcallSource::Map(std::string_view group, std::string& out) {
  if (auto err = FromMapall()) return err;
  if (commands_.mapall && commands_.map.empty()) {
    // No map to ask: a group mapall does not name is empty.
    const auto found = mapCache_.find(std::string(group));
    out = found == mapCache_.end() ? "" : found->second.text;
    return std::nullopt;
  }
  return Query("map", mapCommand_, commands_.places.map, mapCache_, "GROUP", group, out);
}

std::optional<errors::Error> UpcallSource::List(std::string& out) {
  if (auto err = FromMapall()) return err;
  if (commands_.mapall && !commands_.list) {
    out = listCache_[""].text;
    return std::nullopt;
  }
  return Query("list", commands_.list, commands_.places.list, listCache_, "", "", out);
}

std::optional<errors::Error> UpcallSource::All(std::string& out) {
  return Query("all", commands_.all, commands_.places.all, allCache_, "", "", out);
}

bool UpcallSource::HasReverse() const noexcept {
  return commands_.reverse.has_value() && !commands_.reverse->empty();
}

std::optional<errors::Error> UpcallSource::Reverse(std::string_view node, std::string& out) {
  return Query("reverse", commands_.reverse, commands_.places.reverse, reverseCache_, "NODE", node,
               out);
}

void UpcallSource::Trace(std::string_view what, std::string_view text,
                         std::string_view more) const {
  if (options_.debugFd < 0) return;
  std::string traced = "DEBUG:ClusterShell.NodeUtils:";
  traced += what;
  traced += " '";
  traced += text;
  traced += '\'';
  traced += more;
  traced += '\n';
  static_cast<void>(text::WriteAll(options_.debugFd, traced));
}

std::optional<errors::Error> UpcallSource::Run(const std::string& line, const std::string& failed,
                                               std::string& out) {
  Trace("EXEC", line, "");
  UpcallRun run;
  if (auto err = RunUpcall(line, cfgdir_, options_, run)) {
    return errors::Error(ErrUpcallFailed, failed + " " + std::string(err->text()));
  }
  const bool utf8 = text::IsValidUtf8(run.out);
  std::string answer = utf8 ? std::string(text::StripSpace(UniversalNewlines(run.out))) : "";
  if (utf8) Trace("READ", answer, "");
  if (utf8 && (run.signaled || run.status != 0)) {
    Trace("ERROR", line, " returned " + std::to_string(run.signaled ? -run.status : run.status));
  }
  if (run.signaled) {
    return errors::Error(ErrUpcallFailed,
                         failed + " was killed by signal " + std::to_string(run.status));
  }
  if (run.status != 0) {
    return errors::Error(ErrUpcallFailed,
                         failed + " exited with status " + std::to_string(run.status));
  }
  if (!utf8) {
    return errors::Error(ErrUpcallFailed, failed + " wrote output that is not valid UTF-8");
  }
  out = std::move(answer);
  return std::nullopt;
}

std::optional<errors::Error> UpcallSource::Query(std::string_view query,
                                                 const std::optional<std::string>& command,
                                                 const text::Place& where,
                                                 std::unordered_map<std::string, Answer>& cache,
                                                 std::string_view variable, std::string_view key,
                                                 std::string& out, Check check) {
  if (!command || command->empty()) return nodesets::ErrNoUpcall;
  const std::string source = "group source " + Quoted(name_) + ": ";
  const auto found = cache.find(std::string(key));
  // As ClusterShell: an answer is purged once its expiry is past (never, for a NaN one).
  if (found != cache.end() && !(found->second.expiry < Now())) {
    out = found->second.text;
    return std::nullopt;
  }
  const double expiry = Now() + cacheTime_;
  std::vector<Substitution> values{{"CFGDIR", cfgdir_}, {"SOURCE", name_}};
  if (!variable.empty()) values.emplace_back(variable, key);
  const std::string line = Substitute(*command, values);
  // A name goes into the command line only when it is safe there; a command that does not name
  // it may run with any.
  if (!IsSafeName(key)) {
    values.back().second = "";
    if (Substitute(*command, values) != line) {
      return errors::Error(ErrUnsafeName,
                           source + std::string(query) + " refused for " + Quoted(key) +
                               ": a name of ASCII letters, digits and \"._-+:%/=,\" only is put "
                               "into a command line");
    }
  }
  const std::string failed = source + std::string(query) + " upcall " + Quoted(line);
  // As nodeset: traced, then refused, never cut short at the NUL and run.
  if (line.find('\0') != std::string::npos) {
    Trace("EXEC", line, "");
    std::string text =
        source + std::string(query) + " upcall refused: its command line holds a NUL byte";
    if (where.file.empty()) return errors::Error(ErrUpcallFailed, std::move(text));
    return text::PlacedError(ErrUpcallFailed, where, text);
  }
  std::string answer;
  if (!persistent_) {
    if (auto err = Run(line, failed, answer)) return err;
    if (check != nullptr) {
      if (auto err = check(answer, failed)) return err;
    }
  } else {
    std::string entry;
    for (const std::string_view field :
         {std::string_view(name_), query, key, std::string_view(line), std::string_view(cfgdir_),
          std::string_view(persistent_->configuration)}) {
      AddField(entry, field);
    }
    const UpcallCache& store = persistent_->cache;
    // An answer another run made, which the check (when there is one) still takes.
    const auto kept = [&]() -> std::optional<UpcallCache::Found> {
      std::optional<UpcallCache::Found> found = store.Find(entry, cacheTime_);
      if (found && check != nullptr && check(found->answer, failed)) found.reset();
      if (found) {
        Trace("CACHED", line, " from " + store.Directory());
        Trace("READ", found->answer, "");
      }
      return found;
    };
    std::optional<UpcallCache::Found> found = kept();
    // One run makes the answer while the others wait for it, at most as long as it may run.
    std::optional<UpcallCache::Lock> lock;
    if (!found) lock = store.Acquire(entry, options_.timeout);
    if (!found && lock) found = kept();
    if (found) {
      out = found->answer;
      cache.insert_or_assign(std::string(key),
                             Answer{std::move(found->answer), expiry - found->age});
      return std::nullopt;
    }
    if (auto err = Run(line, failed, answer)) return err;
    if (check != nullptr) {
      if (auto err = check(answer, failed)) return err;
    }
    // A cache_time that keeps nothing keeps nothing here either.
    if (!(cacheTime_ <= 0)) static_cast<void>(store.Store(entry, answer));
  }
  out = answer;
  cache.insert_or_assign(std::string(key), Answer{std::move(answer), expiry});
  return std::nullopt;
}

}  // namespace nodepart::groupconf
