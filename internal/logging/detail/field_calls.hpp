// SPDX-License-Identifier: MIT
// The field calls of a record (logger.hpp) and of a context (context.hpp), written once: Str,
// Err, Value and RawJSON, each as a call on the target kept in a name, which returns the target,
// and as a call on a temporary target or on its Chain, which returns the next Chain. Part of the
// logger's implementation, not of its API: logger.hpp and context.hpp say what callers may rely
// on.
//
// FieldCalls<Derived, Target, kTakesRawJSON> is a base of the class the calls are made on,
// Derived: the target itself, or Chain<Target>, the value that stands for a temporary target to
// the end of its expression (the specializations after Record and Context). kTakesRawJSON says
// whether the target takes RawJSON: a record does, a context not, as its fields are rewritten for
// their destination (fixed_fields.hpp), which would change the caller's text. Target gives, to
// FieldCalls, `Buffer* FieldsOut() noexcept`: where its fields are written, or nullptr for a
// target that takes none (a disabled record); and Chain<Target> holds `Target& target_`, made by
// `explicit Chain(Target&)`, for TargetOf. A target's calls of its own (a context's) take the same
// shape, on TargetOf.
//
// Everything here is inline and allocates nothing of its own; a target belongs to one thread.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_FIELD_CALLS_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_FIELD_CALLS_HPP_

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "../../errors/error.hpp"
#include "../../json/encoder.hpp"
#include "../../json/escape.hpp"
#include "../buffer.hpp"
#include "fields.hpp"

namespace nodepart::logging::detail {

// Literals that the compiler can see are plain record strings are written as they are, without
// a look at their bytes at run time: each byte is tested through the table at compile time, in
// one expression per literal, and __builtin_constant_p says whether the compiler could decide
// it. Anything it cannot decide (an array filled at run time, a build without optimization, a
// literal longer than kMaxKnownLength) is written by the ordinary path, escaped; so is a literal
// with an embedded NUL, which ends it there as it does a C string (docs/performance.md has the
// measure).
inline constexpr std::size_t kMaxKnownLength = 64;

template <std::size_t N, std::size_t... I>
[[gnu::always_inline]] inline bool AllPlain(const char (&text)[N],
                                            std::index_sequence<I...> /*unused*/) noexcept {
  constexpr const auto& table = json::detail::kTable<json::detail::kRecordRules>;
  return ((table[static_cast<unsigned char>(text[I])] == json::detail::kCopy) && ...);
}

// True when `text` is known at compile time to be a non-empty plain record string of N - 1
// bytes.
template <std::size_t N>
[[gnu::always_inline]] inline bool KnownPlain(const char (&text)[N]) noexcept {
  if constexpr (N < 2 || N > kMaxKnownLength + 1) {
    return false;
  } else {
    const bool plain = AllPlain(text, std::make_index_sequence<N - 1>{}) && text[N - 1] == '\0';
    return __builtin_constant_p(plain) && plain;
  }
}

// What a call on a temporary target returns; specialized for each target.
template <typename Target>
class Chain;

// The target a call is made on: `calls` itself, or the target its Chain stands for.
template <typename Target, typename Derived>
[[gnu::always_inline]] inline Target& TargetOf(Derived& calls) noexcept {
  if constexpr (std::is_same_v<Derived, Target>) {
    return calls;
  } else {
    return calls.target_;
  }
}

template <typename Derived, typename Target, bool kTakesRawJSON>
class FieldCalls {
  // Whether the calls are made on the target itself rather than on its Chain.
  static constexpr bool kNamed = std::is_same_v<Derived, Target>;
  static constexpr bool kNamedRawJSON = kNamed && kTakesRawJSON;

 public:
  // A string field.
  Target& Str(std::string_view key, std::string_view value) & noexcept requires kNamed {
    if (Buffer* const out = Out()) AppendStr(*out, key, value);
    return target();
  }
  // The same, for a key given as a character array (see KnownPlain).
  template <std::size_t N>
  [[gnu::always_inline]] Target& Str(const char (&key)[N],
                                     std::string_view value) & noexcept requires kNamed {
    if (!KnownPlain(key)) return Str(std::string_view(key), value);
    Buffer* const out = Out();
    if (out == nullptr) return target();
    AppendPlainKey(*out, key, N - 1);
    json::AppendRecordString(*out, value);
    return target();
  }
  Chain<Target> Str(std::string_view key, std::string_view value) && noexcept {
    return Chain<Target>(target().Str(key, value));
  }
  template <std::size_t N>
  [[gnu::always_inline]] Chain<Target> Str(const char (&key)[N],
                                           std::string_view value) && noexcept {
    return Chain<Target>(target().Str(key, value));
  }

  // An error field: key "error", value the error's text. Adds nothing when there is no error.
  Target& Err(const errors::Error& err) & noexcept requires kNamed {
    if (Buffer* const out = Out()) AppendErr(*out, err.text());
    return target();
  }
  Target& Err(const std::optional<errors::Error>& err) & noexcept requires kNamed {
    return err ? Err(*err) : target();
  }
  Target& Err(const errors::Sentinel& err) & noexcept requires kNamed {
    if (Buffer* const out = Out()) AppendErr(*out, err.text());
    return target();
  }
  Chain<Target> Err(const errors::Error& err) && noexcept {
    return Chain<Target>(target().Err(err));
  }
  Chain<Target> Err(const std::optional<errors::Error>& err) && noexcept {
    return Chain<Target>(target().Err(err));
  }
  Chain<Target> Err(const errors::Sentinel& err) && noexcept {
    return Chain<Target>(target().Err(err));
  }

  // A structured-value field: the JSON encoding of `value`, or the record string
  // "marshaling error: " and the failure's text when the encoder refuses it.
  template <json::Encodable V>
  Target& Value(std::string_view key, const V& value) & noexcept requires kNamed {
    Buffer* const out = Out();
    if (out == nullptr) return target();
    AppendKey(*out, key);
    AppendValue(*out, value);
    return target();
  }
  // The same, for a key given as a character array (see KnownPlain).
  template <std::size_t N, json::Encodable V>
  [[gnu::always_inline]] Target& Value(const char (&key)[N],
                                       const V& value) & noexcept requires kNamed {
    if (!KnownPlain(key)) return Value(std::string_view(key), value);
    Buffer* const out = Out();
    if (out == nullptr) return target();
    AppendPlainKey(*out, key, N - 1);
    AppendValue(*out, value);
    return target();
  }
  template <json::Encodable V>
  Chain<Target> Value(std::string_view key, const V& value) && noexcept {
    return Chain<Target>(target().Value(key, value));
  }
  template <std::size_t N, json::Encodable V>
  [[gnu::always_inline]] Chain<Target> Value(const char (&key)[N], const V& value) && noexcept {
    return Chain<Target>(target().Value(key, value));
  }

  // A field whose value is `json` as it stands: JSON text the caller has made, one whole value
  // of valid UTF-8 on one line, as json::Append writes it. Nothing checks it, so a text that is
  // not one JSON value spoils the record. For a value whose encoding the caller already has,
  // which Value would make again.
  Target& RawJSON(std::string_view key, std::string_view json) & noexcept requires kNamedRawJSON {
    Buffer* const out = Out();
    if (out == nullptr) return target();
    AppendKey(*out, key);
    out->append(json.data(), json.size());
    return target();
  }
  // The same, for a key given as a character array (see KnownPlain).
  template <std::size_t N>
  [[gnu::always_inline]] Target& RawJSON(const char (&key)[N],
                                         std::string_view json) & noexcept requires kNamedRawJSON {
    if (!KnownPlain(key)) return RawJSON(std::string_view(key), json);
    Buffer* const out = Out();
    if (out == nullptr) return target();
    AppendPlainKey(*out, key, N - 1);
    out->append(json.data(), json.size());
    return target();
  }
  Chain<Target> RawJSON(std::string_view key,
                        std::string_view json) && noexcept requires kTakesRawJSON {
    return Chain<Target>(target().RawJSON(key, json));
  }
  template <std::size_t N>
  [[gnu::always_inline]] Chain<Target> RawJSON(
      const char (&key)[N], std::string_view json) && noexcept requires kTakesRawJSON {
    return Chain<Target>(target().RawJSON(key, json));
  }

 protected:
  constexpr FieldCalls() noexcept = default;
  FieldCalls(const FieldCalls&) = default;
  FieldCalls& operator=(const FieldCalls&) = default;
  ~FieldCalls() = default;

 private:
  [[gnu::always_inline]] Target& target() noexcept {
    return TargetOf<Target>(static_cast<Derived&>(*this));
  }
  [[gnu::always_inline]] Buffer* Out() noexcept { return target().FieldsOut(); }
};

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_FIELD_CALLS_HPP_
