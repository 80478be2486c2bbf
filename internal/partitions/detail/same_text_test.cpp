// SPDX-License-Identifier: MIT
// SameText against ==: every length across the word boundaries of the inline comparison, with a
// difference at every position, and texts that are not the start of their storage.
#include "same_text.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace {

using nodepart::partitions::detail::SameMember;
using nodepart::partitions::detail::SameText;

TEST(SameTextTest, AgreesWithEqualityForEveryLengthAndDifference) {
  // Each text is a view into the middle of a longer one, so that reading past either end of it
  // would see different bytes in the two and change the answer.
  const std::string storageA = "<<<abcdefghijklmnopqrstuvwxyz0123456789>>>";
  const std::string storageB = "[[[abcdefghijklmnopqrstuvwxyz0123456789]]]";
  for (std::size_t n = 0; n <= 36; ++n) {
    const std::string_view a(storageA.data() + 3, n);
    const std::string_view b(storageB.data() + 3, n);
    EXPECT_TRUE(SameText(a, b)) << "length " << n;
    for (std::size_t at = 0; at < n; ++at) {
      std::string changed(b);
      changed[at] ^= 0x20;
      EXPECT_EQ(SameText(a, changed), a == changed) << "length " << n << ", at " << at;
      EXPECT_FALSE(SameText(a, changed)) << "length " << n << ", at " << at;
    }
    if (n > 0) {
      EXPECT_FALSE(SameText(a, a.substr(0, n - 1))) << "length " << n;
      EXPECT_FALSE(SameText(a.substr(0, n - 1), a)) << "length " << n;
    }
  }
}

TEST(SameTextTest, SameMemberIsEqualityForStringsAndOtherTypes) {
  struct Case {
    std::string a;
    std::string b;
  };
  const Case cases[] = {
      {"nid0001", "nid0001"}, {"nid0001", "nid0002"}, {"", ""}, {"a", ""}, {"nid00001", "nid0001"}};
  for (const Case& c : cases) EXPECT_EQ(SameMember(c.a, c.b), c.a == c.b) << c.a << " " << c.b;
  EXPECT_TRUE(SameMember(7, 7));
  EXPECT_FALSE(SameMember(7, 8));
}

}  // namespace
