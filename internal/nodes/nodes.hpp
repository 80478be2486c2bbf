// SPDX-License-Identifier: MIT
// The node error: the cause named when a member is placed that some partition already holds.
//
// ErrExists is never returned itself. A member conflict is reported as a fresh error whose text
// is this value's text, ": " and the member's text (for example "node exists: nid0001"); that
// fresh error is not identical to ErrExists, so only its text shows the cause.
#ifndef NODEPART_INTERNAL_NODES_NODES_HPP_
#define NODEPART_INTERNAL_NODES_NODES_HPP_

#include "../errors/error.hpp"

namespace nodepart::nodes {

inline constexpr errors::Sentinel ErrExists{"node exists"};

}  // namespace nodepart::nodes

#endif  // NODEPART_INTERNAL_NODES_NODES_HPP_
