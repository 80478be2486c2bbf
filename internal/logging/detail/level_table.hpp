// SPDX-License-Identifier: MIT
// The minimum levels of a line of loggers (logger.hpp): the top logger's, which the children
// that share it read, and one for each logger name that a named child or a level text gave the
// line (Context::Name, Logger::ApplyLevels). Part of the logger's implementation, not of its API.
//
// Each level is a cell, an atomic that the loggers reading it hold a pointer to and load,
// relaxed, for every record: a cell never moves, and lives as long as the table. A name's cell
// is set, by a level text or SetMinimum, or follows the top's, holding a copy of it that every
// change of the top's updates: so a record reads one cell, whichever it is.
//
// A LevelTable is owned by the top logger of its line (the global one's is a constant-initialized
// object of logger.cpp); every child holds a pointer to it, so the owner must outlive them. It
// is neither copied nor moved. Threads: the cells are read by any number of threads while
// others change them; every change, and every look-up of a name, holds the table's lock.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_LEVEL_TABLE_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_LEVEL_TABLE_HPP_

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "../../errors/error.hpp"
#include "../level.hpp"

namespace nodepart::logging::detail {

class LevelTable {
 public:
  constexpr explicit LevelTable(Level minimum) noexcept : top_(minimum) {}
  LevelTable(const LevelTable&) = delete;
  LevelTable& operator=(const LevelTable&) = delete;
  ~LevelTable() = default;

  // A table for a new top logger; nothing when its memory cannot be had. errno is left as it
  // was.
  [[nodiscard]] static std::unique_ptr<LevelTable> Make(Level minimum) noexcept;

  // The top logger's cell.
  [[nodiscard]] constexpr std::atomic<Level>& top() noexcept { return top_; }

  // The cell of `name`, made (following the top's) when the line has none for it yet; nullptr
  // when `name` is not a logger name (IsLoggerName) or the line has kMaxLoggerNames already.
  [[nodiscard]] std::atomic<Level>* Named(std::string_view name) noexcept;

  // Sets `cell`, one of this table's or a logger's own, to `level`: the top's, with the names
  // that follow it; a name's, which then no longer follows.
  void Set(std::atomic<Level>& cell, Level level) noexcept;

  // Gives the line `settings`: the top's level, when they have one, and each name's; every
  // other name follows the top's again. Nothing changes, and an error whose cause is
  // ErrTooManyLoggerNames is returned, when the names would be more than kMaxLoggerNames.
  [[nodiscard]] std::optional<errors::Error> Apply(const LevelSettings& settings);

 private:
  struct Name {
    std::array<char, kMaxLoggerNameLength> text{};
    std::size_t size = 0;
    std::atomic<Level> level{Level::kTrace};
    bool set = false;  // by a level text or SetMinimum; otherwise a copy of the top's
    [[nodiscard]] std::string_view view() const noexcept { return {text.data(), size}; }
  };

  // The entry of `name`, or nullptr; a new entry for `name`, a logger name, in a table with room
  // for it. With the lock held.
  [[nodiscard]] Name* Find(std::string_view name) noexcept;
  Name& Add(std::string_view name) noexcept;

  // The writers' lock: a flag spun on, yielding, rather than a std::mutex, whose error paths
  // pull libstdc++'s system_error, with initializers and exit handlers of its own, into every
  // static program, at a cost to its start and exit. It is taken when a named child is made and
  // when a level is set, never by a record, and held for a look through kMaxLoggerNames names at
  // most.
  class Lock {
   public:
    explicit Lock(std::atomic_flag& flag) noexcept : flag_(flag) {
      while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() { flag_.clear(std::memory_order_release); }

   private:
    std::atomic_flag& flag_;
  };
  std::atomic_flag locked_;
  std::atomic<Level> top_;
  std::array<Name, kMaxLoggerNames> names_{};
  std::size_t count_ = 0;  // names_ in use
};

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_LEVEL_TABLE_HPP_
