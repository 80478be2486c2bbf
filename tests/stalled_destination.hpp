// SPDX-License-Identifier: MIT
// A logger's destination that reads nothing, as its tests find it: the records sent past a full
// queue cost one wait of the send's limit, and the fallback holds a note and then the records
// refused. Test support.
#ifndef NODEPART_TESTS_STALLED_DESTINATION_HPP_
#define NODEPART_TESTS_STALLED_DESTINATION_HPP_

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nodepart/logging/logger.hpp>

#include "bounded_call.hpp"
#include "mem_file.hpp"

namespace nodepart::testing {

// What the stalled destination took and what went to the fallback.
struct Stall {
  std::size_t taken = 0;  // the first records, which the destination holds
  std::string fallback;   // the fallback's contents
};

// Sends `records` info records "m" with "seq" 0, 1, ... through `log`, whose destination reads
// nothing from `receiver`, and checks that the sends return within 10 s and take less than 2 s
// together, and that `fallback` holds the line `note`, then each record the destination did not
// take, in order.
inline void SendIntoAStall(const logging::Logger& log, int receiver, const MemFile& fallback,
                           int records, std::string_view note, Stall& stall) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  steady_clock::duration all{};
  const bool returned = ReturnsWithin(milliseconds(10000), receiver, [&] {
    const auto start = steady_clock::now();
    for (int i = 0; i < records; ++i) log.Info().Value("seq", i).Msg("m");
    all = steady_clock::now() - start;
  });
  ASSERT_TRUE(returned) << "a send blocked past its limit";
  EXPECT_LT(all, milliseconds(2000));  // one wait of the limit, not one a refused record
  stall.fallback = fallback.Contents();
  const std::vector<std::string> lines = Lines(stall.fallback);
  ASSERT_GE(lines.size(), 2U) << stall.fallback;
  EXPECT_EQ(lines[0], note);
  stall.taken = static_cast<std::size_t>(records) - (lines.size() - 1);
  ASSERT_GT(stall.taken, 0U);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(R"("seq":)" + std::to_string(stall.taken + i - 1) + ","),
              std::string::npos)
        << lines[i];
  }
}

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_STALLED_DESTINATION_HPP_
