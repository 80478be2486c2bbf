// SPDX-License-Identifier: MIT
// A record key as the name a receiver gives its field (the journal's field name, syslog's
// parameter name): the key's decoded bytes, each put through the receiver's byte rule, cut to
// its length, with its prefix in front of a name that cannot stand as it is. Part of the
// logger's implementation, not of its API.
//
// A Rule is a type of constants and pure functions:
//     kMaxLength            the longest name, in bytes
//     kBytes                whether a key's byte escapes are decoded as their bytes
//                           (AppendUnescaped's `bytes`, record_reader.hpp) or as U+FFFD
//     kPrefix               what goes in front of a name that cannot stand, shorter than
//                           kMaxLength; the name after it is cut to what is left
//     char Map(char)        the byte a decoded byte of the key becomes
//     bool Stands(name)     whether the mapped name can stand as it is
//
// A FieldName is a value of a fixed size on the stack; it allocates nothing and belongs to one
// thread.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_FIELD_NAME_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_FIELD_NAME_HPP_

#include <cstddef>
#include <cstring>
#include <string_view>

#include "record_reader.hpp"

namespace nodepart::logging::detail {

template <typename Rule>
class FieldName {
  static_assert(Rule::kPrefix.size() < Rule::kMaxLength);

 public:
  // The name of the key given as the escaped contents of its JSON string.
  explicit FieldName(std::string_view escapedKey) noexcept {
    AppendUnescaped(*this, escapedKey, Rule::kBytes);
    if (Rule::Stands(text())) return;
    constexpr std::size_t kRoom = Rule::kMaxLength - Rule::kPrefix.size();
    const std::size_t kept = size_ < kRoom ? size_ : kRoom;
    std::memmove(text_ + Rule::kPrefix.size(), text_, kept);
    std::memcpy(text_, Rule::kPrefix.data(), Rule::kPrefix.size());
    size_ = Rule::kPrefix.size() + kept;
  }

  [[nodiscard]] std::string_view text() const noexcept { return {text_, size_}; }

  // What AppendUnescaped writes the decoded key to.
  void push_back(char c) noexcept {
    if (size_ < Rule::kMaxLength) text_[size_++] = Rule::Map(c);
  }
  void append(const char* bytes, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) push_back(bytes[i]);
  }

 private:
  char text_[Rule::kMaxLength];
  std::size_t size_ = 0;
};

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_FIELD_NAME_HPP_
