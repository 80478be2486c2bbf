// SPDX-License-Identifier: MIT
#include "level_table.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

namespace nodepart::logging::detail {

// Keeps the named levels in a fixed array whose first count_ entries are in use; Named and Apply
// both look a name up with Find and append it with Add. Entries are never removed or reordered, so
// a cell pointer handed out by Named stays good while the table lives. The lock is not recursive:
// Named, Set and Apply take it once, and Find and Add rely on their caller holding it.
std::unique_ptr<LevelTable> LevelTable::Make(Level minimum) noexcept {
  const int savedErrno = errno;
  std::unique_ptr<LevelTable> made;
  try {
    made = std::make_unique<LevelTable>(minimum);
  } catch (const std::bad_alloc&) {
    made = nullptr;
  }
  errno = savedErrno;
  return made;
}

LevelTable::Name* LevelTable::Find(std::string_view name) noexcept {
  Name* const end = names_.data() + count_;
  Name* const found =
      std::find_if(names_.data(), end, [name](const Name& entry) { return entry.view() == name; });
  return found != end ? found : nullptr;
}

std::atomic<Level>* LevelTable::Named(std::string_view name) noexcept {
  if (!IsLoggerName(name)) return nullptr;
  const Lock lock(locked_);
  if (Name* const found = Find(name)) return &found->level;
  if (count_ == names_.size()) return nullptr;
  Name& made = Add(name);
  // Copied under the lock, so a concurrent Set of the top cannot fall between the copy and the
  // entry joining its loop.
  made.level.store(top_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  return &made.level;
}

// Checks neither room nor length: the caller must have compared count_ with the array's size, and
// the name must fit in text.
LevelTable::Name& LevelTable::Add(std::string_view name) noexcept {
  Name& made = names_[count_++];
  std::copy(name.begin(), name.end(), made.text.begin());
  made.size = name.size();
  return made;
}

void LevelTable::Set(std::atomic<Level>& cell, Level level) noexcept {
  const Lock lock(locked_);
  cell.store(level, std::memory_order_relaxed);
  if (&cell == &top_) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (!names_[i].set) names_[i].level.store(level, std::memory_order_relaxed);
    }
    return;
  }
  // Cells are matched by address; a logger's own cell matches no entry, so only its level changes.
  for (std::size_t i = 0; i < count_; ++i) {
    if (&names_[i].level == &cell) names_[i].set = true;
  }
}

std::optional<errors::Error> LevelTable::Apply(const LevelSettings& settings) {
  const Lock lock(locked_);
  const auto added = static_cast<std::size_t>(
      std::count_if(settings.names.begin(), settings.names.end(),
                    [this](const auto& named) { return Find(named.first) == nullptr; }));
  // Checked before the first store, so a refusal leaves levels and flags untouched.
  if (count_ + added > names_.size()) {
    return errors::Error(ErrTooManyLoggerNames,
                         "too many logger names (at most " + std::to_string(names_.size()) +
                             " in a line of loggers, " + std::to_string(count_) +
                             " of them named already)");
  }
  if (settings.minimum) top_.store(*settings.minimum, std::memory_order_relaxed);
  const Level top = top_.load(std::memory_order_relaxed);
  // With the top at info and a set to debug, settings of only b=warn clear a's flag here, mark b,
  // and the last loop returns a to info.
  for (std::size_t i = 0; i < count_; ++i) names_[i].set = false;
  for (const auto& [name, level] : settings.names) {
    Name* const found = Find(name);
    Name* const entry = found != nullptr ? found : &Add(name);
    entry->level.store(level, std::memory_order_relaxed);
    entry->set = true;
  }
  for (std::size_t i = 0; i < count_; ++i) {
    if (!names_[i].set) names_[i].level.store(top, std::memory_order_relaxed);
  }
  return std::nullopt;
}

}  // namespace nodepart::logging::detail
