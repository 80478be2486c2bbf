// SPDX-License-Identifier: MIT
// Shared declarations of the partitions module: the partition record, the member concept and the
// module's two fixed errors.
//
// A partition is a plain record: a string ID and an ordered member list that may be absent (never
// given) or empty; the two are distinct and are encoded as null and [] respectively.
//
// Members are values of any equality-comparable type that also has a text form, used in the
// error reported for a member conflict. The text form is the customization point MemberText:
// strings and string-like types are their own text, bool is "true" or "false", other arithmetic
// types are their decimal text. For a type of your own, declare
//     std::string MemberText(const YourType&);
// in your type's namespace; it is found by argument-dependent lookup.
#ifndef NODEPART_INTERNAL_PARTITIONS_PARTITIONS_HPP_
#define NODEPART_INTERNAL_PARTITIONS_PARTITIONS_HPP_

#include <charconv>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "../errors/error.hpp"

namespace nodepart::partitions {

// Returned, as this very value, when a partition with the given ID already exists.
inline constexpr errors::Sentinel ErrExists{"partition exists"};
// Returned, as this very value, when no partition has the given ID.
inline constexpr errors::Sentinel ErrNotFound{"partition not found"};

inline std::string MemberText(std::string_view member) { return std::string(member); }

inline std::string MemberText(bool member) { return member ? "true" : "false"; }

template <typename Number>
requires(std::is_arithmetic_v<Number> && !std::same_as<Number, bool>) std::string
    MemberText(Number member) {
  char digits[64];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, member);
  return ec == std::errc{} ? std::string(digits, end) : std::string();
}

template <typename T>
concept HasMemberText = requires(const T& member) {
  { MemberText(member) } -> std::convertible_to<std::string>;
};

// A type a Manager can hold: compared by ==, shown in errors by MemberText.
template <typename T>
concept Member = std::equality_comparable<T> && HasMemberText<T>;

template <Member T>
struct partition {
  std::string ID;
  // Absent until the partition is given a member list or its first member.
  std::optional<std::vector<T>> Members;

  friend bool operator==(const partition&, const partition&) = default;
};

// The record's fields in declaration order as (name, member pointer) pairs; the JSON encoder
// finds this by argument-dependent lookup and writes a partition as an object with these keys.
template <Member T>
constexpr auto JsonFields(std::type_identity<partition<T>>) noexcept {
  return std::tuple{std::pair{std::string_view("ID"), &partition<T>::ID},
                    std::pair{std::string_view("Members"), &partition<T>::Members}};
}

// Where a member is stored: indexes into the partition list and into that partition's members,
// both -1 when no partition holds the member.
struct MemberPosition {
  std::ptrdiff_t partitionIndex = -1;
  std::ptrdiff_t memberIndex = -1;

  friend bool operator==(const MemberPosition&, const MemberPosition&) = default;
};

}  // namespace nodepart::partitions

#endif  // NODEPART_INTERNAL_PARTITIONS_PARTITIONS_HPP_
