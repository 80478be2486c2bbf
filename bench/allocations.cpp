// SPDX-License-Identifier: MIT
// Every heap allocation of the process is counted (tests/counting_new.cpp, linked into the
// benchmark programs), so each benchmark can report its own.
#include "../tests/counting_new.hpp"
#include "support.hpp"

std::size_t nodepart::bench::Allocations() noexcept { return nodepart::testing::Allocations(); }
