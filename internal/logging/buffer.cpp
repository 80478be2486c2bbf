// SPDX-License-Identifier: MIT
#include "buffer.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace nodepart::logging {

void Buffer::resize(std::size_t n) noexcept {
  if (n <= size_) {
    size_ = n;
    return;
  }
  const std::size_t extra = n - size_;
  if (extra > capacity_ - size_ && !Reserve(extra)) return;
  std::memset(data_ + size_, 0, extra);
  size_ = n;
}

std::unique_ptr<char[]> detail::Allocate(std::size_t size) noexcept {
  const int savedErrno = errno;
  std::unique_ptr<char[]> bytes;
  try {
    bytes = std::make_unique_for_overwrite<char[]>(size);
  } catch (const std::bad_alloc&) {
  }
  errno = savedErrno;
  return bytes;
}

bool Buffer::Reserve(std::size_t extra) noexcept {
  if (failed()) return false;
  if (extra > SIZE_MAX / 2 - size_) {
    Fail();
    return false;
  }
  // Doubling keeps the cost of many small appends linear; when the doubled size cannot be had,
  // the exact size may still be there.
  const std::size_t needed = size_ + extra;
  std::size_t capacity = capacity_ * 2 > needed ? capacity_ * 2 : needed;
  std::unique_ptr<char[]> grown = detail::Allocate(capacity);
  if (!grown && capacity > needed) {
    capacity = needed;
    grown = detail::Allocate(capacity);
  }
  if (!grown) {
    Fail();  // the record is lost, reported when it is finished
    return false;
  }
  std::memcpy(grown.get(), data_, size_);
  heap_ = std::move(grown);
  data_ = heap_.get();
  capacity_ = capacity;
  return true;
}

}  // namespace nodepart::logging
