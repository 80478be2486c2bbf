// SPDX-License-Identifier: MIT
#include "fixed_fields.hpp"

#include <cstring>
#include <memory>

#include "../buffer.hpp"

namespace nodepart::logging::detail {

FixedFields::FixedFields(std::string_view bytes, bool failed) noexcept : lost_(failed) {
  if (failed || bytes.empty()) return;
  std::unique_ptr<char[]> copy = Allocate(bytes.size());
  if (!copy) {
    lost_ = true;
    return;
  }
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  data_ = copy.release();
  size_ = bytes.size();
}

FixedFields::~FixedFields() { const std::unique_ptr<char[]> owned(data_); }

}  // namespace nodepart::logging::detail
