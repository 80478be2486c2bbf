// SPDX-License-Identifier: MIT
#include "context.hpp"

#include "logger.hpp"

namespace nodepart::logging {

// Hands a Context's settings and a view of its encoded fields to the constructor of the child
// logger; a Chain's Logger ends in the same call.
logging::Logger Context::Logger() const noexcept {
  // Returned as a prvalue, so the child is built where the caller keeps it: a Logger cannot be
  // moved.
  return logging::Logger(detail::ChildOptions{*parent_,
                                              minimum_,
                                              fd_,
                                              {fields_.data(), fields_.size()},
                                              fields_.failed(),
                                              name_,
                                              limiter_,
                                              caller_});
}

logging::Logger Context::Chain::Logger() && noexcept { return target_.Logger(); }

}  // namespace nodepart::logging
