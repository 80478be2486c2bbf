// SPDX-License-Identifier: MIT
#include "error.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nodepart::errors {
namespace {

constexpr Sentinel ErrFirst{"first"};
constexpr Sentinel ErrSecond{"first"};  // the same text, another identity

TEST(ErrorTest, SentinelKeepsItsIdentityAndIsItsOwnCause) {
  const Error err = ErrFirst;
  EXPECT_TRUE(err == ErrFirst);
  EXPECT_FALSE(err == ErrSecond);
  EXPECT_EQ(err.text(), "first");
  EXPECT_EQ(err.cause(), &ErrFirst);
  EXPECT_EQ(err.offset(), std::nullopt);
}

TEST(ErrorTest, FreshErrorIsNoSentinelWhateverItsText) {
  const Error err(std::string("first"));
  EXPECT_FALSE(err == ErrFirst);
  EXPECT_EQ(err.cause(), nullptr);
  EXPECT_EQ(err.offset(), std::nullopt);
}

TEST(ErrorTest, FreshErrorWithACauseAndAnOffset) {
  const Error err(ErrFirst, "first at offset 7", 7);
  EXPECT_FALSE(err == ErrFirst);  // an instance of the cause, not the cause itself
  EXPECT_EQ(err.cause(), &ErrFirst);
  EXPECT_EQ(err.offset(), std::optional<std::size_t>(7));
  EXPECT_EQ(err.text(), "first at offset 7");
  const Error zero(ErrSecond, "at the start", 0);
  EXPECT_EQ(zero.offset(), std::optional<std::size_t>(0));
  const std::optional<Error> copy = zero;  // a copy, as a container makes it
  EXPECT_EQ(copy->cause(), &ErrSecond);
  EXPECT_EQ(copy->text(), "at the start");
}

}  // namespace
}  // namespace nodepart::errors
