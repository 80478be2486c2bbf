// SPDX-License-Identifier: MIT
// How records reach their descriptor when it is slow, full, interrupted, gone or shared.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../logger.hpp"
#include "read_pipe.hpp"
#include "record_time.hpp"
#include "reset_connection.hpp"
#include "temp_file.hpp"

namespace nodepart::logging {
namespace {

using nodepart::testing::MaskRecordTimes;
using nodepart::testing::Pipe;
using nodepart::testing::ResetConnection;
using nodepart::testing::TempFile;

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
  raise(SIGPIPE);
  ASSERT_TRUE(SigpipePending());

  Pipe p;
  p.CloseRead();
  const Logger logger(p.fds[1]);
  logger.Info().Msg("lost");
  EXPECT_TRUE(SigpipePending());

  const timespec now{};
  EXPECT_EQ(sigtimedwait(&pipeSet, nullptr, &now), SIGPIPE);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

TEST(DeliveryTest, FullNonBlockingPipeIsWaitedOnAndLosesNothing) {
  Pipe p;
  fcntl(p.fds[1], F_SETPIPE_SZ, 4096);
  fcntl(p.fds[1], F_SETFL, fcntl(p.fds[1], F_GETFL) | O_NONBLOCK);
  const std::string big(100'000, 'b');
  const std::string small(1000, 's');
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    got = p.Drain({1500, 1});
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

extern "C" void CountSignal(int) {}

TEST(DeliveryTest, InterruptedAndShortWritesAreResumed) {
  // A handler without SA_RESTART makes a blocked write return early: with EINTR when nothing
  // was written yet, with a short count otherwise.
  struct sigaction interrupt {};
  interrupt.sa_handler = CountSignal;
  struct sigaction saved {};
  sigaction(SIGUSR1, &interrupt, &saved);

  Pipe p;
  const std::string big(1 << 20, 'x');
  const pthread_t writer = pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    while (!done.load()) {
      pthread_kill(writer, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::string got;
  std::thread reader([&] { got = p.Drain({4096, 1}); });
  {
    const Logger logger(p.fds[1]);
    logger.Info().Str("x", big).Msg("m");
  }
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
    for (std::thread& w : writers) w.join();
  }
  p.CloseWrite();
  reader.join();

  const std::string masked = MaskRecordTimes(got);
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
    const int thread = std::atoi(line.c_str() + t + 10);
    const int seq = std::atoi(line.c_str() + s + 6);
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
#define NODEPART_UNDER_SANITIZER 1
#endif
#endif

TEST(DeliveryTest, RecordWithoutMemoryIsLostWithOneDiagnosticLine) {
#ifdef NODEPART_UNDER_SANITIZER
  GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
#else
  Pipe p;
  const pid_t child = fork();
  if (child == 0) {
    p.CloseRead();
    const std::string big(64 << 20, 'x');
    // Room for little more than what is mapped now: the record's 64 MiB buffer cannot be had.
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 0;
    FILE* maps = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (maps == nullptr || fscanf(maps, "%lu", &pages) != 1) _exit(2);
    fclose(maps);
    limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (16 << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    const Logger logger(p.fds[1]);
    logger.Info().Str("big", big).Msg("too big");
    logger.Info().Msg("after");
    _exit(0);
  }
  p.CloseWrite();
  const std::string got = p.Drain();
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(MaskRecordTimes(got),
            "nodepart: log record lost: no memory for the record\n"
            R"({"level":"info","time":"…","message":"after"})"
            "\n");
#endif
}

// Runs `body` in a child process, which exits with what `body` returns; the child's status as
// from waitpid.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

std::string Describe(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

volatile sig_atomic_t handlerRan = 0;
extern "C" void NoteSignal(int) { handlerRan = 1; }

bool Pending(int signal) {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  return sigismember(&pending, signal) == 1;
}

// How the host has arranged a signal before it logs; kBothBlocked blocks SIGPIPE and SIGXFSZ
// both, as a host that takes its signals with sigwait or a signalfd does.
enum class Host { kDefault, kBlocked, kBothBlocked, kHandled };

struct SignalCase {
  const char* name;
  int signal;
  Host host;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// In a child: arranges `c.signal` as the host would, writes records to the descriptor `open`
// gives, and checks that the signal is neither delivered nor left pending and that the mask is
// as it was. Exits 0 when all holds.
int LogUnder(const SignalCase& c, const std::function<int()>& open,
             const std::function<void(const Logger&)>& write) {
  struct sigaction action {};
  action.sa_handler = c.host == Host::kHandled ? NoteSignal : SIG_DFL;
  sigaction(c.signal, &action, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, c.signal);
  if (c.host == Host::kBothBlocked) {
    sigaddset(&one, SIGPIPE);
    sigaddset(&one, SIGXFSZ);
  }
  const bool blocked = c.host == Host::kBlocked || c.host == Host::kBothBlocked;
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &one, nullptr);
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  const int fd = open();
  if (fd < 0) return 90;
  {
    const Logger logger(fd);
    write(logger);
  }
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  if (sigismember(&after, c.signal) != sigismember(&before, c.signal)) return 91;
  if (Pending(c.signal)) return 92;
  if (handlerRan != 0) return 93;
  return 0;
}

class ResetConnectionTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ResetConnectionTest, LosesTheRecordsButNeitherTheProcessNorTheHostsSignal) {
  // The record's write fails with ECONNRESET; the diagnostic's, and every later one, with EPIPE,
  // which raises SIGPIPE.
  const int status = InChild([&] {
    return LogUnder(GetParam(), ResetConnection, [](const Logger& logger) {
      logger.Error().Str("k", "v").Msg("lost");
      logger.Info().Msg("lost too");
    });
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ResetConnectionTest,
                         ::testing::Values(SignalCase{"Default", SIGPIPE, Host::kDefault},
                                           SignalCase{"Blocked", SIGPIPE, Host::kBlocked},
                                           SignalCase{"BothBlocked", SIGPIPE, Host::kBothBlocked},
                                           SignalCase{"Handled", SIGPIPE, Host::kHandled}),
                         [](const auto& info) { return std::string(info.param.name); });

// The size `masked` had before its times were masked: each stands for a time of now's length.
std::size_t UnmaskedSize(const std::string& masked) {
  char time[detail::kMaxTimeLength];
  const std::size_t timeLength = detail::FormatLocalTime(std::time(nullptr), time);
  std::size_t size = masked.size();
  for (std::size_t at = masked.find("…"); at != std::string::npos; at = masked.find("…", at + 1)) {
    size = size - std::string_view("…").size() + timeLength;
  }
  return size;
}

// The line of a record with a field "pad" of `pad` bytes and message `message`, time masked.
std::string PaddedRecord(std::size_t pad, const std::string& message) {
  return R"({"level":"info","pad":")" + std::string(pad, 'p') + R"(","time":"…","message":")" +
         message + "\"}\n";
}

void WritePadded(const Logger& logger, std::size_t pad, const std::string& message) {
  logger.Info().Str("pad", std::string(pad, 'p')).Msg(message);
}

struct SizeLimitCase {
  const char* name;
  rlim_t limit;
  Host host;
  std::string expected;  // the file, times masked
};

void PrintTo(const SizeLimitCase& c, std::ostream* os) { *os << c.name; }

class FileSizeLimitTest : public ::testing::TestWithParam<SizeLimitCase> {};

TEST_P(FileSizeLimitTest, LosesTheRecordsButNotTheProcessAndLeavesNoGluedLine) {
  // Two records of 221 bytes; then the limit is lifted and a third is written. Past the limit a
  // write raises SIGXFSZ and fails with EFBIG; a write that crosses it is cut short.
  const SizeLimitCase& c = GetParam();
  const TempFile file;
  const int status = InChild([&] {
    const auto open = [&] {
      const int fd = ::open(file.path.c_str(), O_WRONLY | O_APPEND);
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = c.limit;
      return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? fd : -1;
    };
    return LogUnder({c.name, SIGXFSZ, c.host}, open, [](const Logger& logger) {
      WritePadded(logger, 150, "one");
      WritePadded(logger, 150, "two");
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_FSIZE, &limit);
      WritePadded(logger, 150, "three");
    });
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);
  EXPECT_EQ(MaskRecordTimes(file.Read()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FileSizeLimitTest,
    ::testing::Values(
        SizeLimitCase{"ZeroBytes", 0, Host::kDefault, PaddedRecord(150, "three")},
        SizeLimitCase{"ZeroBytesHandled", 0, Host::kHandled, PaddedRecord(150, "three")},
        // The second record is cut at 300 bytes, inside its field, and stays a line of its own.
        SizeLimitCase{
            "MidRecord", 300, Host::kDefault,
            PaddedRecord(150, "one") +
                PaddedRecord(150, "two").substr(0, 300 - UnmaskedSize(PaddedRecord(150, "one"))) +
                "\n" + PaddedRecord(150, "three")},
        SizeLimitCase{
            "MidRecordBlocked", 300, Host::kBlocked,
            PaddedRecord(150, "one") +
                PaddedRecord(150, "two").substr(0, 300 - UnmaskedSize(PaddedRecord(150, "one"))) +
                "\n" + PaddedRecord(150, "three")},
        SizeLimitCase{
            "MidRecordBothBlocked", 300, Host::kBothBlocked,
            PaddedRecord(150, "one") +
                PaddedRecord(150, "two").substr(0, 300 - UnmaskedSize(PaddedRecord(150, "one"))) +
                "\n" + PaddedRecord(150, "three")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeliveryTest, HostsPendingSignalsStayPendingWhenItBlocksBoth) {
  // The host keeps SIGPIPE and SIGXFSZ blocked, and both are pending, of its own; the logger's
  // writes past the file-size limit raise SIGXFSZ again. Both stay pending, once each, and the
  // mask is left as it was.
  const TempFile file;
  const int status = InChild([&] {
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGPIPE);
    sigaddset(&both, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &both, nullptr);
    raise(SIGPIPE);
    raise(SIGXFSZ);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    const int fd = ::open(file.path.c_str(), O_WRONLY | O_APPEND);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 0;
    if (fd < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) return 90;
    {
      const Logger logger(fd);
      logger.Info().Msg("lost");
      logger.Info().Msg("lost too");
    }
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (const int signal : {SIGPIPE, SIGXFSZ}) {
      if (sigismember(&after, signal) != sigismember(&before, signal)) return 91;
    }
    const timespec now{};
    int taken = 0;
    while (sigtimedwait(&both, nullptr, &now) > 0) ++taken;
    return taken == 2 ? 0 : 92;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);
  EXPECT_EQ(file.Read(), "");
}

// Who lowers the file-size limit while a thread writes records.
enum class Lowerer { kThread, kProcess };

struct LoweringCase {
  const char* name;
  Lowerer by;
};

void PrintTo(const LoweringCase& c, std::ostream* os) { *os << c.name; }

class LimitLoweredWhileWritingTest : public ::testing::TestWithParam<LoweringCase> {};

// Lowers the file-size limit of `pid` (0: this process) to `bytes`, keeping its hard limit.
bool LowerFileSizeLimit(pid_t pid, rlim_t bytes) {
  rlimit limit{};
  if (prlimit(pid, RLIMIT_FSIZE, nullptr, &limit) != 0) return false;
  limit.rlim_cur = bytes;
  return prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

// Waits up to 10 s until the file at `path` holds `bytes`; its size then, or -1.
off_t WaitForSize(const std::string& path, off_t bytes) {
  for (int i = 0; i < 10'000; ++i) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && status.st_size >= bytes) return status.st_size;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

TEST_P(LimitLoweredWhileWritingTest, NeverKillsAndLeavesWholeRecordsThenOneFragment) {
  // One thread writes records to a file while the limit is lowered to a little past the file's
  // size, at a moment the writer does not choose: by another thread of its process (setrlimit)
  // or by another process (prlimit). SIGXFSZ's default action would end the writing process.
  // Once it sees the lower limit, the writer writes 50 records more (all lost), lifts the limit
  // and writes a last one.
  const LoweringCase& c = GetParam();
  rlimit start{};
  getrlimit(RLIMIT_FSIZE, &start);
  if (start.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "the file size is limited already";
  const TempFile file;
  constexpr off_t kLowerAt = 64 << 10;
  const auto record = [](int seq) {
    return R"({"level":"info","pad":")" + std::string(100, 'p') + R"(","seq":)" +
           std::to_string(seq) + R"(,"time":"…","message":"record"})";
  };
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_DFL);
    sigset_t size;
    sigemptyset(&size);
    sigaddset(&size, SIGXFSZ);
    pthread_sigmask(SIG_UNBLOCK, &size, nullptr);
    std::thread lowerer;
    if (c.by == Lowerer::kThread) {
      lowerer = std::thread([&] {
        const off_t at = WaitForSize(file.path, kLowerAt);
        if (at < 0 || !LowerFileSizeLimit(0, static_cast<rlim_t>(at) + 77)) _exit(90);
      });
    }
    const int fd = ::open(file.path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) _exit(91);
    {
      const Logger logger(fd);
      int afterLowered = 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (int seq = 0; afterLowered < 50; ++seq) {
        // Past 2000 records (about 340 KiB) the limit is late: wait for it, slowly, 10 s at most.
        if (seq > 2000) {
          if (std::chrono::steady_clock::now() > deadline) _exit(92);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        logger.Info().Str("pad", std::string(100, 'p')).Value("seq", seq).Msg("record");
        rlimit now{};
        getrlimit(RLIMIT_FSIZE, &now);
        if (now.rlim_cur != RLIM_INFINITY) ++afterLowered;
      }
      if (lowerer.joinable()) lowerer.join();
      if (setrlimit(RLIMIT_FSIZE, &start) != 0) _exit(93);
      logger.Info().Msg("after");
    }
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    if (sigismember(&mask, SIGXFSZ) == 1 || Pending(SIGXFSZ)) _exit(94);
    _exit(0);
  }
  if (c.by == Lowerer::kProcess) {
    const off_t at = WaitForSize(file.path, kLowerAt);
    EXPECT_GE(at, 0) << "the file never grew";
    if (at >= 0) {
      EXPECT_TRUE(LowerFileSizeLimit(child, static_cast<rlim_t>(at) + 77));
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);

  // Whole records 0, 1, 2... in order; then, when the limit fell inside one, its first bytes
  // on a line of their own; then the last record.
  const std::string got = MaskRecordTimes(file.Read());
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < got.size();) {
    const std::size_t end = got.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "last line unterminated";
    lines.push_back(got.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), R"({"level":"info","time":"…","message":"after"})");
  lines.pop_back();
  std::size_t whole = 0;
  while (whole < lines.size() && lines[whole] == record(static_cast<int>(whole))) ++whole;
  // 64 KiB of records of about 170 bytes were written before the limit fell.
  EXPECT_GT(whole, 300u);
  ASSERT_LE(lines.size(), whole + 1) << "line " << whole << ": " << lines[whole];
  if (lines.size() == whole + 1) {
    const std::string& fragment = lines.back();
    const std::string next = record(static_cast<int>(whole));
    // Up to its time, which is not masked when the cut fell inside it, the fragment is how
    // the next record begins.
    const std::size_t same = std::min(fragment.size(), next.find(R"("time":")"));
    EXPECT_FALSE(fragment.empty());
    EXPECT_EQ(fragment.substr(0, same), next.substr(0, same));
  }
}

INSTANTIATE_TEST_SUITE_P(Lowerers, LimitLoweredWhileWritingTest,
                         ::testing::Values(LoweringCase{"ByAnotherThread", Lowerer::kThread},
                                           LoweringCase{"ByAnotherProcess", Lowerer::kProcess}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeliveryTest, FragmentLeftByAFullDiskStaysALineOfItsOwn) {
  // A 16 KiB tmpfs, mounted in a mount namespace of the child's own, with 12 KiB taken: the
  // log file gets one page. The second record fills it and is cut short; ENOSPC. Space returns.
  Pipe p;
  const int status = InChild([&] {
    p.CloseRead();
    char dir[] = "/tmp/nodepart-full-XXXXXX";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mkdtemp(dir) == nullptr || mount("tmpfs", dir, "tmpfs", 0, "size=16k") != 0) {
      return 77;
    }
    const std::string filler = std::string(dir) + "/filler";
    const std::string log = std::string(dir) + "/log";
    const int fill = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string taken(12288, 'f');
    if (write(fill, taken.data(), taken.size()) != 12288) return 90;
    close(fill);
    const int fd = open(log.c_str(), O_RDWR | O_CREAT | O_APPEND, 0600);
    const Logger logger(fd);
    WritePadded(logger, 2500, "one");
    WritePadded(logger, 2500, "two");
    unlink(filler.c_str());
    WritePadded(logger, 2500, "three");
    std::string all(65536, '\0');
    const ssize_t n = pread(fd, all.data(), all.size(), 0);
    if (n < 0 || write(p.fds[1], all.data(), static_cast<std::size_t>(n)) != n) return 91;
    close(fd);
    umount(dir);
    rmdir(dir);
    return 0;
  });
  p.CloseWrite();
  const std::string got = p.Drain();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs CAP_SYS_ADMIN)";
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);
  const std::string one = PaddedRecord(2500, "one");
  // The first record and the fragment fill the page exactly.
  EXPECT_EQ(MaskRecordTimes(got),
            one + PaddedRecord(2500, "two").substr(0, 4096 - UnmaskedSize(one)) + "\n" +
                PaddedRecord(2500, "three"));
}

struct TailCase {
  const char* name;
  std::string before;  // the file's contents when the logger starts
  int flags;
  bool toEnd;  // whether the descriptor is moved to the end before the logger writes
  std::string expected;
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

class FileTailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(FileTailTest, FirstRecordStartsALineOfItsOwn) {
  const TailCase& c = GetParam();
  const TempFile file;
  file.Replace(c.before);
  const int fd = open(file.path.c_str(), c.flags);
  ASSERT_GE(fd, 0);
  if (c.toEnd) lseek(fd, 0, SEEK_END);
  {
    const Logger logger(fd);
    logger.Info().Msg("next run");
    logger.Info().Msg("again");
  }
  close(fd);
  EXPECT_EQ(MaskRecordTimes(file.Read()), c.expected);
}

const std::string kNext = R"({"level":"info","time":"…","message":"next run"})"
                          "\n"
                          R"({"level":"info","time":"…","message":"again"})"
                          "\n";
const std::string kTorn = R"({"level":"info","message":"to)";

INSTANTIATE_TEST_SUITE_P(
    Files, FileTailTest,
    ::testing::Values(
        TailCase{"AppendingWriteOnly", kTorn, O_WRONLY | O_APPEND, false, kTorn + "\n" + kNext},
        TailCase{"AppendingReadWrite", kTorn, O_RDWR | O_APPEND, false, kTorn + "\n" + kNext},
        TailCase{"AtTheEndWithoutAppend", kTorn, O_WRONLY, true, kTorn + "\n" + kNext},
        TailCase{"EndsInALineFeed", "done\n", O_WRONLY | O_APPEND, false, "done\n" + kNext},
        TailCase{"Empty", "", O_WRONLY | O_APPEND, false, kNext},
        // Written from the start, over what was there: nothing stands before the first record.
        TailCase{"OverwrittenFromTheStart", std::string(200, 'o'), O_WRONLY, false,
                 kNext + std::string(200 - UnmaskedSize(kNext), 'o')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeliveryTest, LoggerCallsLeaveErrnoAlone) {
  // Each way a write fails sets errno inside the logger; none of it may show outside.
  Pipe noReader;
  noReader.CloseRead();
  const int full = open("/dev/full", O_WRONLY);
  const int readOnly = open("/dev/null", O_RDONLY);
  for (const int fd : {full, readOnly, noReader.fds[1], 1'000'000}) {
    const Logger logger(fd);
    errno = EDOM;
    logger.Info().Str("k", "v").Msg("lost");
    EXPECT_EQ(errno, EDOM) << "descriptor " << fd;
  }
  close(full);
  close(readOnly);
}

TEST(DeliveryTest, LargeRecordIsKeptWhenOnlyItsExactSizeCanBeHad) {
#ifdef NODEPART_UNDER_SANITIZER
  GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
#else
  // 65 fields of 1 MiB: the buffer doubles up to 64 MiB, and would double again to 128 MiB
  // (64 + 128 MiB mapped at once); 64 + 65 MiB are there.
  const TempFile file;
  const int status = InChild([&] {
    const std::string field(1 << 20, 'x');
    mallopt(M_MMAP_THRESHOLD, 1 << 18);  // large blocks go back to the system when freed
    FILE* statm = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm == nullptr || fscanf(statm, "%lu", &pages) != 1) return 90;
    fclose(statm);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (160UL << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 91;
    const int fd = open(file.path.c_str(), O_WRONLY | O_APPEND);
    const Logger logger(fd);
    Record record = logger.Info();
    for (int i = 0; i < 65; ++i) record.Str("f", field);
    errno = EDOM;
    record.Msg("big");
    return errno == EDOM ? 0 : 92;
  });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);
  const std::string got = file.Read();
  std::string fields;
  for (int i = 0; i < 65; ++i) fields += R"(,"f":")" + std::string(1 << 20, 'x') + "\"";
  EXPECT_TRUE(MaskRecordTimes(got) ==
              R"({"level":"info")" + fields + R"(,"time":"…","message":"big"})" + "\n")
      << "got " << got.size() << " bytes, starting " << got.substr(0, 80);
#endif
}

}  // namespace
}  // namespace nodepart::logging
