// SPDX-License-Identifier: MIT
#include "upcall_cache.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nodepart/text/files.hpp>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <thread>
#include <utility>

#include "detail/cache_entry.hpp"
#include "detail/fd.hpp"
#include "words.hpp"

namespace nodepart::groupconf {

namespace {

using detail::Fd;

// The user's own, and no one else may write it (nor, for the directory, read it).
bool Trusted(const struct stat& info, mode_t refused) {
  return info.st_uid == ::geteuid() && (info.st_mode & refused) == 0;
}

// Makes `path` and its missing parents, each of mode 0700 as the XDG base-directory rules ask;
// what exists is left as it is (and checked when opened).
void MakeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

// The cache directory, opened when it is the user's, a directory of mode 0700 or narrower, and
// not a symbolic link; made when `make` and missing.
Fd OpenDirectory(const std::string& path, bool make) {
  if (make) MakeDirectories(path);
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return dir;
  struct stat info {};
  if (::fstat(dir.get(), &info) != 0 || !S_ISDIR(info.st_mode) || !Trusted(info, 077)) {
    dir.Close();
  }
  return dir;
}

std::int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// FNV-1a, 64 bits: the name of a key's files; the entry holds the whole key, so two keys of one
// hash only miss each other.
std::string Hash(std::string_view key) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out(16, '0');
  for (std::size_t i = 16; i-- > 0; hash >>= 4) out[i] = kHex[hash & 15];
  return out;
}

}  // namespace

std::optional<std::string> CacheDirectory(const std::optional<std::string>& xdgCacheHome,
                                          const std::optional<std::string>& home) {
  // A relative XDG_CACHE_HOME is invalid and ignored, as the base-directory rules say.
  if (xdgCacheHome && xdgCacheHome->starts_with('/')) return JoinPath(*xdgCacheHome, "nodepart");
  if (home && home->starts_with('/')) return JoinPath(JoinPath(*home, ".cache"), "nodepart");
  return std::nullopt;
}

UpcallCache::UpcallCache(std::string directory, std::size_t maxAnswer)
    : directory_(std::move(directory)), maxAnswer_(maxAnswer) {}

std::string UpcallCache::EntryName(std::string_view key) { return Hash(key) + ".entry"; }

std::optional<UpcallCache::Found> UpcallCache::Find(std::string_view key, double maxAge) const {
  const Fd dir = OpenDirectory(directory_, false);
  if (dir.get() < 0) return std::nullopt;
  const Fd file(
      ::openat(dir.get(), EntryName(key).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  const std::size_t most = detail::MaxEntryBytes(key.size(), maxAnswer_);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || !Trusted(info, 022) ||
      static_cast<std::uintmax_t>(info.st_size) > most) {
    return std::nullopt;
  }
  std::string bytes;
  if (text::ReadAll(file.get(), bytes, most)) return std::nullopt;
  std::optional<detail::CacheEntry> entry = detail::DecodeEntry(bytes);
  if (!entry || entry->key != key || entry->answer.size() > maxAnswer_) return std::nullopt;
  const std::int64_t made = NowNanoseconds() - entry->created;
  if (made < 0) return std::nullopt;  // made in the future: a clock set back, or forged
  const double age = static_cast<double>(made) / 1e9;
  if (!std::isnan(maxAge) && !(age <= maxAge)) return std::nullopt;
  return Found{std::move(entry->answer), age};
}

bool UpcallCache::Store(std::string_view key, std::string_view answer) const {
  if (answer.size() > maxAnswer_) return false;
  const Fd dir = OpenDirectory(directory_, true);
  if (dir.get() < 0) return false;
  const std::string name = EntryName(key);
  // One temporary name per thread: a writer never writes into another's file.
  const std::string temporary =
      name + "." + std::to_string(::getpid()) + "." + std::to_string(::gettid()) + ".tmp";
  // Left by a writer of this name that died: its bytes are not ours to finish.
  static_cast<void>(::unlinkat(dir.get(), temporary.c_str(), 0));
  Fd file(::openat(dir.get(), temporary.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return false;
  const std::string bytes = detail::EncodeEntry(
      detail::CacheEntry{NowNanoseconds(), std::string(key), std::string(answer)});
  // Synced before the rename, so that the name never holds a file whose bytes were lost.
  const bool written = text::WriteAll(file.get(), bytes) == 0 && ::fsync(file.get()) == 0;
  file.Close();
  if (!written || ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
    static_cast<void>(::unlinkat(dir.get(), temporary.c_str(), 0));
    return false;
  }
  return true;
}

UpcallCache::Lock::Lock(Lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UpcallCache::Lock& UpcallCache::Lock::operator=(Lock&& other) noexcept {
  std::swap(fd_, other.fd_);
  return *this;
}

UpcallCache::Lock::~Lock() {
  if (fd_ >= 0) ::close(fd_);  // closing the file lets the lock go
}

std::optional<UpcallCache::Lock> UpcallCache::Acquire(std::string_view key,
                                                      std::chrono::milliseconds wait) const {
  const Fd dir = OpenDirectory(directory_, true);
  if (dir.get() < 0) return std::nullopt;
  Fd file(::openat(dir.get(), (Hash(key) + ".lock").c_str(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || !Trusted(info, 022)) {
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) return Lock(file.release());
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::nullopt;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(5)));
  }
}

}  // namespace nodepart::groupconf
