// SPDX-License-Identifier: MIT
// A call that must return within a bound, run so that a test fails rather than hangs when it does
// not. Test support.
#ifndef NODEPART_TESTS_BOUNDED_CALL_HPP_
#define NODEPART_TESTS_BOUNDED_CALL_HPP_

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace nodepart::testing {

// Runs `work` on a thread of its own and waits `limit` for it. When it has not returned by then
// (a send blocked on a receiver that does not read), reads the socket `receiver` dry until it
// does, so that the sender is let go. True when `work` returned within `limit`.
inline bool ReturnsWithin(std::chrono::milliseconds limit, int receiver,
                          const std::function<void()>& work) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    work();
    done.set_value();
  });
  const bool inTime = finished.wait_for(limit) == std::future_status::ready;
  while (finished.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    char sink[65536];
    pollfd ready{receiver, POLLIN, 0};
    if (poll(&ready, 1, 10) == 1) static_cast<void>(recv(receiver, sink, sizeof sink, 0));
  }
  worker.join();
  return inTime;
}

}  // namespace nodepart::testing

#endif  // NODEPART_TESTS_BOUNDED_CALL_HPP_
