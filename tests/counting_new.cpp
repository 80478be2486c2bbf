// SPDX-License-Identifier: MIT
#include "counting_new.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Both allocation paths count first and then call malloc; the throwing one also consults two
// refusal flags. Tests arm these through the nodepart::testing functions, and taking a refusal
// disarms it. Since the memory comes from malloc, every delete form passes it to free.
std::atomic<std::size_t> allocations{0};
std::atomic<bool> refuseNext{false};  // the next allocation fails
std::atomic<int> refuseSecond{0};     // when 2, the allocation after the next fails

// Counts an allocation and says whether it is to be refused.
bool CountAndRefuse() noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // Reads and clears in one step, so a single thread takes the refusal; refuseSecond does not
  // count down here.
  if (refuseNext.exchange(false)) return true;
  int second = refuseSecond.load();
  // A failed exchange reloads second. From 2, one allocation leaves 1 and passes; the next finds
  // 1, leaves 0 and is refused.
  while (second > 0 && !refuseSecond.compare_exchange_weak(second, second - 1)) {
  }
  return second == 1;
}

void* Allocate(std::size_t size) {
  if (CountAndRefuse()) throw std::bad_alloc();
  // malloc(0) may return null, which would be mistaken for failure here.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* AllocateNoThrow(std::size_t size) noexcept {
  // Leaves a pending refusal for a later throwing allocation.
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace nodepart::testing {

std::size_t Allocations() noexcept { return allocations.load(std::memory_order_relaxed); }
void RefuseNextAllocation() noexcept { refuseNext.store(true); }
void RefuseSecondAllocation() noexcept { refuseSecond.store(2); }
bool RefusalPending() noexcept { return refuseNext.load() || refuseSecond.load() != 0; }

}  // namespace nodepart::testing

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
