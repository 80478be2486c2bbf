// SPDX-License-Identifier: MIT
#include "context.hpp"

namespace nodepart::logging {

Context Logger::With() const noexcept { return Context(*this); }

Context::Context(const logging::Logger& parent) noexcept
    : parent_(&parent), minimum_(parent.minimum_), fields_(&parent) {
  const std::string_view inherited = parent.fields_.bytes();
  fields_.buffer_.append(inherited.data(), inherited.size());
  if (parent.fields_.lost()) fields_.buffer_.Fail();
}

logging::Logger Context::Logger() const noexcept {
  const Buffer& bytes = fields_.buffer_;
  return logging::Logger(*parent_, minimum_, fd_, {bytes.data(), bytes.size()}, bytes.failed());
}

// A child that shares its parent's destination writes through the top logger of its line
// (root_), so its own writer and cache stay unused; one with a descriptor of its own writes
// there with writev itself, whatever the parent writes with.
Logger::Logger(const Logger& parent, Level minimum, int fd, std::string_view fields,
               bool fieldsFailed) noexcept
    : minimum_(minimum),
      out_(fd < 0 ? parent.root_->out_.fd() : fd, nullptr),
      time_(parent.root_->time_.zone()),
      precision_(parent.root_->precision_),
      root_(fd < 0 ? parent.root_ : this),
      fields_(fields, fieldsFailed) {}

}  // namespace nodepart::logging
