// SPDX-License-Identifier: MIT
#include "fixed_fields.hpp"

#include <cstring>
#include <memory>

#include "../../json/escape.hpp"
#include "../buffer.hpp"

namespace nodepart::logging::detail {

FixedFields::FixedFields(std::string_view inherited, std::string_view own, bool failed,
                         bool keepsInvalidBytes) noexcept
    : flags_{.failed = failed, .keepsInvalidBytes = keepsInvalidBytes} {
  const std::size_t size = inherited.size() + own.size();
  if (failed || size == 0) return;
  std::unique_ptr<char[]> copy = Allocate(size);
  if (!copy) {
    flags_.failed = true;
    return;
  }
  if (!inherited.empty()) std::memcpy(copy.get(), inherited.data(), inherited.size());
  if (!own.empty()) std::memcpy(copy.get() + inherited.size(), own.data(), own.size());
  // The own fields were made keeping their bytes, and a parent's may have been (a journal's).
  if (!keepsInvalidBytes) json::ReplaceByteEscapes(copy.get(), size);
  data_ = copy.release();
  size_ = size;
}

// Takes back what release() gave up; null frees nothing.
FixedFields::~FixedFields() { const std::unique_ptr<char[]> owned(data_); }

}  // namespace nodepart::logging::detail
