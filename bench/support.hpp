// SPDX-License-Identifier: MIT
// What the benchmarks share: the heap allocation counter, the program's scenario, the peers'
// clock and a descriptor on /dev/null. Benchmark support only; single-threaded use.
#ifndef NODEPART_BENCH_SUPPORT_HPP_
#define NODEPART_BENCH_SUPPORT_HPP_

#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <nodepart/groups/groups.hpp>
#include <nodepart/json/encoder.hpp>
#include <nodepart/partitions/manager.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nodepart::bench {

using groups::Group;
using StringManager = partitions::Manager<std::string>;

// The number of heap allocations the process has made so far (allocations.cpp replaces the
// global operator new to count them).
[[nodiscard]] std::size_t Allocations() noexcept;

// Reports the allocations made since `start` per iteration.
inline void ReportAllocations(benchmark::State& state, std::size_t start) {
  const std::size_t made = Allocations() - start;
  state.counters["allocs_per_record"] =
      benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
}

inline int DevNull() {
  static const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

// The program's scenario: its manager, its first group and that group's two JSON texts.
struct Scenario {
  StringManager pm;
  Group g1{"group1", {"nid0001", "nid0002", "hello"}};
  std::string g1NodeIDs;
  std::string g1PartitionIDs;

  Scenario() {
    static_cast<void>(pm.CreatePartition("test1", std::vector<std::string>{"nid0003"}));
    static_cast<void>(pm.CreatePartition("test2", std::nullopt));
    static_cast<void>(pm.AddNodeToPartition("test1", "nid0001"));
    static_cast<void>(pm.AddNodeToPartition("test2", "nid0002"));
    static_cast<void>(json::Append(g1NodeIDs, g1.GetNodeIDs(pm), {.escapeHtml = true}));
    static_cast<void>(json::Append(g1PartitionIDs, g1.GetPartitions(pm), {.escapeHtml = true}));
  }
};

inline const Scenario& TheScenario() {
  static const Scenario scenario;
  return scenario;
}

// The peers' time field: the local time of the current second, formatted with localtime_r and
// strftime only when the second changes, as any careful logger would.
class PeerClock {
 public:
  std::string_view Now() {
    const std::time_t now = std::time(nullptr);
    if (now != second_) {
      second_ = now;
      std::tm local{};
      localtime_r(&now, &local);
      length_ = std::strftime(text_, sizeof text_, "%Y-%m-%dT%H:%M:%S", &local);
      const long offset = local.tm_gmtoff;
      if (offset == 0) {
        text_[length_++] = 'Z';
      } else {
        const long minutes = (offset < 0 ? -offset : offset) / 60;
        length_ += static_cast<std::size_t>(std::snprintf(text_ + length_, sizeof text_ - length_,
                                                          "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                                                          minutes / 60, minutes % 60));
      }
    }
    return {text_, length_};
  }

 private:
  std::time_t second_ = -1;
  char text_[48] = {};
  std::size_t length_ = 0;
};

}  // namespace nodepart::bench

#endif  // NODEPART_BENCH_SUPPORT_HPP_
