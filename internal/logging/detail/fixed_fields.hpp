// SPDX-License-Identifier: MIT
// The fixed fields of a child logger (context.hpp): encoded once, when the child is made, as the
// bytes a record copies after its level (",\"key\":value" each), with the invalid UTF-8 of their
// record strings as byte escapes for a logger that writes to the journal and as U+FFFD for any
// other (json/escape.hpp), as its records have it. Part of the logger's implementation, not of its
// API.
//
// A FixedFields owns its bytes and is immutable once made: any number of threads may read it.
// It frees them without writing to itself, so that a logger without fields (the global one,
// destroyed at exit while other threads may still log through it) is only ever read.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_FIXED_FIELDS_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_FIXED_FIELDS_HPP_

#include <cstddef>
#include <string_view>

#include "../buffer.hpp"

namespace nodepart::logging::detail {

class FixedFields {
 public:
  constexpr FixedFields() noexcept = default;
  // None, for a logger whose records keep their invalid bytes when `keepsInvalidBytes`.
  explicit constexpr FixedFields(bool keepsInvalidBytes) noexcept
      : flags_{.keepsInvalidBytes = keepsInvalidBytes} {}
  // A copy of `inherited` (a parent's fields) followed by `own`, or, when `failed` (the fields
  // could not be encoded whole) or memory for the copy cannot be had, none, and lost() says so.
  // The copy's byte escapes are kept when `keepsInvalidBytes`, and are U+FFFD otherwise.
  FixedFields(std::string_view inherited, std::string_view own, bool failed,
              bool keepsInvalidBytes) noexcept;
  FixedFields(const FixedFields&) = delete;
  FixedFields& operator=(const FixedFields&) = delete;
  ~FixedFields();

  [[nodiscard]] std::string_view bytes() const noexcept { return {data_, size_}; }
  // True when the fields could not be kept: every record of the logger is then lost, and
  // reported as such, rather than written without them.
  [[nodiscard]] bool lost() const noexcept { return flags_.failed; }
  // Whether the logger's records keep their invalid bytes (a journal logger's).
  [[nodiscard]] bool KeepsInvalidBytes() const noexcept { return flags_.keepsInvalidBytes; }
  // What a record of the logger begins its buffer with: lost(), and KeepsInvalidBytes().
  [[nodiscard]] Buffer::Flags flags() const noexcept { return flags_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  Buffer::Flags flags_;
};

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_FIXED_FIELDS_HPP_
