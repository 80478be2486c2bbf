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
  std::optional<Error> held;  // a copy keeps the cause, the offset and the text
  held = zero;
  EXPECT_EQ(held->cause(), &ErrSecond);
  EXPECT_EQ(held->offset(), std::optional<std::size_t>(0));
  EXPECT_EQ(held->text(), "at the start");
}

TEST(ErrorTest, HasCauseAnswersThroughTheCause) {
  struct Case {
    Error err;
    bool first;    // HasCause(ErrFirst)
    bool second;   // HasCause(ErrSecond)
    bool isFirst;  // err == ErrFirst, as before
  };
  const Case cases[] = {
      {ErrFirst, true, false, true},
      {ErrSecond, false, true, false},
      {Error(ErrFirst, "first, with more"), true, false, false},
      {Error(ErrSecond, "first"), false, true, false},  // the text of the other one
      {Error(std::string("first")), false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.err.HasCause(ErrFirst), c.first) << c.err.text();
    EXPECT_EQ(c.err.HasCause(ErrSecond), c.second) << c.err.text();
    EXPECT_EQ(c.err == ErrFirst, c.isFirst) << c.err.text();
    EXPECT_EQ(c.err.Is(ErrFirst), c.isFirst) << c.err.text();
  }
}

TEST(ErrorTest, CauseOrKeepsTheCauseOfAnErrorMadeFromAnother) {
  EXPECT_EQ(&Error(ErrFirst).CauseOr(ErrSecond), &ErrFirst);
  EXPECT_EQ(&Error(ErrFirst, "with more").CauseOr(ErrSecond), &ErrFirst);
  EXPECT_EQ(&Error(std::string("a text alone")).CauseOr(ErrSecond), &ErrSecond);
}

}  // namespace
}  // namespace nodepart::errors
