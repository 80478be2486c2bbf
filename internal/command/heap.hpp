// SPDX-License-Identifier: MIT
// The process's heap made ready for a command that loads a large cluster: grown at once and
// advised for transparent huge pages (glibc on Linux; elsewhere nothing). A load is millions of
// small allocations and an index of tens of MB probed at random: in 4 KiB pages, much of such a
// run went to page faults and TLB misses (docs/performance.md).
//
// It changes malloc's process-wide settings (mallopt): memory freed is kept until the exit, and
// blocks up to 32 MiB come from the heap. So it is for a program's main(), once, before any
// thread starts, never for a library or a long-running process. It cannot fail: where the heap
// cannot grow or huge pages are off, the run goes on as without it.
#ifndef NODEPART_INTERNAL_COMMAND_HEAP_HPP_
#define NODEPART_INTERNAL_COMMAND_HEAP_HPP_

namespace nodepart::command {

void PrepareHeapForLargeLoads() noexcept;

}  // namespace nodepart::command

#endif  // NODEPART_INTERNAL_COMMAND_HEAP_HPP_
