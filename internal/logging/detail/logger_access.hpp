// SPDX-License-Identifier: MIT
// What the tests look at inside a logger: its descriptor, minimum level, time options and
// destination. For tests only; no part of the logger's API.
//
// Each function reads a logger that lives; any thread may call them.
#ifndef NODEPART_INTERNAL_LOGGING_DETAIL_LOGGER_ACCESS_HPP_
#define NODEPART_INTERNAL_LOGGING_DETAIL_LOGGER_ACCESS_HPP_

#include "../logger.hpp"

namespace nodepart::logging::detail {

struct LoggerAccess {
  // Where the logger's records go (for a child that shares it, the top logger's); nullptr when
  // the logger's own could not be had.
  [[nodiscard]] static const Destination* DestinationOf(const Logger& logger) noexcept {
    return logger.destination_;
  }
  // The descriptor records are written to.
  [[nodiscard]] static int Fd(const Logger& logger) noexcept { return logger.destination_->fd(); }
  [[nodiscard]] static Level Minimum(const Logger& logger) noexcept {
    return logger.minimum_->load(std::memory_order_relaxed);
  }
  [[nodiscard]] static TimeFormat Time(const Logger& logger) noexcept {
    return logger.destination_->time();
  }
};

}  // namespace nodepart::logging::detail

#endif  // NODEPART_INTERNAL_LOGGING_DETAIL_LOGGER_ACCESS_HPP_
