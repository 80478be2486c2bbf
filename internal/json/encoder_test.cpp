// SPDX-License-Identifier: MIT
#include "encoder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace nodepart::json {
namespace {

// The optional around the vector lets Tags be absent (null) as well as present but empty ([]).
struct Inner {
  std::string Name;
  std::optional<std::vector<std::string>> Tags;
};

constexpr auto JsonFields(std::type_identity<Inner>) noexcept {
  return std::tuple{std::pair{std::string_view("Name"), &Inner::Name},
                    std::pair{std::string_view("Tags"), &Inner::Tags}};
}

struct Outer {
  int Count = 0;
  bool On = false;
  double Ratio = 0;
  std::vector<Inner> Items;
};

// The tuple's order sets the key order in the output, and the expected strings below rely on it.
constexpr auto JsonFields(std::type_identity<Outer>) noexcept {
  return std::tuple{std::pair{std::string_view("Count"), &Outer::Count},
                    std::pair{std::string_view("On"), &Outer::On},
                    std::pair{std::string_view("Ratio"), &Outer::Ratio},
                    std::pair{std::string_view("Items"), &Outer::Items}};
}

// Keys that are not plain text are escaped like any string; a record without fields is {}.
struct OddKeys {
  int A = 1;
  int B = 2;
};

// The quote in the first name fails IsPlainKey, so that key is escaped at run time by
// AppendStructuredString, while "plain" is copied from its precomputed kFieldKey. One record thus
// covers both branches of AppendField.
constexpr auto JsonFields(std::type_identity<OddKeys>) noexcept {
  return std::tuple{std::pair{std::string_view("a<\"b"), &OddKeys::A},
                    std::pair{std::string_view("plain"), &OddKeys::B}};
}

struct NoFields {};

// With an empty tuple no AppendField call runs to write the opening brace, so AppendFields writes
// it itself.
constexpr auto JsonFields(std::type_identity<NoFields>) noexcept { return std::tuple{}; }

// Not records: no field list, a type derived from a record, a list that names a member function,
// a list that is not a constant.
struct Plain {
  int A = 0;
};
// std::type_identity<DerivedFromInner> does not convert to std::type_identity<Inner>, so lookup
// finds no matching JsonFields although Inner has one.
struct DerivedFromInner : Inner {};
struct WithMethod {
  int Get() const { return 0; }
};
// The list is a valid constant, so only the check for a pointer to a data member can reject this
// type.
constexpr auto JsonFields(std::type_identity<WithMethod>) noexcept {
  return std::tuple{std::pair{std::string_view("Get"), &WithMethod::Get}};
}
struct NotConstant {
  int A = 0;
};
// Without constexpr the call cannot be a template argument, which makes the requires-expression in
// Record false instead of a compile error.
inline auto JsonFields(std::type_identity<NotConstant>) noexcept {
  return std::tuple{std::pair{std::string_view("A"), &NotConstant::A}};
}

static_assert(Record<Inner> && Record<Outer> && Record<NoFields>);
static_assert(!Record<Plain> && !Encodable<Plain>);
static_assert(!Record<DerivedFromInner> && !Encodable<DerivedFromInner>);
static_assert(!Record<WithMethod> && !Encodable<WithMethod>);
static_assert(!Record<NotConstant> && !Encodable<NotConstant>);

// The message operand err->text() is evaluated only when the expectation fails, so an empty
// optional is not dereferenced on success.
template <typename V>
std::string Encode(const V& value, Options options = {}) {
  std::string out;
  const std::optional<errors::Error> err = Append(out, value, options);
  EXPECT_FALSE(err.has_value()) << err->text();
  return out;
}

TEST(EncoderTest, ListsAbsentEmptyAndFull) {
  EXPECT_EQ(Encode(std::optional<std::vector<std::string>>{}), "null");
  EXPECT_EQ(Encode(std::optional<std::vector<std::string>>{std::vector<std::string>{}}), "[]");
  EXPECT_EQ(Encode(std::vector<std::string>{}), "[]");
  EXPECT_EQ(Encode(std::vector<std::string>{"a", "b"}), R"(["a","b"])");
  EXPECT_EQ(Encode(std::array<int, 3>{1, -2, 3}), "[1,-2,3]");
  EXPECT_EQ(Encode(std::vector<std::vector<int>>{{}, {1}}), "[[],[1]]");
}

TEST(EncoderTest, RecordsInFieldOrderUnderDeclaredNames) {
  Outer outer{7, true, 0.5, {{"x", std::nullopt}, {"y<", std::vector<std::string>{"t"}}}};
  EXPECT_EQ(Encode(outer), R"({"Count":7,"On":true,"Ratio":0.5,"Items":[{"Name":"x","Tags":null},)"
                           R"({"Name":"y<","Tags":["t"]}]})");
  EXPECT_EQ(Encode(outer, {.escapeHtml = true}),
            R"({"Count":7,"On":true,"Ratio":0.5,"Items":[{"Name":"x","Tags":null},)"
            R"({"Name":"y\u003c","Tags":["t"]}]})");
}

TEST(EncoderTest, RecordKeysThatNeedEscaping) {
  EXPECT_EQ(Encode(OddKeys{}), R"({"a<\"b":1,"plain":2})");
  EXPECT_EQ(Encode(OddKeys{}, {.escapeHtml = true}), R"({"a\u003c\"b":1,"plain":2})");
  EXPECT_EQ(Encode(NoFields{}), "{}");
  EXPECT_EQ(Encode(std::vector<NoFields>(2)), "[{},{}]");
}

TEST(EncoderTest, Scalars) {
  EXPECT_EQ(Encode(std::string("a\"b")), R"("a\"b")");
  // A literal deduces V as char[4]. It is also a range, so the string branch must come before the
  // range branch, or it would be written as an array of characters.
  EXPECT_EQ(Encode("<&>"), R"("<&>")");
  EXPECT_EQ(Encode("<&>", {.escapeHtml = true}), R"("\u003c\u0026\u003e")");
  EXPECT_EQ(Encode(false), "false");
  // This and the next value are the longest integers, 20 characters each, and must fit the
  // encoder's 24-byte digit buffer.
  EXPECT_EQ(Encode(std::numeric_limits<long long>::min()), "-9223372036854775808");
  EXPECT_EQ(Encode(std::numeric_limits<unsigned long long>::max()), "18446744073709551615");
  EXPECT_EQ(Encode(0.1), "0.1");
  EXPECT_EQ(Encode(-2.0), "-2");
  EXPECT_EQ(Encode(1e300), "1e+300");
  EXPECT_EQ(Encode(nullptr), "null");
  EXPECT_EQ(Encode(std::optional<int>{}), "null");
  EXPECT_EQ(Encode(std::optional<int>{4}), "4");
}

TEST(EncoderTest, JsonTextIsWrittenAsAString) {
  EXPECT_EQ(Encode(std::string(R"(["a"])")), R"("[\"a\"]")");
}

TEST(EncoderTest, RefusesNonFiniteNumbersAndLeavesTheBufferAsItWas) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> values;
    const errors::Sentinel& error;
  };
  // In the first and last cases the failure comes after output has begun: {1, nan} has already
  // written "[1," when NaN is met, so Append must cut that off again.
  const Case cases[] = {
      {{1, nan}, ErrNaN}, {{inf}, ErrPositiveInfinity}, {{2, 3, -inf}, ErrNegativeInfinity}};
  for (const Case& c : cases) {
    // Starting with text in the buffer tells a return to the old size apart from clearing the
    // buffer.
    std::string out = "kept";
    const std::optional<errors::Error> err = Append(out, c.values);
    // ASSERT, not EXPECT, because the next line dereferences err.
    ASSERT_TRUE(err.has_value());
    EXPECT_TRUE(*err == c.error) << err->text();
    EXPECT_EQ(out, "kept");
  }
  EXPECT_EQ(errors::Error(ErrNaN).text(), "json: unsupported value: NaN");
}

}  // namespace
}  // namespace nodepart::json
