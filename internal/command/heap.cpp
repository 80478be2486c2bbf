// SPDX-License-Identifier: MIT
#include "heap.hpp"

#include <cstdint>
#include <cstdlib>  // before the test of __GLIBC__, which a C library header defines

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace nodepart::command {

// The index's table comes from the heap too (up to kLargest), and nothing is given back to the
// system before the exit, so the advised mapping stays the heap's.
void PrepareHeapForLargeLoads() noexcept {
#if defined(__GLIBC__) && defined(__linux__)
  constexpr int kReserve = 256 << 20;
  constexpr int kLargest = 32 << 20;  // glibc's most for M_MMAP_THRESHOLD
  constexpr int kProbe = 16 << 20;    // more than the heap has free: the heap grows by it
  constexpr int kDefaultTopPad = 128 << 10;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  (void)mallopt(M_MMAP_THRESHOLD, kLargest);
  (void)mallopt(M_TRIM_THRESHOLD, 4 * kReserve);
  (void)mallopt(M_TOP_PAD, kReserve);
  const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): a heap block of malloc's own, freed below
  void* const probe = std::malloc(kProbe);
  (void)mallopt(M_TOP_PAD, kDefaultTopPad);
  if (probe == nullptr) return;
  const auto start = reinterpret_cast<std::uintptr_t>(probe);
  const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // Advised only when the block came from the heap's new end (not from another allocator's,
  // as under a sanitizer), from its first huge page to the last the heap holds whole.
  if (after > before && start < after && after - start <= kProbe + kReserve + kHugePage) {
    const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = after & ~(kHugePage - 1);
    if (to > from) {
      (void)madvise(static_cast<char*>(probe) + (from - start), to - from, MADV_HUGEPAGE);
    }
  }
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): the block above
  std::free(probe);
#endif
}

}  // namespace nodepart::command
