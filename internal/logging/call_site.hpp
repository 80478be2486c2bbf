// SPDX-License-Identifier: MIT
// Where in the source a record is started: the base name of the file and the line, which a
// logger made with Context::Caller writes as "caller":"file.cpp:42" (logger.hpp).
//
// Every call that starts a record (Logger::At, Info and the rest) takes a CallSite as a last
// argument defaulted to `{}`, which the compiler fills in where the call is written: the file's
// name and the line are constants there, and the base name is found at compile time, so a
// record pays nothing to know where it came from but the two registers that carry it. It is
// made with the compilers' __builtin_FILE and __builtin_LINE rather than std::source_location,
// which libstdc++ 12 does not offer to clang 14, and in a defaulted `{}` because only there do
// both compilers take the call's place rather than the declaration's.
//
// A CallSite is a constant: any thread may read it; the text it points at is the program's.
#ifndef NODEPART_INTERNAL_LOGGING_CALL_SITE_HPP_
#define NODEPART_INTERNAL_LOGGING_CALL_SITE_HPP_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../json/escape.hpp"

namespace nodepart::logging {

class CallSite {
 public:
  // The place of the call this is a defaulted argument of, or the `file` and `line` given.
  // NOLINTNEXTLINE(google-explicit-constructor): the defaulted `= {}` needs it implicit.
  consteval CallSite(const char* file = __builtin_FILE(),
                     std::uint32_t line = __builtin_LINE()) noexcept
      : line_(line) {
    std::size_t size = 0;
    std::size_t base = 0;
    for (; file[size] != '\0'; ++size) {
      if (file[size] == '/') base = size + 1;
    }
    base_ = file + base;
    size_ = static_cast<std::uint16_t>(size - base < kMaxFileLength ? size - base : kMaxFileLength);
    plain_ = true;
    constexpr const auto& table = json::detail::kTable<json::detail::kRecordRules>;
    for (std::size_t i = 0; i < size_; ++i) {
      if (table[static_cast<unsigned char>(base_[i])] != json::detail::kCopy) plain_ = false;
    }
  }

  // The file's name after its last '/', cut to at most kMaxFileLength bytes.
  [[nodiscard]] constexpr std::string_view file() const noexcept { return {base_, size_}; }
  [[nodiscard]] constexpr std::uint32_t line() const noexcept { return line_; }
  // True when file() is a record string that needs no escaping.
  [[nodiscard]] constexpr bool plain() const noexcept { return plain_; }

  static constexpr std::size_t kMaxFileLength = 0xffff;

 private:
  // Sixteen bytes, handed on in two registers: at 24 a call site was built on the stack before
  // every record, caller wanted or not.
  const char* base_ = nullptr;
  std::uint32_t line_;
  std::uint16_t size_ = 0;
  bool plain_ = false;
};

static_assert(sizeof(CallSite) == 16);

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_CALL_SITE_HPP_
