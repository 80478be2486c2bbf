// SPDX-License-Identifier: MIT
#include "indexed_manager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../json/encoder.hpp"
#include "manager.hpp"

// A member type of a user's own with a hash of its own. The hash looks at the row only, so racks
// in one row collide: the index must still tell them apart by ==.
namespace hall {
struct Rack {
  int row;
  int slot;
  friend bool operator==(const Rack&, const Rack&) = default;
};
std::string MemberText(const Rack& rack) {
  return "r" + std::to_string(rack.row) + "s" + std::to_string(rack.slot);
}
struct RowHash {
  std::size_t operator()(const Rack& rack) const noexcept {
    return static_cast<std::size_t>(rack.row);
  }
};
}  // namespace hall

namespace nodepart::partitions {
namespace {

using hall::Rack;
using Strings = std::vector<std::string>;

// Where `member` is stored in `pm`, found from the address alone; (-1, -1) for nullptr.
template <typename AnyManager, typename T>
MemberPosition PositionOf(const AnyManager& pm, const T* member) {
  if (member == nullptr || !pm.GetPartitions()) return {};
  const auto& list = *pm.GetPartitions();
  for (std::size_t p = 0; p < list.size(); ++p) {
    if (!list[p].Members) continue;
    const std::vector<T>& members = *list[p].Members;
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (&members[m] == member) {
        return {static_cast<std::ptrdiff_t>(p), static_cast<std::ptrdiff_t>(m)};
      }
    }
  }
  ADD_FAILURE() << "a pointer that points into no member list";
  return {};
}

// The index of `partition` in the list of `pm`, or -1 for nullptr.
template <typename AnyManager, typename P>
std::ptrdiff_t IndexOf(const AnyManager& pm, const P* partition) {
  if (partition == nullptr) return -1;
  EXPECT_TRUE(pm.GetPartitions().has_value());
  const auto& list = *pm.GetPartitions();
  EXPECT_TRUE(partition >= list.data() && partition < list.data() + list.size());
  return partition - list.data();
}

void ExpectSameError(const std::optional<errors::Error>& linear,
                     const std::optional<errors::Error>& indexed) {
  ASSERT_EQ(linear.has_value(), indexed.has_value());
  if (!linear) return;
  EXPECT_EQ(linear->text(), indexed->text());
  EXPECT_EQ(linear->Is(ErrExists), indexed->Is(ErrExists));
  EXPECT_EQ(linear->Is(ErrNotFound), indexed->Is(ErrNotFound));
  EXPECT_EQ(linear->Is(nodes::ErrExists), indexed->Is(nodes::ErrExists));
}

// The same partition list, member by member. Members are compared by their text so that values
// unequal to themselves (NaN) and zeros of either sign compare as what they are.
template <typename T>
void ExpectSameList(const std::optional<std::vector<partition<T>>>& linear,
                    const std::optional<std::vector<partition<T>>>& indexed) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (linear != indexed) ADD_FAILURE() << "partition lists differ";
    return;
  }
  ASSERT_EQ(linear.has_value(), indexed.has_value());
  if (!linear) return;
  ASSERT_EQ(linear->size(), indexed->size());
  for (std::size_t p = 0; p < linear->size(); ++p) {
    const partition<T>& a = (*linear)[p];
    const partition<T>& b = (*indexed)[p];
    EXPECT_EQ(a.ID, b.ID);
    ASSERT_EQ(a.Members.has_value(), b.Members.has_value()) << a.ID;
    if (!a.Members) continue;
    ASSERT_EQ(a.Members->size(), b.Members->size()) << a.ID;
    for (std::size_t m = 0; m < a.Members->size(); ++m) {
      if (MemberText((*a.Members)[m]) != MemberText((*b.Members)[m])) {
        ADD_FAILURE() << a.ID << " member " << m << ": " << MemberText((*a.Members)[m])
                      << " against " << MemberText((*b.Members)[m]);
      }
    }
  }
}

// The same list as the JSON encoder writes it.
template <typename T>
void ExpectSameEncoding(const std::optional<std::vector<partition<T>>>& linear,
                        const std::optional<std::vector<partition<T>>>& indexed) {
  if constexpr (std::is_same_v<T, std::string>) {
    std::string a;
    std::string b;
    ASSERT_FALSE(json::Append(a, linear).has_value());
    ASSERT_FALSE(json::Append(b, indexed).has_value());
    if (a != b) ADD_FAILURE() << "encodings differ:\n" << a << "\n" << b;
  }
}

// Drives a Manager and an IndexedManager with the same random operations over small alphabets
// of IDs and members, so that taken IDs, held members, repeated values, absent lists and empty
// IDs are frequent, and checks after every operation that both answered alike.
template <typename T, typename Hash>
class Differential {
 public:
  Differential(std::vector<std::string> ids, std::vector<T> members, std::uint64_t seed)
      : ids_(std::move(ids)), members_(std::move(members)), random_(seed) {}

  void Run(int operations) {
    for (int op = 0; op < operations; ++op) {
      const std::string id = SomeID();
      const T member = SomeMember();
      const bool changed = Step(id, member);
      ExpectSameState(id, member);
      // The encoding is a function of the list, compared above after every operation; it is
      // compared as well after every operation that changed the list.
      if (changed) ExpectSameEncoding(linear_.GetPartitions(), indexed_.GetPartitions());
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "after operation " << op;
        return;
      }
    }
  }

 private:
  std::size_t Pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  const std::string& SomeID() { return ids_[Pick(ids_.size())]; }
  const T& SomeMember() { return members_[Pick(members_.size())]; }

  std::optional<std::vector<T>> SomeList() {
    if (Pick(4) == 0) return std::nullopt;
    std::vector<T> list;
    for (std::size_t n = Pick(5); n > 0; --n) list.push_back(SomeMember());
    return list;
  }

  // One random operation, on the ID and member given where it takes one. False when it left
  // both managers as they were.
  bool Step(const std::string& id, const T& member) {
    const std::size_t what = Pick(100);
    if (what < 40) {
      const std::optional<std::vector<T>> list = SomeList();
      const std::optional<errors::Error> err = linear_.CreatePartition(id, list);
      ExpectSameError(err, indexed_.CreatePartition(id, list));
      return !err;
    }
    if (what < 94) {
      const std::optional<errors::Error> err = linear_.AddNodeToPartition(id, member);
      ExpectSameError(err, indexed_.AddNodeToPartition(id, member));
      return !err;
    }
    if (what < 95) {
      // Switch: the indexed manager is rebuilt from the linear one's partitions.
      indexed_ = IndexedManager<T, Hash>(linear_);
    } else if (what < 96) {
      // Switch back and forth by taking over the lists; the sources are left as new managers.
      Manager<T> moved(std::move(indexed_));
      EXPECT_FALSE(indexed_.GetPartitions().has_value());
      EXPECT_FALSE(indexed_.ContainsMember(SomeMember()));
      indexed_ = IndexedManager<T, Hash>(std::move(moved));
      // NOLINTNEXTLINE(bugprone-use-after-move): a manager taken over is left new, as documented
      EXPECT_FALSE(moved.GetPartitions().has_value());
    } else if (what < 97) {
      const IndexedManager<T, Hash> copy = indexed_;
      indexed_ = copy;
    } else {
      linear_ = Manager<T>();
      indexed_ = IndexedManager<T, Hash>();
    }
    return true;
  }

  // The list itself after every operation, and the lookups of a few IDs and members: the ones
  // the operation used and some others. Plain comparisons with one failure message each keep
  // this cheap enough to run after every one of many operations.
  void ExpectSameState(const std::string& id, const T& member) {
    ExpectSameList(linear_.GetPartitions(), indexed_.GetPartitions());
    for (const std::string* const i : {&id, &SomeID()}) {
      const std::ptrdiff_t at = IndexOf(linear_, linear_.LookupPartitionByID(*i));
      if (at != IndexOf(indexed_, indexed_.LookupPartitionByID(*i)) ||
          linear_.ContainsPartition(*i) != indexed_.ContainsPartition(*i)) {
        ADD_FAILURE() << "partition ID " << *i;
      }
    }
    for (const T* const m : {&member, &SomeMember()}) {
      const MemberPosition at = linear_.lookupMember(*m);
      if (at != indexed_.lookupMember(*m) ||
          linear_.LookupMember(*m) !=
              linear_.getNodeFromPartition(at.partitionIndex, at.memberIndex) ||
          indexed_.LookupMember(*m) !=
              indexed_.getNodeFromPartition(at.partitionIndex, at.memberIndex) ||
          IndexOf(linear_, linear_.LookupPartitionByMemberID(*m)) != at.partitionIndex ||
          IndexOf(indexed_, indexed_.LookupPartitionByMemberID(*m)) != at.partitionIndex ||
          linear_.ContainsMember(*m) != indexed_.ContainsMember(*m)) {
        ADD_FAILURE() << "member " << MemberText(*m);
      }
    }
    const auto p = static_cast<std::ptrdiff_t>(Pick(ids_.size() + 2)) - 1;
    const auto m = static_cast<std::ptrdiff_t>(Pick(8)) - 1;
    if (PositionOf(linear_, linear_.getNodeFromPartition(p, m)) !=
        PositionOf(indexed_, indexed_.getNodeFromPartition(p, m))) {
      ADD_FAILURE() << "getNodeFromPartition(" << p << ", " << m << ")";
    }
  }

  std::vector<std::string> ids_;
  std::vector<T> members_;
  std::mt19937_64 random_;
  Manager<T> linear_;
  IndexedManager<T, Hash> indexed_;
};

const std::vector<std::string> kIDs{"", "p", "q", "P", "pq", "test1"};

// 100,000 operations on strings in all, in four runs of their own so that ctest runs them side
// by side.
class RandomOperationsTest : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(RandomOperationsTest, IndexedManagerAnswersAsManagerDoesOnStrings) {
  const std::vector<std::string> members{
      "",        "a",       "b",
      "c",       "A",       "ab",
      "nid0001", "nid0002", "a member longer than the small-string buffer"};
  Differential<std::string, std::hash<std::string>>(kIDs, members, GetParam()).Run(25000);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomOperationsTest, ::testing::Values(1u, 2u, 3u, 4u));

TEST(IndexedManagerTest, AnswersAsManagerDoesWithACollidingHashOfItsOwn) {
  const std::vector<Rack> racks{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 7}};
  Differential<Rack, hall::RowHash>(kIDs, racks, 5).Run(20000);
}

TEST(IndexedManagerTest, AnswersAsManagerDoesForValuesUnequalToThemselves) {
  const std::vector<double> numbers{0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), 1.5, -2.0};
  Differential<double, std::hash<double>>(kIDs, numbers, 6).Run(20000);
}

TEST(IndexedManagerTest, KeepsTheErrorIdentitiesAndTexts) {
  IndexedManager<std::string> pm;
  ASSERT_FALSE(pm.CreatePartition("test1", Strings{"nid0003"}).has_value());
  const std::optional<errors::Error> exists = pm.CreatePartition("test1", Strings{"nid0003"});
  const std::optional<errors::Error> missing = pm.AddNodeToPartition("x", "nid0003");
  const std::optional<errors::Error> node = pm.CreatePartition("test2", Strings{"a", "nid0003"});
  ASSERT_TRUE(exists && missing && node);
  EXPECT_TRUE(*exists == ErrExists);
  EXPECT_TRUE(*missing == ErrNotFound);
  EXPECT_EQ(node->text(), "node exists: nid0003");
  EXPECT_FALSE(*node == nodes::ErrExists);
  EXPECT_FALSE(pm.ContainsMember("a"));
  EXPECT_FALSE(pm.ContainsPartition("test2"));
}

TEST(IndexedManagerTest, FirstPositionOfARepeatedValueWins) {
  IndexedManager<std::string> pm;
  ASSERT_FALSE(pm.CreatePartition("p", Strings{"a", "b", "a"}).has_value());
  EXPECT_EQ(pm.lookupMember("a"), (MemberPosition{0, 0}));
  EXPECT_EQ(pm.LookupMember("a"), &(*(*pm.GetPartitions())[0].Members)[0]);
  EXPECT_EQ(pm.lookupMember("b"), (MemberPosition{0, 1}));
}

TEST(IndexedManagerTest, PointersFollowTheManagersValidityRules) {
  IndexedManager<std::string> pm;
  ASSERT_FALSE(pm.CreatePartition("test1", Strings{"a"}).has_value());
  ASSERT_FALSE(pm.CreatePartition("test2", Strings{"b"}).has_value());
  const std::string* const a = pm.LookupMember("a");
  const auto* const test1 = pm.LookupPartitionByID("test1");
  for (int i = 0; i < 1000; ++i) {
    ASSERT_FALSE(pm.AddNodeToPartition("test2", "n" + std::to_string(i)).has_value());
  }
  EXPECT_EQ(pm.LookupMember("a"), a);
  EXPECT_EQ(pm.LookupPartitionByID("test1"), test1);
  // The index holds positions, so it stays right after the member vector has grown many times.
  EXPECT_EQ(pm.lookupMember("n999"), (MemberPosition{1, 1000}));
  EXPECT_EQ(*pm.LookupMember("n999"), "n999");

  // Taking over the lists keeps the pointers valid, now into the new manager.
  const Manager<std::string> linear(std::move(pm));
  EXPECT_EQ(linear.LookupMember("a"), a);
  EXPECT_EQ(linear.LookupPartitionByID("test1"), test1);
  // NOLINTNEXTLINE(bugprone-use-after-move): a manager taken over is left new, as documented
  EXPECT_FALSE(pm.GetPartitions().has_value());
  EXPECT_EQ(pm.LookupMember("a"), nullptr);
  EXPECT_EQ(pm.LookupPartitionByID("test1"), nullptr);
}

TEST(IndexedManagerTest, SwitchingCopiesTheListAndLeavesTheSourceAsItWas) {
  Manager<std::string> linear;
  ASSERT_FALSE(linear.CreatePartition("absent", std::nullopt).has_value());
  ASSERT_FALSE(linear.CreatePartition("empty", Strings{}).has_value());
  ASSERT_FALSE(linear.CreatePartition("full", Strings{"x", "y", "x"}).has_value());
  const IndexedManager<std::string> indexed(linear);
  EXPECT_EQ(indexed.GetPartitions(), linear.GetPartitions());
  EXPECT_EQ(indexed.lookupMember("x"), (MemberPosition{2, 0}));
  EXPECT_EQ(indexed.LookupPartitionByID("empty")->ID, "empty");
  EXPECT_EQ(linear.lookupMember("y"), (MemberPosition{2, 1}));

  std::string encoded;
  ASSERT_FALSE(json::Append(encoded, IndexedManager<std::string>().GetPartitions()).has_value());
  EXPECT_EQ(encoded, "null");
  const IndexedManager<std::string> fromNew{Manager<std::string>()};
  EXPECT_FALSE(fromNew.GetPartitions().has_value());
}

// A member that counts the copies made of it: the index refers to the stored members by
// position, so a build from moved values copies none, whatever the index has to grow through.
thread_local int tagsCopied = 0;
struct Tag {
  std::string name;
  explicit Tag(std::string n) : name(std::move(n)) {}
  Tag(const Tag& other) : name(other.name) { ++tagsCopied; }
  Tag(Tag&&) noexcept = default;
  Tag& operator=(const Tag& other) {
    name = other.name;
    ++tagsCopied;
    return *this;
  }
  Tag& operator=(Tag&&) noexcept = default;
  ~Tag() = default;
  friend bool operator==(const Tag&, const Tag&) = default;
};
std::string MemberText(const Tag& tag) { return tag.name; }
struct TagHash {
  std::size_t operator()(const Tag& tag) const noexcept {
    return std::hash<std::string>{}(tag.name);
  }
};

TEST(IndexedManagerTest, TheIndexHoldsNoCopyOfAMember) {
  IndexedManager<Tag, TagHash> pm;
  std::vector<Tag> first;
  first.reserve(1000);
  for (int i = 0; i < 1000; ++i) first.emplace_back("a" + std::to_string(i));
  tagsCopied = 0;
  ASSERT_FALSE(pm.CreatePartition("p", std::move(first)).has_value());
  ASSERT_FALSE(pm.CreatePartition("q", std::nullopt).has_value());
  for (int i = 0; i < 1000; ++i) {
    ASSERT_FALSE(pm.AddNodeToPartition("q", Tag("b" + std::to_string(i))).has_value());
  }
  EXPECT_EQ(tagsCopied, 0);
  EXPECT_EQ(pm.lookupMember(Tag("a999")), (MemberPosition{0, 999}));
  EXPECT_EQ(pm.lookupMember(Tag("b0")), (MemberPosition{1, 0}));
  EXPECT_FALSE(pm.ContainsMember(Tag("c0")));
}

// Members whose hashes differ only in their high 32 bits, with a count of the comparisons: the
// index keeps 32 bits of each hash, made of all 64, so such members must still spread over the
// table, and a build compare each member with about one other, not with every one before it.
thread_local long widesCompared = 0;
struct Wide {
  long value;
  friend bool operator==(const Wide& a, const Wide& b) {
    ++widesCompared;
    return a.value == b.value;
  }
};
std::string MemberText(const Wide& wide) { return std::to_string(wide.value); }
struct HighHash {
  std::size_t operator()(const Wide& wide) const noexcept {
    return static_cast<std::size_t>(wide.value) << 32;
  }
};

TEST(IndexedManagerTest, HashesAlikeInTheirLowBitsSpread) {
  constexpr long kCount = 1 << 14;
  std::vector<Wide> members;
  for (long i = 0; i < kCount; ++i) members.push_back(Wide{i});
  IndexedManager<Wide, HighHash> pm;
  widesCompared = 0;
  ASSERT_FALSE(pm.CreatePartition("p", std::move(members)).has_value());
  for (long i = 0; i < kCount; ++i) ASSERT_TRUE(pm.ContainsMember(Wide{i}));
  EXPECT_FALSE(pm.ContainsMember(Wide{kCount}));
  // Once each when found, and a tag shared by chance now and then.
  EXPECT_LT(widesCompared, 2 * kCount);
}

// A hash that counts its calls and throws, as an allocation would, at the call a countdown names.
thread_local int hashesMade = 0;
thread_local int hashesUntilThrow = -1;
struct ThrowingHash {
  std::size_t operator()(const std::string& member) const {
    ++hashesMade;
    if (hashesUntilThrow >= 0 && hashesUntilThrow-- == 0) throw std::bad_alloc();
    return std::hash<std::string>{}(member);
  }
};

using Throwing = IndexedManager<std::string, ThrowingHash>;

// Makes `change` fail at each of the hashes it makes in turn, on a copy of `pm`, and expects each
// failure to leave the copy as it was and ready for use; then makes it once without a failure.
template <typename Change>
void ExpectEveryFailureUndone(const Throwing& pm, Change change) {
  Throwing dryRun = pm;
  hashesMade = 0;
  ASSERT_FALSE(change(dryRun).has_value());
  const int hashes = hashesMade;
  ASSERT_GT(hashes, 0);
  for (int k = 0; k < hashes; ++k) {
    SCOPED_TRACE("failing hash " + std::to_string(k));
    Throwing copy = pm;
    hashesUntilThrow = k;
    EXPECT_THROW((void)change(copy), std::bad_alloc);
    hashesUntilThrow = -1;
    ExpectSameList(copy.GetPartitions(), pm.GetPartitions());
    // Every value the change would have indexed is still unknown, and the change now succeeds.
    EXPECT_EQ(copy.ContainsPartition("new"), pm.ContainsPartition("new"));
    for (const char* member : {"b", "c", "d"}) {
      EXPECT_EQ(copy.ContainsMember(member), pm.ContainsMember(member)) << member;
    }
    ASSERT_FALSE(change(copy).has_value());
    ExpectSameList(copy.GetPartitions(), dryRun.GetPartitions());
  }
}

// A list given to CreatePartition is hashed once, member by member, for the check that no
// partition holds a member and for the index: the check and the insertion share each hash.
TEST(IndexedManagerTest, CreatePartitionHashesEachMemberOnce) {
  Throwing pm;
  hashesMade = 0;
  ASSERT_FALSE(pm.CreatePartition("first", Strings{"a", "b"}).has_value());
  EXPECT_EQ(hashesMade, 2);
  Strings many;
  for (int i = 0; i < 100; ++i) many.push_back("m" + std::to_string(i));
  hashesMade = 0;
  ASSERT_FALSE(pm.CreatePartition("second", many).has_value());
  EXPECT_EQ(hashesMade, 100);
  // Refused at the last: every member hashed for the check, none indexed.
  Strings refusedList;
  for (int i = 0; i < 100; ++i) refusedList.push_back("n" + std::to_string(i));
  refusedList.push_back("a");
  hashesMade = 0;
  const std::optional<errors::Error> refused = pm.CreatePartition("third", refusedList);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->text(), "node exists: a");
  EXPECT_EQ(hashesMade, 101);
  EXPECT_FALSE(pm.ContainsPartition("third"));
  EXPECT_FALSE(pm.ContainsMember("n0"));
}

// A refused list is checked and indexed by one probe a member, so what it stored before the
// member some partition holds is taken back: on one chain of colliding hashes, with a member
// repeated, every later lookup and insertion sees the index as it was before the refusal.
TEST(IndexedManagerTest, ARefusedListLeavesTheIndexAsItWas) {
  IndexedManager<Rack, hall::RowHash> pm;
  ASSERT_FALSE(pm.CreatePartition("p", std::vector<Rack>{{0, 0}, {1, 5}}).has_value());
  const std::optional<errors::Error> refused =
      pm.CreatePartition("q", std::vector<Rack>{{0, 1}, {0, 2}, {2, 0}, {0, 1}, {1, 5}, {0, 3}});
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->text(), "node exists: r1s5");
  EXPECT_FALSE(pm.ContainsPartition("q"));
  for (const Rack& rack : {Rack{0, 1}, Rack{0, 2}, Rack{2, 0}, Rack{0, 3}}) {
    EXPECT_FALSE(pm.ContainsMember(rack)) << hall::MemberText(rack);
    EXPECT_EQ(pm.lookupMember(rack), MemberPosition{}) << hall::MemberText(rack);
  }
  EXPECT_EQ(pm.lookupMember(Rack{0, 0}), (MemberPosition{0, 0}));
  EXPECT_EQ(pm.lookupMember(Rack{1, 5}), (MemberPosition{0, 1}));
  // The same members, in another order, now taken: each at its new position.
  ASSERT_FALSE(pm.CreatePartition("q", std::vector<Rack>{{0, 2}, {0, 1}, {0, 2}}).has_value());
  EXPECT_EQ(pm.lookupMember(Rack{0, 2}), (MemberPosition{1, 0}));
  EXPECT_EQ(pm.lookupMember(Rack{0, 1}), (MemberPosition{1, 1}));
  EXPECT_FALSE(pm.ContainsMember(Rack{2, 0}));
  const std::optional<errors::Error> again =
      pm.CreatePartition("r", std::vector<Rack>{{2, 0}, {0, 1}});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->text(), "node exists: r0s1");
  EXPECT_FALSE(pm.ContainsMember(Rack{2, 0}));
}

// The internal CreatePartitionFrom takes the list over, no member copied, when it succeeds, and
// leaves it to the caller whole when it refuses it.
TEST(IndexedManagerTest, CreatePartitionTakesTheListOnlyWhenItSucceeds) {
  IndexedManager<Tag, TagHash> pm;
  std::optional<std::vector<Tag>> first = std::vector<Tag>{Tag("a"), Tag("b")};
  ASSERT_FALSE(pm.CreatePartitionFrom("p", first).has_value());
  std::optional<std::vector<Tag>> taken = std::vector<Tag>{Tag("c"), Tag("a")};
  const std::optional<errors::Error> held = pm.CreatePartitionFrom("q", taken);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->text(), "node exists: a");
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, (std::vector<Tag>{Tag("c"), Tag("a")}));
  const std::optional<errors::Error> exists = pm.CreatePartitionFrom("p", taken);
  ASSERT_TRUE(exists.has_value());
  EXPECT_TRUE(*exists == ErrExists);
  EXPECT_EQ(*taken, (std::vector<Tag>{Tag("c"), Tag("a")}));
  EXPECT_FALSE(pm.ContainsPartition("q"));
  taken->back() = Tag("d");
  const Tag* const stored = taken->data();
  tagsCopied = 0;
  ASSERT_FALSE(pm.CreatePartitionFrom("q", taken).has_value());
  EXPECT_EQ(tagsCopied, 0);
  EXPECT_EQ(pm.LookupMember(Tag("c")), stored);
  EXPECT_EQ(pm.lookupMember(Tag("d")), (MemberPosition{1, 1}));
  EXPECT_FALSE(pm.ContainsMember(Tag("e")));
}

TEST(IndexedManagerTest, AFailedIndexUpdateUndoesTheChange) {
  Throwing pm;
  // The first partition of a new manager: a failure leaves the list absent.
  ExpectEveryFailureUndone(pm, [](Throwing& m) { return m.CreatePartition("new", Strings{"b"}); });

  ASSERT_FALSE(pm.CreatePartition("test1", Strings{"a"}).has_value());
  ASSERT_FALSE(pm.CreatePartition("test2", std::nullopt).has_value());
  ExpectEveryFailureUndone(pm, [](Throwing& m) {
    return m.CreatePartition("new", Strings{"b", "c", "d", "c"});
  });
  // A list long enough to make the index grow first: a failure late in it undoes every member.
  ExpectEveryFailureUndone(pm, [](Throwing& m) {
    Strings many{"b", "c", "d"};
    for (int i = 0; i < 40; ++i) many.push_back("m" + std::to_string(i));
    return m.CreatePartition("new", std::move(many));
  });
  ExpectEveryFailureUndone(pm, [](Throwing& m) { return m.AddNodeToPartition("test1", "b"); });
  // An absent list stays absent.
  ExpectEveryFailureUndone(pm, [](Throwing& m) { return m.AddNodeToPartition("test2", "b"); });
}

}  // namespace
}  // namespace nodepart::partitions
