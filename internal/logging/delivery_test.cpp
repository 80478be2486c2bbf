// SPDX-License-Identifier: MIT
// How records reach their descriptor when it is slow, full, interrupted, gone or shared.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "logger.hpp"
#include "record_time.hpp"

namespace nodepart::logging {
namespace {

using nodepart::testing::MaskRecordTimes;

// Each test writes records through a Logger into a pipe and checks what comes out of the other
// end, or what the write did to the process. The expected text is exact, so times are first masked
// to a fixed mark. Drain returns only at end of file, so a test has to close its write end before
// it drains or before it joins the thread that drains. Signal actions and masks are put back at
// the end, since the tests share one process.
struct Pipe {
  Pipe() {
    if (pipe(fds) != 0) ADD_FAILURE() << "pipe failed";
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fds[0] >= 0) close(fds[0]);
    // The -1 makes a second call do nothing, so the destructor cannot close a descriptor number
    // that has since been reused.
    fds[0] = -1;
  }
  void CloseWrite() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  // Reads until every writer has closed, pausing `pauseMs` between reads of at most `chunk`.
  std::string Drain(std::size_t chunk = 65536, int pauseMs = 0) const {
    std::string all;
    std::vector<char> buffer(chunk);
    while (true) {
      const ssize_t n = read(fds[0], buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      // Zero is end of file; an error other than EINTR also ends the loop, and what was read so
      // far is returned.
      if (n <= 0) break;
      all.append(buffer.data(), static_cast<std::size_t>(n));
      if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return all;
  }
  int fds[2] = {-1, -1};
};

bool SigpipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

TEST(DeliveryTest, ReaderGoneLosesTheRecordButNotTheProcess) {
  // SIGPIPE's default action would end this test program.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  struct sigaction saved {};
  sigaction(SIGPIPE, &dfl, &saved);
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);

  Pipe p;
  // With no read end left, a write to the pipe fails with EPIPE and raises SIGPIPE.
  p.CloseRead();
  const Logger logger(p.fds[1]);
  logger.Error().Str("k", "v").Msg("lost");
  logger.Info().Msg("lost too");

  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
  EXPECT_FALSE(SigpipePending());
  sigaction(SIGPIPE, &saved, nullptr);
}

TEST(DeliveryTest, CallersPendingSigpipeIsLeftPending) {
  sigset_t pipeSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  // The signal is blocked first, so raise leaves it pending instead of running its default action.
  raise(SIGPIPE);
  ASSERT_TRUE(SigpipePending());

  Pipe p;
  p.CloseRead();
  const Logger logger(p.fds[1]);
  logger.Info().Msg("lost");
  // SIGPIPE does not queue: one raised by the failed write merges with the one already pending, so
  // clearing it afterwards would take the caller's signal too.
  EXPECT_TRUE(SigpipePending());

  // A zero timeout only polls. The signal is consumed before the old mask returns, since
  // unblocking it while pending would deliver it.
  const timespec now{};
  EXPECT_EQ(sigtimedwait(&pipeSet, nullptr, &now), SIGPIPE);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

TEST(DeliveryTest, FullNonBlockingPipeIsWaitedOnAndLosesNothing) {
  Pipe p;
  fcntl(p.fds[1], F_SETPIPE_SZ, 4096);
  // The flag applies to the write end alone; the read end still blocks, so Drain waits for data
  // instead of ending on EAGAIN.
  fcntl(p.fds[1], F_SETFL, fcntl(p.fds[1], F_GETFL) | O_NONBLOCK);
  const std::string big(100'000, 'b');
  const std::string small(1000, 's');
  std::string got;
  std::thread reader([&] {
    // The twenty small records exceed 20,000 bytes against a 4096-byte pipe, so the logger meets a
    // full pipe while the reader still sleeps.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    got = p.Drain(1500, 1);
  });
  {
    const Logger logger(p.fds[1]);
    for (int i = 0; i < 20; ++i) logger.Info().Str("s", small).Msg(std::to_string(i));
    logger.Info().Str("b", big).Msg("big");
  }
  p.CloseWrite();
  reader.join();
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    expected += R"({"level":"info","s":")" + small + R"(","time":"…","message":")" +
                std::to_string(i) + "\"}\n";
  }
  expected += R"({"level":"info","b":")" + big + R"(","time":"…","message":"big"})" + "\n";
  EXPECT_EQ(MaskRecordTimes(got), expected);
}

// The empty body is enough: a caught signal interrupts a blocked write, while an ignored one would
// not.
extern "C" void CountSignal(int) {}

TEST(DeliveryTest, InterruptedAndShortWritesAreResumed) {
  // A handler without SA_RESTART makes a blocked write return early: with EINTR when nothing
  // was written yet, with a short count otherwise.
  struct sigaction interrupt {};
  interrupt.sa_handler = CountSignal;
  struct sigaction saved {};
  sigaction(SIGUSR1, &interrupt, &saved);

  Pipe p;
  // 1,048,576 bytes at 4096 a read take at least 256 reads a millisecond apart, so the write stays
  // blocked long enough for many signals.
  const std::string big(1 << 20, 'x');
  // Taken here because pthread_self inside the lambda would name the interrupting thread.
  const pthread_t writer = pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    while (!done.load()) {
      pthread_kill(writer, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::string got;
  std::thread reader([&] { got = p.Drain(4096, 1); });
  {
    const Logger logger(p.fds[1]);
    logger.Info().Str("x", big).Msg("m");
  }
  // The interrupter must have stopped before the old action is restored, as SIGUSR1's default
  // action would end the process.
  done.store(true);
  interrupter.join();
  p.CloseWrite();
  reader.join();
  sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_EQ(MaskRecordTimes(got), R"({"level":"info","x":")" + big +
                                      R"(","time":"…","message":"m"})"
                                      "\n");
}

TEST(DeliveryTest, RecordsFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 5000;
  Pipe p;
  std::string got;
  std::thread reader([&] { got = p.Drain(); });
  {
    const Logger logger(p.fds[1]);
    std::vector<std::thread> writers;
    writers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&logger, t] {
        // Records of different sizes, up to a few hundred bytes.
        const std::string padding(static_cast<std::size_t>(t) * 40, 'p');
        for (int i = 0; i < kRecords; ++i) {
          logger.Info()
              .Str("thread", std::to_string(t))
              .Str("padding", padding)
              .Value("seq", i)
              .Msg("many");
        }
      });
    }
    // The writers hold a reference to the logger, so they are joined before it goes out of scope.
    for (std::thread& w : writers) w.join();
  }
  p.CloseWrite();
  reader.join();

  const std::string masked = MaskRecordTimes(got);
  // Inserting a pair twice fails and counts as torn, so a duplicated record is caught as well as a
  // mixed one.
  std::set<std::pair<int, int>> seen;
  std::size_t torn = 0;
  std::size_t start = 0;
  while (start < masked.size()) {
    const std::size_t end = masked.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "last line unterminated";
    const std::string line = masked.substr(start, end - start);
    start = end + 1;
    // Parse back (thread, seq) and rebuild the line exactly.
    const std::size_t t = line.find(R"("thread":")");
    const std::size_t s = line.find(R"("seq":)");
    if (t == std::string::npos || s == std::string::npos) {
      ++torn;
      continue;
    }
    // The offsets skip the 10 characters of "thread":" and the 6 of "seq":, and atoi stops at the
    // first non-digit.
    const int thread = std::atoi(line.c_str() + t + 10);
    const int seq = std::atoi(line.c_str() + s + 6);
    // Padding length follows from the thread number, 80 bytes for thread 2, so bytes from another
    // thread's record show up as a mismatch.
    const std::string expected =
        R"({"level":"info","thread":")" + std::to_string(thread) + R"(","padding":")" +
        std::string(static_cast<std::size_t>(thread) * 40, 'p') + R"(","seq":)" +
        std::to_string(seq) + R"(,"time":"…","message":"many"})";
    if (line != expected || !seen.emplace(thread, seq).second) ++torn;
  }
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kRecords));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NODEPART_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The check is nested because a compiler without __has_feature could not parse the call in the
// same condition.
#define NODEPART_UNDER_SANITIZER 1
#endif
#endif

TEST(DeliveryTest, RecordWithoutMemoryIsLostWithOneDiagnosticLine) {
#ifdef NODEPART_UNDER_SANITIZER
  GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
#else
  Pipe p;
  // The limit is set in a child so that the test program keeps its own; _exit skips the exit
  // handlers and stream buffers inherited from the parent.
  const pid_t child = fork();
  if (child == 0) {
    p.CloseRead();
    // Allocated before the limit is set, so that building the input cannot be what fails.
    const std::string big(64 << 20, 'x');
    // Room for little more than what is mapped now: the record's 64 MiB buffer cannot be had.
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 0;
    FILE* maps = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (maps == nullptr || fscanf(maps, "%lu", &pages) != 1) _exit(2);
    fclose(maps);
    // The first field of statm is the mapped size in pages. With 50,000 pages of 4096 bytes the
    // limit is 204,800,000 + 16,777,216 bytes, and the headroom is a quarter of what the record
    // needs.
    limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (16 << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    const Logger logger(p.fds[1]);
    logger.Info().Str("big", big).Msg("too big");
    logger.Info().Msg("after");
    _exit(0);
  }
  // The parent's copy of the write end would otherwise keep Drain from ever reaching end of file.
  p.CloseWrite();
  const std::string got = p.Drain();
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 2 or 3 means the limit could not be set up, which is told apart here from a logger
  // failure.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(MaskRecordTimes(got),
            "nodepart: log record lost: no memory for the record\n"
            R"({"level":"info","time":"…","message":"after"})"
            "\n");
#endif
}

}  // namespace
}  // namespace nodepart::logging
