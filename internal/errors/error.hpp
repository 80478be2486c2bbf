// SPDX-License-Identifier: MIT
// The error value every nodepart module returns on failure.
//
// An operation that can fail returns std::optional<Error>: no value on success, an Error on
// failure; what it makes on success goes to an out parameter, which a failure leaves as it was.
//
// An Error is a plain value that carries a text: a copy of a Sentinel (a fixed error declared at
// namespace scope, whose address is its identity: `err == Sentinel`, `Is`), or a fresh error with
// a text of its own, never equal to any sentinel. A fresh error may name its cause (the sentinel
// it is an instance of) and the byte offset in an input text where it was found, for code to
// read (`err.HasCause(ErrBadRange)`, `err.offset()`); the text is for people. More:
// docs/development.md.
//
// Thread safety: Error and Sentinel are immutable values; any number of threads may read them.
#ifndef NODEPART_INTERNAL_ERRORS_ERROR_HPP_
#define NODEPART_INTERNAL_ERRORS_ERROR_HPP_

#include <cstddef>
#include <optional>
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

  // A fresh error with its own text, an instance of `cause`, found at `offset` of some input
  // when one is given.
  Error(const Sentinel& cause, std::string text,
        std::optional<std::size_t> offset = std::nullopt) noexcept
      : cause_(&cause), offset_(offset), text_(std::move(text)) {}

  [[nodiscard]] std::string_view text() const noexcept {
    return sentinel_ != nullptr ? sentinel_->text() : std::string_view(text_);
  }

  // The sentinel this error is, or the cause it was made with; nullptr for a fresh error made
  // from a text alone.
  [[nodiscard]] constexpr const Sentinel* cause() const noexcept {
    return sentinel_ != nullptr ? sentinel_ : cause_;
  }

  // Where in its input the error was found, when it was made with an offset.
  [[nodiscard]] constexpr std::optional<std::size_t> offset() const noexcept { return offset_; }

  // True when this error is that very sentinel (not merely one with the same text).
  [[nodiscard]] constexpr bool Is(const Sentinel& sentinel) const noexcept {
    return sentinel_ == &sentinel;
  }

  // True when this error is `sentinel` or a fresh error made with it as its cause: how a caller
  // asks what kind of failure this is.
  [[nodiscard]] constexpr bool HasCause(const Sentinel& sentinel) const noexcept {
    return cause() == &sentinel;
  }

  // The cause, or `otherwise` for a fresh error made from a text alone: the cause of a fresh
  // error made from this one.
  [[nodiscard]] constexpr const Sentinel& CauseOr(const Sentinel& otherwise) const noexcept {
    return cause() != nullptr ? *cause() : otherwise;
  }

  friend constexpr bool operator==(const Error& err, const Sentinel& sentinel) noexcept {
    return err.Is(sentinel);
  }

 private:
  const Sentinel* sentinel_ = nullptr;  // set for a copy of a sentinel only
  const Sentinel* cause_ = nullptr;     // a fresh error's cause, if it has one
  std::optional<std::size_t> offset_;
  std::string text_;
};

}  // namespace nodepart::errors

#endif  // NODEPART_INTERNAL_ERRORS_ERROR_HPP_
