// SPDX-License-Identifier: MIT
// A cache of upcall answers that outlives the process, for the sources of groups.conf that ask
// for one (persistent_cache): one file per answer in a directory of the user's own
// (CacheDirectory: $XDG_CACHE_HOME/nodepart, or ~/.cache/nodepart), found by a hash of its key
// and holding the whole key, so that a different key never reads it.
//
// Nothing found there is trusted that could be another's or half-written: the directory must be
// the user's, of mode 0700 or narrower (made so when missing); an entry must be a regular file of
// the user's, opened without following a symbolic link, no larger than its bound, of this format
// (detail/cache_entry.hpp), for this key and no older than asked; anything else is a miss. An
// entry is written whole to a temporary file of the directory, synced, then renamed over the old.
// No failure of the cache is an error: a miss, a refused write.
//
// Threads and processes: any number at once; Lock serialises the makers of one key (flock on a
// lock file beside the entry) so that one runs the upcall while the others wait for its answer.
#ifndef NODEPART_INTERNAL_GROUPCONF_UPCALL_CACHE_HPP_
#define NODEPART_INTERNAL_GROUPCONF_UPCALL_CACHE_HPP_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nodepart::groupconf {

// The user's cache directory for nodepart: $XDG_CACHE_HOME/nodepart when it is set and absolute,
// else HOME/.cache/nodepart; none without an absolute home either.
[[nodiscard]] std::optional<std::string> CacheDirectory(
    const std::optional<std::string>& xdgCacheHome, const std::optional<std::string>& home);

class UpcallCache {
 public:
  // Entries under `directory`, each answer at most `maxAnswer` bytes.
  UpcallCache(std::string directory, std::size_t maxAnswer);

  struct Found {
    std::string answer;
    double age = 0;  // seconds since it was made
  };

  // The answer kept for `key`, when one is there, trusted, and no older than `maxAge` seconds
  // (NaN: any age; a negative one: none).
  [[nodiscard]] std::optional<Found> Find(std::string_view key, double maxAge) const;

  // Keeps `answer` for `key`, made now; false when it could not.
  bool Store(std::string_view key, std::string_view answer) const;

  // The lock of one key's entry, held until it goes.
  class Lock {
   public:
    explicit Lock(int fd) noexcept : fd_(fd) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock(Lock&& other) noexcept;
    Lock& operator=(Lock&& other) noexcept;
    ~Lock();

   private:
    int fd_;
  };
  // Takes the lock of `key`'s entry, waiting at most `wait`; none when it could not.
  [[nodiscard]] std::optional<Lock> Acquire(std::string_view key,
                                            std::chrono::milliseconds wait) const;

  [[nodiscard]] const std::string& Directory() const noexcept { return directory_; }
  // The name of `key`'s entry in the directory.
  [[nodiscard]] static std::string EntryName(std::string_view key);

 private:
  std::string directory_;
  std::size_t maxAnswer_;
};

}  // namespace nodepart::groupconf

#endif  // NODEPART_INTERNAL_GROUPCONF_UPCALL_CACHE_HPP_
