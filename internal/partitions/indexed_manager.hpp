// SPDX-License-Identifier: MIT
// IndexedManager<T>: the partition manager of manager.hpp, with the very same rules, over a hash
// index, for clusters of many nodes: every operation gives what Manager<T> gives for the same
// calls (results, errors in their order, pointers into the same layout), and lookups by ID and by
// member take average constant time. The index, two open-addressing tables of (part of the hash,
// position) slots, holds no copy of an ID or a member. The member type needs a hash that agrees
// with == (std::hash<T>, or the second template argument). Each kind of manager can be made from
// the other, by copy or by move. More: docs/partitions.md.
//
// Ownership, references, threads and memory exhaustion: as for Manager<T> (see manager.hpp). The
// index holds positions, not pointers, so it stays right when the vectors grow and when the
// manager is copied or moved; a pointer handed out stays valid exactly as long as Manager's.
// It names up to 2^32 - 1 partitions and as many members in each: a change past that fails with
// std::length_error, undone as a failed allocation is.
#ifndef NODEPART_INTERNAL_PARTITIONS_INDEXED_MANAGER_HPP_
#define NODEPART_INTERNAL_PARTITIONS_INDEXED_MANAGER_HPP_

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "manager.hpp"
#include "partitions.hpp"

namespace nodepart::partitions {

// A hash of T for IndexedManager: callable on a const T, giving a std::size_t.
template <typename Hash, typename T>
concept MemberHash = std::copy_constructible<Hash> && std::is_default_constructible_v<Hash> &&
    std::is_invocable_r_v<std::size_t, const Hash&, const T&>;

namespace detail {

// An open-addressing table of positions in a partition list, by linear probing over one flat
// array of 12-byte slots: 32 bits of the hash and the two indexes in 32 bits each. It holds no
// value of its own: whoever asks says, for a position, whether the value stored there is the one
// looked for. Slots are never removed one by one, except the latest insertions by Undo, so a
// probe runs until the first empty slot. The table's home slot and its tag both come from the
// same 32 bits, so that growing it needs no value hashed again.
class PositionTable {
 public:
  // The most partitions, and the most members of one partition, a position can name.
  static constexpr std::size_t kMaxIndex = UINT32_MAX - 1;

  // The 32 bits of a hash the table keeps: its home slot and its tag.
  [[nodiscard]] static std::uint32_t Tag(std::size_t hash) noexcept {
    constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15U;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(hash) * kGolden) >> 32);
  }

  // The position of a value with this hash for which `matches(position)`, if one is stored.
  template <typename Matches>
  [[nodiscard]] std::optional<MemberPosition> Find(std::size_t hash, Matches matches) const {
    return FindTagged(Tag(hash), matches);
  }

  // Find, for a value whose Tag is `tag`.
  template <typename Matches>
  [[nodiscard]] std::optional<MemberPosition> FindTagged(std::uint32_t tag, Matches matches) const {
    if (slots_.empty()) return std::nullopt;
    const Slot* const slots = slots_.data();
    for (std::size_t s = tag >> shift_;; s = (s + 1) & mask_) {
      const Slot& slot = slots[s];
      if (slot.partition == 0) return std::nullopt;
      if (slot.tag == tag && matches(slot.At())) return slot.At();
    }
  }

  // Asks the processor for the slot a probe for `tag` starts at, ahead of the probe, so that
  // the probes of many values wait for memory together rather than one after another.
  void Prefetch(std::uint32_t tag) const noexcept {
    if (!slots_.empty()) __builtin_prefetch(slots_.data() + (tag >> shift_), 1);
  }

  // Makes room for `more` insertions, so that Insert does not allocate; if the allocation fails,
  // the table is left as it was.
  void Reserve(std::size_t more) {
    std::size_t capacity = slots_.empty() ? kFirstCapacity : slots_.size();
    while (count_ + more > capacity - capacity / 4) capacity *= 2;
    if (capacity == slots_.size()) return;
    std::vector<Slot> grown(capacity);
    const std::size_t mask = capacity - 1;
    const unsigned shift = ShiftFor(capacity);
    for (const Slot& slot : slots_) {
      if (slot.partition != 0) Place(grown, slot, mask, shift);
    }
    slots_ = std::move(grown);
    mask_ = mask;
    shift_ = shift;
  }

  // Stores `at` under `hash` unless a position for which `matches` is stored already (the first
  // wins); true when it was stored. Needs room made by Reserve, and indexes of at most kMaxIndex.
  template <typename Matches>
  bool Insert(std::size_t hash, MemberPosition at, Matches matches) {
    return InsertTagged(Tag(hash), at, matches);
  }

  // Insert, for a value whose Tag is `tag`.
  template <typename Matches>
  bool InsertTagged(std::uint32_t tag, MemberPosition at, Matches matches) {
    return !FindOrInsertTagged(tag, at, matches);
  }

  // One probe for both: the stored position for which `matches`, or, when there is none,
  // nothing, with `at` stored under `tag`. Needs room made by Reserve.
  template <typename Matches>
  std::optional<MemberPosition> FindOrInsertTagged(std::uint32_t tag, MemberPosition at,
                                                   Matches matches) {
    for (std::size_t s = tag >> shift_;; s = (s + 1) & mask_) {
      Slot& slot = slots_[s];
      if (slot.partition == 0) {
        slot = Slot{tag, static_cast<std::uint32_t>(at.partitionIndex + 1),
                    static_cast<std::uint32_t>(at.memberIndex)};
        ++count_;
        return std::nullopt;
      }
      if (slot.tag == tag && matches(slot.At())) return slot.At();
    }
  }

  // Removes `at`, stored under `tag`, if it is there; it must be the latest insertion left, so
  // that, as for Undo, the table is the one it was before it was stored.
  void Remove(std::uint32_t tag, MemberPosition at) noexcept {
    for (std::size_t s = tag >> shift_;; s = (s + 1) & mask_) {
      Slot& slot = slots_[s];
      if (slot.partition == 0) return;
      if (slot.tag == tag && slot.At().partitionIndex == at.partitionIndex &&
          slot.At().memberIndex == at.memberIndex) {
        slot = Slot{};
        --count_;
        return;
      }
    }
  }

  // Removes every position for which `latest(position)`; they must be the latest insertions.
  // Linear probing never moves what is stored, so without them the table is the very table it
  // was before they were made.
  template <typename Latest>
  void Undo(Latest latest) noexcept {
    for (Slot& slot : slots_) {
      if (slot.partition != 0 && latest(slot.At())) {
        slot = Slot{};
        --count_;
      }
    }
  }

  void Clear() noexcept {
    slots_.clear();
    count_ = 0;
    mask_ = 0;
    shift_ = 0;
  }

 private:
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t partition = 0;  // the partition's index + 1; 0 in an empty slot
    std::uint32_t member = 0;

    [[nodiscard]] MemberPosition At() const noexcept {
      return {static_cast<std::ptrdiff_t>(partition) - 1, static_cast<std::ptrdiff_t>(member)};
    }
  };

  // A power of two, as every capacity is; at most three quarters of the slots are used.
  static constexpr std::size_t kFirstCapacity = 16;

  // A tag is the high half of the hash times 2^64 / golden ratio: every bit of the hash counts,
  // so that hashes alike in their low bits (std::hash<long>, the identity, of multiples of
  // 4,096) or in their high bits spread over the table instead of piling onto a few slots. The
  // slot a probe starts from is the tag's high bits: the tag shifted right by this much.
  static unsigned ShiftFor(std::size_t capacity) noexcept {
    const auto bits = static_cast<unsigned>(std::countr_zero(capacity));
    return bits >= 32 ? 0 : 32 - bits;
  }
  static void Place(std::vector<Slot>& slots, const Slot& slot, std::size_t mask,
                    unsigned shift) noexcept {
    std::size_t s = slot.tag >> shift;
    while (slots[s].partition != 0) s = (s + 1) & mask;
    slots[s] = slot;
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
  // Kept beside the slots, so that a probe needs neither the size of the array (a division by
  // the slot's 12 bytes) nor its logarithm.
  std::size_t mask_ = 0;
  unsigned shift_ = 0;
};

}  // namespace detail

// The search policy of IndexedManager (the policy contract is in linear_scan.hpp). Its answers
// equal LinearScan's for every list it has been told of change by change.
template <Member T, MemberHash<T> Hash = std::hash<T>>
class HashIndex {
 public:
  using List = std::vector<partition<T>>;

  [[nodiscard]] std::optional<std::size_t> FindPartition(const List& list,
                                                         std::string_view id) const {
    const std::optional<MemberPosition> found = ids_.Find(IDHash(id), IDAt(list, id));
    if (!found) return std::nullopt;
    return static_cast<std::size_t>(found->partitionIndex);
  }

  [[nodiscard]] MemberPosition FindMember(const List& list, const T& member) const {
    return members_.Find(hash_(member), MemberAt(list, member)).value_or(MemberPosition{});
  }

  void Clear() noexcept {
    ids_.Clear();
    members_.Clear();
  }

  // Room for `more` members to come, so that adding them does not make the index grow.
  void ReserveMembers(std::size_t more) { members_.Reserve(more); }

  // What CheckMembers found, and the tags of the members it stored, to take them back by.
  struct Checked {
    std::optional<std::size_t> held;
    std::vector<std::uint32_t> tags;
  };

  // The index in `members` of the first one a partition of `list` (none when it is null)
  // holds. When there is none, the members are indexed already, as those of the partition to
  // be appended (list->size(), or 0), with one probe a member for the check and the insertion;
  // PartitionAdded of that partition, or CheckAbandoned, must follow. When one is held, or on an
  // exception, the index is left as it was: what was stored is taken back, latest first.
  [[nodiscard]] Checked CheckMembers(const List* list, const std::vector<T>& members) {
    const std::size_t partitionIndex = list == nullptr ? 0 : list->size();
    if (partitionIndex > detail::PositionTable::kMaxIndex ||
        members.size() > detail::PositionTable::kMaxIndex + 1) {
      // Past what a position can name: PartitionAdded throws, after the check as it is made
      // with nothing indexed.
      Checked checked;
      checked.held = FirstHeld(list, members);
      return checked;
    }
    Checked checked;
    checked.tags.reserve(members.size());
    members_.Reserve(members.size());
    const auto p = static_cast<std::ptrdiff_t>(partitionIndex);
    for (const T& member : members) {
      checked.tags.push_back(detail::PositionTable::Tag(hash_(member)));
      members_.Prefetch(checked.tags.back());
    }
    try {
      for (std::size_t m = 0; m < members.size(); ++m) {
        const T& member = members[m];
        const std::optional<MemberPosition> found = members_.FindOrInsertTagged(
            checked.tags[m], Position(partitionIndex, m), [&](const MemberPosition& at) {
              const std::vector<T>& stored =
                  at.partitionIndex == p
                      ? members
                      : *(*list)[static_cast<std::size_t>(at.partitionIndex)].Members;
              return stored[static_cast<std::size_t>(at.memberIndex)] == member;
            });
        // A member repeated in `members` is found at its first position: kept, not indexed.
        if (found && found->partitionIndex != p) {
          // Taken back latest first, each by its own probe: a refusal costs what was stored,
          // not a pass over the table.
          for (std::size_t k = m; k-- > 0;) {
            members_.Remove(checked.tags[k], Position(partitionIndex, k));
          }
          checked.held = m;
          return checked;
        }
      }
    } catch (...) {
      members_.Undo([p](const MemberPosition& at) { return at.partitionIndex == p; });
      throw;
    }
    return checked;
  }

  // Takes back what CheckMembers indexed for partitionIndex, and its ID if it was indexed, when
  // that partition is not added after all.
  void CheckAbandoned(std::size_t partitionIndex, const Checked& /*checked*/) noexcept {
    const auto p = static_cast<std::ptrdiff_t>(partitionIndex);
    members_.Undo([p](const MemberPosition& at) { return at.partitionIndex == p; });
    ids_.Undo([p](const MemberPosition& at) { return at.partitionIndex == p; });
  }

  // Indexes the ID and members of list[partitionIndex]. A member already indexed keeps its
  // earlier position: the first wins. If an allocation or the hash fails, the index is left as
  // it was.
  void PartitionAdded(const List& list, std::size_t partitionIndex) {
    AddPartition(list, partitionIndex);
  }

  // PartitionAdded, for the partition whose members CheckMembers indexed: only its ID is left
  // to index. If that fails, CheckAbandoned takes the members back.
  void PartitionAdded(const List& list, std::size_t partitionIndex, const Checked& /*checked*/) {
    const partition<T>& added = list[partitionIndex];
    if (partitionIndex > detail::PositionTable::kMaxIndex ||
        (added.Members && added.Members->size() > detail::PositionTable::kMaxIndex + 1)) {
      throw std::length_error("nodepart: more partitions or members than the index can name");
    }
    ids_.Reserve(1);
    ids_.Insert(IDHash(added.ID), Position(partitionIndex, 0), IDAt(list, added.ID));
  }

  // Indexes the last member of list[partitionIndex]. If an allocation or the hash fails, the
  // index is left as it was.
  void MemberAdded(const List& list, std::size_t partitionIndex) {
    const std::vector<T>& members = *list[partitionIndex].Members;
    if (members.size() > detail::PositionTable::kMaxIndex + 1) {
      throw std::length_error("nodepart: more members than the index can name");
    }
    members_.Reserve(1);
    const std::size_t hash = hash_(members.back());
    members_.Insert(hash, Position(partitionIndex, members.size() - 1),
                    MemberAt(list, members.back()));
  }

 private:
  // Indexes list[partitionIndex], its ID and its members.
  void AddPartition(const List& list, std::size_t partitionIndex) {
    const partition<T>& added = list[partitionIndex];
    if (partitionIndex > detail::PositionTable::kMaxIndex ||
        (added.Members && added.Members->size() > detail::PositionTable::kMaxIndex + 1)) {
      throw std::length_error("nodepart: more partitions or members than the index can name");
    }
    ids_.Reserve(1);
    if (added.Members) members_.Reserve(added.Members->size());
    const auto p = static_cast<std::ptrdiff_t>(partitionIndex);
    ids_.Insert(IDHash(added.ID), {p, 0}, IDAt(list, added.ID));
    if (!added.Members) return;
    const std::vector<T>& members = *added.Members;
    try {
      for (std::size_t m = 0; m < members.size(); ++m) {
        members_.Insert(hash_(members[m]), Position(partitionIndex, m), MemberAt(list, members[m]));
      }
    } catch (...) {
      // Everything this partition's members were stored as: the latest insertions.
      members_.Undo([p](const MemberPosition& at) { return at.partitionIndex == p; });
      ids_.Undo([p](const MemberPosition& at) { return at.partitionIndex == p; });
      throw;
    }
  }

  // The first of `members` a partition of `list` (none when it is null) holds, by lookups alone.
  [[nodiscard]] std::optional<std::size_t> FirstHeld(const List* list,
                                                     const std::vector<T>& members) const {
    if (list == nullptr) return std::nullopt;
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (members_.Find(hash_(members[m]), MemberAt(*list, members[m]))) return m;
    }
    return std::nullopt;
  }

  static MemberPosition Position(std::size_t partitionIndex, std::size_t memberIndex) noexcept {
    return {static_cast<std::ptrdiff_t>(partitionIndex), static_cast<std::ptrdiff_t>(memberIndex)};
  }

  static std::size_t IDHash(std::string_view id) noexcept {
    return std::hash<std::string_view>{}(id);
  }

  // Whether the partition at a position of the ID table has the ID `id`.
  static auto IDAt(const List& list, std::string_view id) noexcept {
    return [&list, id](const MemberPosition& at) {
      return list[static_cast<std::size_t>(at.partitionIndex)].ID == id;
    };
  }

  // Whether the member stored at a position equals `member`.
  static auto MemberAt(const List& list, const T& member) noexcept {
    return [&list, &member](const MemberPosition& at) {
      return (*list[static_cast<std::size_t>(at.partitionIndex)]
                   .Members)[static_cast<std::size_t>(at.memberIndex)] == member;
    };
  }

  detail::PositionTable ids_;  // partition positions, as (partition, 0)
  detail::PositionTable members_;
  [[no_unique_address]] Hash hash_;
};

// The manager of manager.hpp's rules over a hash index.
template <Member T, MemberHash<T> Hash = std::hash<T>>
using IndexedManager = BasicManager<T, HashIndex<T, Hash>>;

}  // namespace nodepart::partitions

#endif  // NODEPART_INTERNAL_PARTITIONS_INDEXED_MANAGER_HPP_
