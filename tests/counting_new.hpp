// SPDX-License-Identifier: MIT
// Every heap allocation of a test program counted, and on request refused, by the replaced global
// operator new and operator new[] of counting_new.cpp, which a program links in to have them.
// Test support. The counters are atomic: any thread may allocate while a test counts, but a
// refusal asked for is taken by whichever allocation comes next, on any thread.
#ifndef NODEPART_TESTS_COUNTING_NEW_HPP_
#define NODEPART_TESTS_COUNTING_NEW_HPP_

#include <cstddef>

namespace nodepart::testing {

// The allocations the process has made so far, by any form of operator new.
[[nodiscard]] std::size_t Allocations() noexcept;

// The next allocation by a throwing operator new fails with std::bad_alloc (nothrow forms are
// counted, never refused).
void RefuseNextAllocation() noexcept;
// The allocation after the next fails, the next succeeding.
void RefuseSecondAllocation() noexcept;
// True while a refusal asked for has not been taken yet.
[[nodiscard]] bool RefusalPending() noexcept;

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_COUNTING_NEW_HPP_
