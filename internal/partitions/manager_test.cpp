// SPDX-License-Identifier: MIT
#include "manager.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../json/encoder.hpp"
#include "../nodes/nodes.hpp"

// A member type of a user's own, with its text form found by argument-dependent lookup.
namespace fleet {
// Meets the Member concept from outside the library's namespace: the defaulted == compares row and
// slot, and MemberText below supplies the text shown in a conflict error.
struct Rack {
  int row;
  int slot;
  friend bool operator==(const Rack&, const Rack&) = default;
};
// Has to live in fleet, the namespace of Rack, because the manager's templates reach it only by
// argument-dependent lookup. Rack{1, 2} becomes "r1s2".
std::string MemberText(const Rack& rack) {
  return "r" + std::to_string(rack.row) + "s" + std::to_string(rack.slot);
}
}  // namespace fleet

namespace nodepart::partitions {
namespace {

using fleet::Rack;

using Strings = std::vector<std::string>;
using StringManager = Manager<std::string>;
using Partition = partition<std::string>;
using Partitions = std::vector<Partition>;

// Creates the partitions in the given order, so a test can use a position in its own list as the
// partition index. EXPECT is used because a fatal ASSERT needs a function returning void; a
// refused partition is reported and the remaining ones are still created.
StringManager Build(const Partitions& partitions) {
  StringManager pm;
  for (const Partition& p : partitions) {
    const std::optional<errors::Error> err = pm.CreatePartition(p.ID, p.Members);
    // The streamed text is evaluated only when the expectation fails, which is exactly when err
    // holds a value to dereference.
    EXPECT_FALSE(err.has_value()) << err->text();
  }
  return pm;
}

TEST(ManagerTest, NewManagerFindsNothing) {
  const StringManager pm;
  // Before the first partition the list itself is absent rather than empty, which is why it
  // encodes as null and not as [].
  EXPECT_FALSE(pm.GetPartitions().has_value());
  std::string encoded;
  ASSERT_FALSE(json::Append(encoded, pm.GetPartitions()).has_value());
  EXPECT_EQ(encoded, "null");
  EXPECT_EQ(pm.LookupPartitionByID(""), nullptr);
  EXPECT_EQ(pm.LookupPartitionByMemberID("nid0001"), nullptr);
  EXPECT_EQ(pm.LookupMember("nid0001"), nullptr);
  EXPECT_FALSE(pm.ContainsMember("nid0001"));
  EXPECT_FALSE(pm.ContainsPartition("test1"));
  EXPECT_EQ(pm.lookupMember("nid0001"), (MemberPosition{-1, -1}));
  EXPECT_EQ(pm.getNodeFromPartition(0, 0), nullptr);
}

// One change against a manager built from `before`: its error, and the partitions afterwards.
struct ChangeCase {
  // Becomes the last part of the googletest name, so it must be unique among the cases and hold
  // only letters, digits and underscores.
  const char* name;
  Partitions before;
  std::function<std::optional<errors::Error>(StringManager&)> change;
  // The exact error text expected; nullopt means that the change must succeed.
  std::optional<std::string> error;
  Partitions after;
};

// Googletest finds this by argument-dependent lookup when it prints a parameter; without it a case
// would be shown as raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.name); }

class ChangeTest : public ::testing::TestWithParam<ChangeCase> {};

// Each case builds a new manager, applies its single change, then checks the error text and the
// whole partition list. Refused changes are checked against the list too, so a partial update
// would show up.
TEST_P(ChangeTest, ReturnsItsErrorAndLeavesTheExpectedPartitions) {
  const ChangeCase& c = GetParam();
  StringManager pm = Build(c.before);
  const std::optional<errors::Error> err = c.change(pm);
  if (c.error) {
    // Fatal, since the next line dereferences err.
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->text(), *c.error);
  } else {
    EXPECT_FALSE(err.has_value()) << err->text();
  }
  // A manager without a list stops the test here, so a case has to end with at least one partition
  // created.
  ASSERT_TRUE(pm.GetPartitions().has_value());
  // Compares order, IDs and members; an absent member list is not equal to an empty one.
  EXPECT_EQ(*pm.GetPartitions(), c.after);
}

const Partition kTest1{"test1", Strings{"nid0003"}};
const Partition kTest2{"test2", std::nullopt};

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeTest,
    ::testing::Values(
        ChangeCase{"DuplicateIdIsRefused",
                   {kTest2},
                   [](StringManager& pm) { return pm.CreatePartition("test2", std::nullopt); },
                   "partition exists",
                   {kTest2}},
        ChangeCase{
            "DuplicateIdIsReportedBeforeHeldMembers",
            {kTest1},
            [](StringManager& pm) { return pm.CreatePartition("test1", Strings{"nid0003"}); },
            "partition exists",
            {kTest1}},
        ChangeCase{"HeldMemberInNewListAddsNothing",
                   {kTest1},
                   [](StringManager& pm) {
                     // The held member sits between two free ones, so storing members while still
                     // checking would leave traces of "a". The unchanged list shows that the
                     // conflict refuses the call as a whole.
                     return pm.CreatePartition("test2", Strings{"a", "nid0003", "b"});
                   },
                   "node exists: nid0003",
                   {kTest1}},
        ChangeCase{"RepeatedValuesInNewListAreKept",
                   {},
                   [](StringManager& pm) {
                     // Conflicts are sought among members already stored, not within the new list,
                     // so both copies of "a" go in.
                     return pm.CreatePartition("p", Strings{"a", "a"});
                   },
                   std::nullopt,
                   {{"p", Strings{"a", "a"}}}},
        ChangeCase{"EmptyIdAndEmptyListAreAccepted",
                   {kTest2},
                   [](StringManager& pm) { return pm.CreatePartition("", Strings{}); },
                   std::nullopt,
                   {kTest2, {"", Strings{}}}},
        ChangeCase{"IdsCompareExactly",
                   {kTest1},
                   [](StringManager& pm) { return pm.CreatePartition("Test1", std::nullopt); },
                   std::nullopt,
                   {kTest1, {"Test1", std::nullopt}}},
        ChangeCase{"AddToMissingPartitionIsNotFoundEvenWhenMemberIsHeld",
                   {kTest1},
                   [](StringManager& pm) { return pm.AddNodeToPartition("nope", "nid0003"); },
                   "partition not found",
                   {kTest1}},
        ChangeCase{"AddMemberHeldBySamePartition",
                   {kTest1},
                   [](StringManager& pm) { return pm.AddNodeToPartition("test1", "nid0003"); },
                   "node exists: nid0003",
                   {kTest1}},
        ChangeCase{"AddMemberHeldByAnotherPartition",
                   {kTest1, kTest2},
                   [](StringManager& pm) { return pm.AddNodeToPartition("test2", "nid0003"); },
                   "node exists: nid0003",
                   {kTest1, kTest2}},
        ChangeCase{"AddToAbsentListMakesOneElementList",
                   {kTest1, kTest2},
                   [](StringManager& pm) { return pm.AddNodeToPartition("test2", "nid0002"); },
                   std::nullopt,
                   {kTest1, {"test2", Strings{"nid0002"}}}},
        ChangeCase{"AddKeepsInsertionOrder",
                   {kTest1},
                   [](StringManager& pm) { return pm.AddNodeToPartition("test1", "nid0001"); },
                   std::nullopt,
                   {{"test1", Strings{"nid0003", "nid0001"}}}},
        ChangeCase{"MembersCompareExactly",
                   {{"test1", Strings{"nid0001"}}},
                   [](StringManager& pm) { return pm.AddNodeToPartition("test1", "NID0001"); },
                   std::nullopt,
                   {{"test1", Strings{"nid0001", "NID0001"}}}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST(ManagerTest, AbsentAndEmptyMemberListsEncodeDifferently) {
  const StringManager pm = Build({{"absent", std::nullopt}, {"empty", Strings{}}});
  std::string encoded;
  ASSERT_FALSE(json::Append(encoded, pm.GetPartitions()).has_value());
  EXPECT_EQ(encoded, R"([{"ID":"absent","Members":null},{"ID":"empty","Members":[]}])");
}

// The two partition errors equal their sentinels, so callers can compare against them. A node
// error carries the member's text and equals no sentinel, not even nodes::ErrExists, so it can be
// recognised only by its text.
TEST(ManagerTest, PartitionErrorsAreTheFixedValuesAndNodeErrorsAreFresh) {
  StringManager pm = Build({kTest1});
  const std::optional<errors::Error> exists = pm.CreatePartition("test1", std::nullopt);
  const std::optional<errors::Error> missing = pm.AddNodeToPartition("x", "y");
  const std::optional<errors::Error> node = pm.AddNodeToPartition("test1", "nid0003");
  ASSERT_TRUE(exists && missing && node);
  EXPECT_TRUE(*exists == ErrExists);
  EXPECT_FALSE(*exists == ErrNotFound);
  EXPECT_TRUE(*missing == ErrNotFound);
  EXPECT_FALSE(*node == nodes::ErrExists);
  EXPECT_FALSE(*node == ErrExists);
  // A fresh error with a sentinel's text is still not that sentinel.
  EXPECT_FALSE(errors::Error(std::string("partition exists")) == ErrExists);
}

TEST(ManagerTest, LookupsReturnReferencesIntoStorage) {
  StringManager pm = Build({{"test1", Strings{"a", "b", "a"}}, {"test2", Strings{"c"}}});
  // Bound by reference, because the checks below compare addresses; a copy of the list would have
  // elements elsewhere.
  const auto& list = *pm.GetPartitions();
  EXPECT_EQ(pm.LookupPartitionByID("test2"), &list[1]);
  EXPECT_EQ(pm.LookupPartitionByMemberID("c"), &list[1]);
  // The first occurrence wins.
  EXPECT_EQ(pm.lookupMember("a"), (MemberPosition{0, 0}));
  EXPECT_EQ(pm.LookupMember("a"), &(*list[0].Members)[0]);
  EXPECT_EQ(pm.lookupMember("c"), (MemberPosition{1, 0}));
  EXPECT_EQ(pm.getNodeFromPartition(0, 1), &(*list[0].Members)[1]);
  EXPECT_TRUE(pm.ContainsMember("b"));
  EXPECT_FALSE(pm.ContainsMember("d"));
  EXPECT_EQ(&pm.GetPartitions(), &pm.GetPartitions());
}

TEST(ManagerTest, GetNodeFromPartitionRejectsIndexesOutsideTheLists) {
  const StringManager pm = Build({{"test1", Strings{"a"}}, {"test2", std::nullopt}});
  EXPECT_EQ(pm.getNodeFromPartition(-1, 0), nullptr);
  EXPECT_EQ(pm.getNodeFromPartition(0, -1), nullptr);
  // One past the end: test1 has a single member, at index 0.
  EXPECT_EQ(pm.getNodeFromPartition(0, 1), nullptr);
  EXPECT_EQ(pm.getNodeFromPartition(1, 0), nullptr);  // absent list
  EXPECT_EQ(pm.getNodeFromPartition(2, 0), nullptr);
  ASSERT_NE(pm.getNodeFromPartition(0, 0), nullptr);
  EXPECT_EQ(*pm.getNodeFromPartition(0, 0), "a");
}

// The hundred appends outgrow the buffer of test2 repeatedly, yet the pointer into the separate
// buffer of test1 must stay valid. Nothing is promised here for appends to the partition that
// holds the member.
TEST(ManagerTest, MemberPointersSurviveAppendsToOtherPartitions) {
  StringManager pm = Build({{"test1", Strings{"a"}}, {"test2", Strings{"b"}}});
  const std::string* const a = pm.LookupMember("a");
  for (int i = 0; i < 100; ++i) {
    ASSERT_FALSE(pm.AddNodeToPartition("test2", "n" + std::to_string(i)).has_value());
  }
  EXPECT_EQ(pm.LookupMember("a"), a);
  EXPECT_EQ(*a, "a");
}

TEST(ManagerTest, WorksWithOtherMemberTypes) {
  Manager<int> numbers;
  ASSERT_FALSE(numbers.CreatePartition("p", std::vector<int>{3, -7}).has_value());
  const std::optional<errors::Error> err = numbers.AddNodeToPartition("p", -7);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "node exists: -7");
  // The list is {3, -7}, so -7 is at partition 0, member 1; the refused add left no second copy.
  EXPECT_EQ(numbers.lookupMember(-7), (MemberPosition{0, 1}));
  ASSERT_NE(numbers.LookupPartitionByMemberID(3), nullptr);
  EXPECT_EQ(numbers.LookupPartitionByMemberID(3)->ID, "p");

  Manager<Rack> racks;
  ASSERT_FALSE(racks.CreatePartition("hall", std::vector<Rack>{{1, 2}}).has_value());
  // A separately built Rack with equal fields counts as the same member, so the conflict rests on
  // == and not on identity.
  const std::optional<errors::Error> rackErr =
      racks.CreatePartition("other", std::vector<Rack>{{1, 2}});
  ASSERT_TRUE(rackErr.has_value());
  EXPECT_EQ(rackErr->text(), "node exists: r1s2");
}

// Strings are passed as string or string_view on purpose: a bare literal would pick the bool
// overload, since pointer to bool is a standard conversion and outranks the one to string_view,
// giving "true".
TEST(MemberTextTest, NumbersAsDecimalStringsAsThemselves) {
  EXPECT_EQ(MemberText(std::string("nid0001")), "nid0001");
  EXPECT_EQ(MemberText(std::string_view("x")), "x");
  EXPECT_EQ(MemberText(-42), "-42");
  // The largest 64-bit unsigned value, which would come out wrong if it passed through a signed
  // type.
  EXPECT_EQ(MemberText(18446744073709551615ull), "18446744073709551615");
  EXPECT_EQ(MemberText(true), "true");
  EXPECT_EQ(MemberText(2.5), "2.5");
}

}  // namespace
}  // namespace nodepart::partitions
