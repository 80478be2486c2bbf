// SPDX-License-Identifier: MIT
// A record from a child logger allocates nothing: every heap allocation of this test program is
// counted by a replaced global operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "logger.hpp"
#include "mem_file.hpp"

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace nodepart::logging {
namespace {

TEST(ChildAllocationTest, RecordsFromAChildAllocateNothing) {
  const testing::MemFile file;
  const Logger root(file.fd(), Level::kTrace, {Zone::kUtc, Precision::kMicroseconds});
  const Logger child =
      root.With().Str("cluster", "frontier").Value("rack", 12).Str("node", "nid0001").Logger();
  const Logger grandchild = child.With().Value("slot", 3).Logger();
  const std::string job = "job-42";
  child.Info().Msg("warm");  // the first record of a descriptor learns what it is
  const std::size_t before = allocations.load();
  for (int i = 0; i < 1000; ++i) {
    child.Info().Str("job", job).Value("tasks", i).Msg("started");
    grandchild.Debug().Value("tasks", i).Msg("");
  }
  const std::size_t made = allocations.load() - before;
  EXPECT_EQ(made, 0U);
  // The counter does count: making a child with fixed fields allocates their bytes.
  const std::size_t beforeChild = allocations.load();
  const Logger another = child.With().Str("k", "v").Logger();
  EXPECT_GT(allocations.load(), beforeChild);
  EXPECT_NE(file.Contents().find(R"({"level":"info","cluster":"frontier","rack":12,)"
                                 R"("node":"nid0001","job":"job-42","tasks":999,"time":")"),
            std::string::npos);
}

}  // namespace
}  // namespace nodepart::logging
