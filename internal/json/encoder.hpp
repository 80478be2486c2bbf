// SPDX-License-Identifier: MIT
// The JSON encoder for structured values: strings (escape.hpp's structured strings), bool,
// integers, floating point (the shortest text that reads back; NaN and infinities refused),
// std::optional and null, ranges as arrays, records (a free JsonFields(std::type_identity<T>),
// found by argument-dependent lookup, gives a type's fields without changing the type) and text
// values (a free JsonString(const V&)). No whitespace is written. The forms in full, with an
// example of JsonFields: docs/development.md.
//
// The encoder appends to a caller's buffer and allocates nothing of its own. On failure it
// returns the error and leaves the buffer as it was before the call. Thread-safe: it keeps no
// state, and reads the value only.
#ifndef NODEPART_INTERNAL_JSON_ENCODER_HPP_
#define NODEPART_INTERNAL_JSON_ENCODER_HPP_

#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <optional>
#include <ranges>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "../errors/error.hpp"
#include "escape.hpp"

namespace nodepart::json {

struct Options {
  // Write '<', '>' and '&' inside strings as \u003c, \u003e and \u0026.
  bool escapeHtml = false;
};

// The failures of the encoder. Their texts are shown as they stand.
inline constexpr errors::Sentinel ErrNaN{"json: unsupported value: NaN"};
inline constexpr errors::Sentinel ErrPositiveInfinity{"json: unsupported value: +Inf"};
inline constexpr errors::Sentinel ErrNegativeInfinity{"json: unsupported value: -Inf"};

namespace detail {

template <typename V>
struct IsOptional : std::false_type {};
template <typename V>
struct IsOptional<std::optional<V>> : std::true_type {};

template <typename V>
concept StringLike =
    std::is_convertible_v<const V&, std::string_view> && !std::is_same_v<V, std::nullptr_t>;

// One entry of a field list: a name and a pointer to a data member of V.
template <typename V, typename Field>
concept FieldOf = std::is_member_object_pointer_v<typename Field::second_type> &&
    requires(const Field& field, const V& value) {
  { field.first } -> std::convertible_to<std::string_view>;
  value.*(field.second);
};

template <typename V, typename List>
consteval bool AreFieldsOf() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return (FieldOf<V, std::remove_cvref_t<std::tuple_element_t<I, List>>> && ...);
  }
  (std::make_index_sequence<std::tuple_size_v<List>>{});
}

}  // namespace detail

// A type whose field list JsonFields gives, as described above.
template <typename V>
concept Record = requires {
  typename std::integral_constant<std::size_t,
                                  std::tuple_size_v<decltype(JsonFields(std::type_identity<V>{}))>>;
  // The list must be a constant.
  typename std::bool_constant<(static_cast<void>(JsonFields(std::type_identity<V>{})), true)>;
}
&&detail::AreFieldsOf<V, decltype(JsonFields(std::type_identity<V>{}))>();

namespace detail {

// The field list of record type V.
template <Record V>
inline constexpr auto kFields = JsonFields(std::type_identity<V>{});

template <typename V>
concept TextValue = requires(const V& value) {
  { JsonString(value) } -> StringLike;
};

template <typename V, typename Field>
using FieldType = std::remove_cvref_t<decltype(std::declval<const V&>().*
                                               std::declval<typename Field::second_type>())>;

template <typename V>
consteval bool IsEncodable() {
  if constexpr (StringLike<V> || TextValue<V> || std::is_arithmetic_v<V> ||
                std::is_same_v<V, std::nullptr_t> || std::is_same_v<V, std::nullopt_t>) {
    return true;
  } else if constexpr (IsOptional<V>::value) {
    return IsEncodable<typename V::value_type>();
  } else if constexpr (std::ranges::input_range<const V>) {
    return IsEncodable<std::remove_cvref_t<std::ranges::range_reference_t<const V>>>();
  } else if constexpr (Record<V>) {
    return std::apply(
        [](const auto&... field) {
          return (IsEncodable<FieldType<V, std::remove_cvref_t<decltype(field)>>>() && ...);
        },
        kFields<V>);
  } else {
    return false;
  }
}

}  // namespace detail

// A value the encoder can write.
template <typename V>
concept Encodable = detail::IsEncodable<std::remove_cvref_t<V>>();

namespace detail {

// True when `name` is written unchanged as a structured string, HTML-safe or not.
consteval bool IsPlainKey(std::string_view name) {
  return IsPlain<kStructuredRules>(name) && IsPlain<kStructuredHtmlRules>(name);
}

template <typename V, std::size_t I>
inline constexpr std::string_view kFieldName = std::get<I>(kFields<V>).first;

template <typename V, std::size_t I>
inline constexpr bool kPlainKey = IsPlainKey(kFieldName<V, I>);

// The text before the value of field I of record type V: {"Name": for the first field and
// ,"Name": for the others, made at compile time.
template <typename V, std::size_t I>
inline constexpr std::array<char, kFieldName<V, I>.size() + 4> kFieldKey = [] {
  constexpr std::string_view name = kFieldName<V, I>;
  std::array<char, name.size() + 4> text{};
  text[0] = I == 0 ? '{' : ',';
  text[1] = '"';
  for (std::size_t i = 0; i < name.size(); ++i) text[i + 2] = name[i];
  text[name.size() + 2] = '"';
  text[name.size() + 3] = ':';
  return text;
}();

// The encoder's own failures are all fixed errors, so inside the encoder a failure is a pointer
// to its sentinel, and success is nullptr: cheaper to pass up than the optional error that
// Append returns.
using Failure = const errors::Sentinel*;

template <Output Out, typename V>
Failure AppendValue(Out& out, const V& value, const Options& options);

template <std::size_t I, Output Out, typename V>
bool AppendField(Out& out, const V& value, const Options& options, Failure& err) {
  if constexpr (kPlainKey<V, I>) {
    out.append(kFieldKey<V, I>.data(), kFieldKey<V, I>.size());
  } else {
    out.push_back(I == 0 ? '{' : ',');
    AppendStructuredString(out, kFieldName<V, I>, options.escapeHtml);
    out.push_back(':');
  }
  err = AppendValue(out, value.*(std::get<I>(kFields<V>).second), options);
  return err == nullptr;
}

template <Output Out, typename V, std::size_t... I>
Failure AppendFields(Out& out, const V& value, const Options& options, std::index_sequence<I...>) {
  Failure err = nullptr;
  if constexpr (sizeof...(I) == 0) out.push_back('{');
  if ((AppendField<I>(out, value, options, err) && ...)) out.push_back('}');
  return err;
}

template <Output Out, typename V>
Failure AppendValue(Out& out, const V& value, const Options& options) {
  if constexpr (StringLike<V>) {
    AppendStructuredString(out, std::string_view(value), options.escapeHtml);
  } else if constexpr (TextValue<V>) {
    const auto& text = JsonString(value);
    AppendStructuredString(out, std::string_view(text), options.escapeHtml);
  } else if constexpr (std::is_same_v<V, bool>) {
    if (value) {
      out.append("true", 4);
    } else {
      out.append("false", 5);
    }
  } else if constexpr (std::is_floating_point_v<V>) {
    if (std::isnan(value)) return &ErrNaN;
    if (std::isinf(value)) return value > 0 ? &ErrPositiveInfinity : &ErrNegativeInfinity;
    char digits[64];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<std::size_t>(end - digits));
  } else if constexpr (std::is_arithmetic_v<V>) {
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<std::size_t>(end - digits));
  } else if constexpr (std::is_same_v<V, std::nullptr_t> || std::is_same_v<V, std::nullopt_t>) {
    out.append("null", 4);
  } else if constexpr (IsOptional<V>::value) {
    if (!value) {
      out.append("null", 4);
    } else {
      return AppendValue(out, *value, options);
    }
  } else if constexpr (std::ranges::input_range<const V>) {
    out.push_back('[');
    bool first = true;
    for (const auto& element : value) {
      if (!first) out.push_back(',');
      first = false;
      if (const Failure err = AppendValue(out, element, options)) return err;
    }
    out.push_back(']');
  } else {
    static_assert(Record<V>);
    return AppendFields(out, value, options,
                        std::make_index_sequence<std::tuple_size_v<decltype(kFields<V>)>>{});
  }
  return nullptr;
}

}  // namespace detail

// Appends the JSON encoding of `value` to `out`.
template <Output Out, Encodable V>
[[nodiscard]] std::optional<errors::Error> Append(Out& out, const V& value,
                                                  const Options& options = {}) {
  const std::size_t start = out.size();
  detail::Failure err = detail::AppendValue(out, value, options);
  if (err == nullptr) return std::nullopt;
  out.resize(start);
  return *err;
}

}  // namespace nodepart::json

#endif  // NODEPART_INTERNAL_JSON_ENCODER_HPP_
