// SPDX-License-Identifier: MIT
// The fixed fields of a child logger (context.hpp): encoded once, when the child is made, as the
// bytes a record copies after its level (",\"key\":value" each). Part of the logger's
// implementation, not of its API.
//
// A FixedFields owns its bytes and is immutable once made: any number of threads may read it.
// It frees them without writing to itself, so that a logger without fields (the global one,
// destroyed at exit while other threads may still log through it) is only ever read.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_FIXED_FIELDS_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_FIXED_FIELDS_HPP_

#include <cstddef>
#include <string_view>

namespace nodepart::logging::detail {

class FixedFields {
 public:
  constexpr FixedFields() noexcept = default;
  // A copy of `inherited` (a parent's fields) followed by `own`, or, when `failed` (the fields
  // could not be encoded whole) or memory for the copy cannot be had, none, and lost() says so.
  FixedFields(std::string_view inherited, std::string_view own, bool failed) noexcept;
  FixedFields(const FixedFields&) = delete;
  FixedFields& operator=(const FixedFields&) = delete;
  ~FixedFields();

  [[nodiscard]] std::string_view bytes() const noexcept { return {data_, size_}; }
  // True when the fields could not be kept: every record of the logger is then lost, and
  // reported as such, rather than written without them.
  [[nodiscard]] bool lost() const noexcept { return lost_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  bool lost_ = false;
};

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_FIXED_FIELDS_HPP_
