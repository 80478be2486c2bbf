// SPDX-License-Identifier: MIT
// The error value every nodepart module returns on failure.
//
// An operation that can fail returns std::optional<Error>: no value on success, an Error on
// failure. An Error is a plain value that carries a text. It is either a copy of a Sentinel, a
// fixed error declared once at namespace scope whose address is its identity, or a fresh error
// made from a text of its own. Callers recognise a sentinel with `err == Sentinel` (or `Is`);
// a fresh error is never equal to any sentinel, whatever its text.
//
// This lives in a module of its own so that the partitions, nodes and logging modules share one
// error type without depending on one another.
//
// Thread safety: Error and Sentinel are immutable values; any number of threads may read them.
#ifndef NODEPART_INTERNAL_ERRORS_ERROR_HPP_
#define NODEPART_INTERNAL_ERRORS_ERROR_HPP_

#include <string>
#include <string_view>
#include <utility>

namespace nodepart::errors {

// A fixed error value. Declare each as `inline constexpr Sentinel kName{"text"};` in a header:
// its one address is its identity, so it can be neither copied nor moved.
class Sentinel {
 public:
  constexpr explicit Sentinel(std::string_view text) noexcept : text_(text) {}
  Sentinel(const Sentinel&) = delete;
  Sentinel& operator=(const Sentinel&) = delete;

  [[nodiscard]] constexpr std::string_view text() const noexcept { return text_; }

 private:
  std::string_view text_;
};

class Error {
 public:
  // Returning a sentinel from a function yields an Error that keeps the sentinel's identity.
  // NOLINTNEXTLINE(google-explicit-constructor): implicit, so that `return ErrExists;` works.
  constexpr Error(const Sentinel& sentinel) noexcept : sentinel_(&sentinel) {}

  // A fresh error with its own text, identical to no sentinel.
  explicit Error(std::string text) noexcept : text_(std::move(text)) {}

  [[nodiscard]] std::string_view text() const noexcept {
    return sentinel_ != nullptr ? sentinel_->text() : std::string_view(text_);
  }

  // True when this error is that very sentinel (not merely one with the same text).
  [[nodiscard]] constexpr bool Is(const Sentinel& sentinel) const noexcept {
    return sentinel_ == &sentinel;
  }

  friend constexpr bool operator==(const Error& err, const Sentinel& sentinel) noexcept {
    return err.Is(sentinel);
  }

 private:
  const Sentinel* sentinel_ = nullptr;
  std::string text_;
};

}  // namespace nodepart::errors

#endif  // NODEPART_INTERNAL_ERRORS_ERROR_HPP_
