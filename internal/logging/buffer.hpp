// SPDX-License-Identifier: MIT
// The bytes of one log record: kInlineCapacity inline, more on the heap. When memory for a
// larger record cannot be had, the buffer marks itself as failed and ignores further bytes.
//
// A Buffer made with Flags::keepsInvalidBytes (a journal record's, and a child logger's fixed
// fields while they are made) asks the JSON encoder to write the invalid UTF-8 of record strings as
// byte escapes rather than U+FFFD (json/escape.hpp), so that the journal, which carries any byte,
// gets the bytes themselves.
//
// A Buffer is an Output for the JSON encoder (json/escape.hpp). It is neither copied nor moved:
// data() points into the buffer itself while the record is small. It belongs to one thread at a
// time. Nothing here throws, and errno is left as it was.
#ifndef NODEPART_INTERNAL_LOGGING_BUFFER_HPP_
#define NODEPART_INTERNAL_LOGGING_BUFFER_HPP_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace nodepart::logging {

class Buffer {
 public:
  static constexpr std::size_t kInlineCapacity = 4096;

  // What a buffer is besides its bytes.
  struct Flags {
    bool failed = false;             // its bytes are lost
    bool keepsInvalidBytes = false;  // its record strings keep them
  };

  Buffer() noexcept = default;
  // A buffer that begins with `flags`.
  explicit Buffer(Flags flags) noexcept : flags_(flags) {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Inlined into every caller, with the growth kept out of line: a record is dozens of short
  // appends, most of constant size, and a call for each cost more than the copy.
  [[gnu::always_inline]] void append(const char* bytes, std::size_t n) noexcept {
    if (__builtin_expect(n > capacity_ - size_, 0) && !Reserve(n)) return;
    CopySmall(data_ + size_, bytes, n);
    size_ += n;
  }
  [[gnu::always_inline]] void push_back(char c) noexcept {
    if (__builtin_expect(size_ == capacity_, 0) && !Reserve(1)) return;
    data_[size_++] = c;
  }
  // Room for `n` more bytes at the end, for the caller to write and then keep with Commit; nullptr
  // (and failed) when that memory cannot be had.
  [[gnu::always_inline]] char* Extend(std::size_t n) noexcept {
    if (__builtin_expect(n > capacity_ - size_, 0) && !Reserve(n)) return nullptr;
    return data_ + size_;
  }
  // The `n` bytes at the end, for the caller to write and then keep with Commit, when the buffer
  // has them without growing; nullptr otherwise. Short strings (the JSON escaper's), plain keys
  // and a record's start and end are written so.
  [[gnu::always_inline]] char* Room(std::size_t n) noexcept {
    return n <= capacity_ - size_ ? data_ + size_ : nullptr;
  }
  // Keeps the first `n` bytes written after Extend(m) or Room(m), n <= m.
  void Commit(std::size_t n) noexcept { size_ += n; }
  // Shrinks, or grows with zero bytes.
  void resize(std::size_t n) noexcept;
  // Marks the buffer as failed, as when memory could not be had.
  void Fail() noexcept { flags_.failed = true; }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] const char* data() const noexcept { return data_; }
  [[nodiscard]] char* data() noexcept { return data_; }
  [[nodiscard]] bool failed() const noexcept { return flags_.failed; }
  [[nodiscard]] bool KeepsInvalidBytes() const noexcept { return flags_.keepsInvalidBytes; }
  // Neither failed nor keeping invalid bytes: one test of both for the end of a record.
  [[nodiscard]] bool ordinary() const noexcept {
    static_assert(sizeof(Flags) == sizeof(std::uint16_t));
    std::uint16_t both;
    __builtin_memcpy(&both, &flags_, sizeof both);
    return both == 0;
  }

 private:
  // Records are made of many short pieces: copy those inline with two overlapping moves of a
  // Word each (head and tail) rather than through a call to memcpy, which costs more than such a
  // piece's copy.
  template <typename Word>
  static void CopyOverlapping(char* to, const char* from, std::size_t n) noexcept {
    Word head;
    Word tail;
    __builtin_memcpy(&head, from, sizeof head);
    __builtin_memcpy(&tail, from + n - sizeof tail, sizeof tail);
    __builtin_memcpy(to, &head, sizeof head);
    __builtin_memcpy(to + n - sizeof tail, &tail, sizeof tail);
  }
  [[gnu::always_inline]] static void CopySmall(char* to, const char* from, std::size_t n) noexcept {
    if (n >= 8 && n <= 16) {
      CopyOverlapping<std::uint64_t>(to, from, n);
    } else if (n >= 4 && n < 8) {
      CopyOverlapping<std::uint32_t>(to, from, n);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      __builtin_memcpy(to, from, n);
    }
  }

  // Makes room for `extra` more bytes; false (and failed) when that memory cannot be had.
  [[gnu::cold, gnu::noinline]] bool Reserve(std::size_t extra) noexcept;

  char* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInlineCapacity;
  Flags flags_;
  std::unique_ptr<char[]> heap_;
  char inline_[kInlineCapacity];
};

namespace detail {
// `size` bytes of heap, or nothing when they cannot be had; errno is left as it was. The one
// way the logger's pieces (record buffers, the fixed fields of child loggers) get memory.
[[nodiscard]] std::unique_ptr<char[]> Allocate(std::size_t size) noexcept;
}  // namespace detail

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_BUFFER_HPP_
