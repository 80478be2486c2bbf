// SPDX-License-Identifier: MIT
// The log file destination: opening, errors, and reopening under rotation with real files.
#include "log_file.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "detail/logger_access.hpp"
#include "logger.hpp"
#include "record_time.hpp"
#include "temp_dir.hpp"

namespace nodepart::logging {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// Reads the whole file as bytes, with no newline translation. An empty file gives an empty string:
// inserting no characters sets failbit on `out`, which str() ignores.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Sets the umask for the length of a test.
class UmaskScope {
 public:
  // umask() sets the new mask and returns the old one, so one call both changes and saves it. The
  // mask belongs to the whole process, so files created by other threads during the scope get it
  // too.
  explicit UmaskScope(mode_t mask) : saved_(umask(mask)) {}
  // A copy would put the saved mask back a second time, perhaps after someone else had changed it.
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;
  ~UmaskScope() { umask(saved_); }

 private:
  mode_t saved_;
};

// The descriptor a logger made with `file` writes to.
int FdOf(const LogFile& file) { return detail::LoggerAccess::Fd(Logger(file)); }

// What a log file's path may name besides a regular file.
enum class Node { kFifo, kSocket, kDevice, kDirectory };

// Creates a node of the given kind at `path`, which must not exist yet. The function returns void
// because gtest's ASSERT macros return from the function they stand in; a failed one ends Make but
// not the test that called it.
void Make(Node node, const fs::path& path) {
  switch (node) {
    case Node::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
    case Node::kSocket: {
      // Zeroed because std::string::copy below adds no terminator: the zero byte after the copied
      // path comes from here.
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // Strictly less, to keep a byte for the terminator: with Linux's 108-byte sun_path the path
      // may have at most 107 characters.
      ASSERT_LT(path.string().size(), sizeof address.sun_path);
      path.string().copy(address.sun_path, sizeof address.sun_path - 1);
      const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(s, 0);
      // It is bind that creates the socket's file at the path.
      EXPECT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      close(s);  // the socket's file stays
      break;
    }
    case Node::kDevice:
      // Opening follows the link, so the log file meets the device itself, and the test needs no
      // privilege to create a device node.
      fs::create_symlink("/dev/null", path);
      break;
    case Node::kDirectory:
      fs::create_directory(path);
      break;
  }
}

// Gives the FIFO at `path` a reader unless the test ends within 2 seconds, so that an open which
// waits for one returns, and the test fails rather than hangs.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(fs::path path)
      : thread_([this, path = std::move(path)] {
          std::unique_lock lock(mutex_);
          // The predicate is checked before waiting as well, so an end signalled before this
          // thread gets here is not missed. wait_for returns false only when the time has run out
          // with `ended_` still false.
          if (!endedChanged_.wait_for(lock, std::chrono::seconds(2), [this] { return ended_; })) {
            // A non-blocking open of a FIFO for reading succeeds at once even with no writer, and
            // its arrival releases a write-only open that is waiting for a reader.
            reader_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          }
        }) {}
  FifoWatchdog(const FifoWatchdog&) = delete;
  FifoWatchdog& operator=(const FifoWatchdog&) = delete;
  // Sets the flag under the mutex, so that the thread cannot check it, find it false and then miss
  // the notification; a test that ends in time therefore does not wait out the 2 seconds.
  ~FifoWatchdog() {
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
    }
    endedChanged_.notify_all();
    thread_.join();
    // Read without the lock: the thread that sets `reader_` has been joined. It stays -1 when the
    // watchdog did not have to step in.
    if (reader_ >= 0) close(reader_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable endedChanged_;
  bool ended_ = false;
  int reader_ = -1;
  // Declared last because members are initialised in order of declaration: the thread starts at
  // once and uses the mutex, the condition variable and both values above.
  std::thread thread_;
};

TEST(LogFileTest, OpensForAppendingWithTheModeAndCloseOnExec) {
  const TempDir dir;
  // Fixes the mask so that the modes checked below do not depend on the environment: 0644 less 022
  // is still 0644, whereas a mask of 077 would leave 0600.
  const UmaskScope mask(022);
  std::optional<errors::Error> err;
  {
    std::optional<LogFile> file;
    err = LogFile::Open((dir.path() / "default.log").string(), file);
    // gtest evaluates what is streamed only when the assertion fails, so `err` is dereferenced
    // only when no file was set.
    ASSERT_TRUE(file.has_value()) << err->text();
    EXPECT_FALSE(err.has_value());
    const int fd = FdOf(*file);
    const int flags = fcntl(fd, F_GETFL);
    // The access mode is a field of several bits, not a flag, so it is masked out and compared
    // whole.
    EXPECT_EQ(flags & O_ACCMODE, O_WRONLY);
    EXPECT_NE(flags & O_APPEND, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    // Close-on-exec is a flag of the descriptor, read with F_GETFD; the flags above belong to the
    // open file and come from F_GETFL.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(file->path(), (dir.path() / "default.log").string());
  }
  struct stat status {};
  ASSERT_EQ(stat((dir.path() / "default.log").c_str(), &status), 0);
  // The mask 07777 drops the file type bits from st_mode and keeps the permission, set-id and
  // sticky bits.
  EXPECT_EQ(status.st_mode & 07777, 0644U);

  std::optional<LogFile> told;

  err = LogFile::Open((dir.path() / "told.log").string(), told, 0600);
  ASSERT_TRUE(told.has_value());
  ASSERT_EQ(stat((dir.path() / "told.log").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600U);
}

TEST(LogFileTest, AppendsToWhatTheFileHoldsAndClosesItsDescriptor) {
  const TempDir dir;
  const fs::path path = dir.path() / "app.log";
  // The temporary stream is destroyed at the end of the statement, so the line is flushed and the
  // file closed before Open.
  std::ofstream(path) << "earlier line\n";
  std::optional<errors::Error> err;
  // Kept outside the block so that the number can still be tested once both the logger and the
  // LogFile, each of which holds a handle, are gone.
  int fd = -1;
  {
    std::optional<LogFile> file;
    err = LogFile::Open(path.string(), file);
    ASSERT_TRUE(file.has_value());
    const Logger log(*file);
    fd = detail::LoggerAccess::Fd(log);
    log.Info().Msg("appended");
  }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed with the LogFile
  EXPECT_EQ(testing::MaskRecordTimes(Read(path)),
            "earlier line\n{\"level\":\"info\",\"time\":\"…\",\"message\":\"appended\"}\n");
}

// Copies and moves of a LogFile are handles to one open file, closed with the last of them.
TEST(LogFileTest, HandlesShareOneFileClosedWithTheLast) {
  const TempDir dir;
  std::optional<errors::Error> err;
  std::optional<LogFile> first;
  err = LogFile::Open((dir.path() / "a.log").string(), first);
  ASSERT_TRUE(first.has_value());
  // The temporary logger inside FdOf drops its handle before FdOf returns, so it does not count
  // among the holders below.
  const int fd = FdOf(*first);
  std::optional<LogFile> copy = *first;
  // Moving hands over the handle of `first` and leaves it empty, so the reset below closes
  // nothing: `copy` and `moved` are now the two handles on a.log.
  LogFile moved = std::move(*first);
  first.reset();
  EXPECT_EQ(FdOf(moved), fd);
  EXPECT_EQ(FdOf(*copy), fd);
  EXPECT_EQ(copy->path(), (dir.path() / "a.log").string());
  copy.reset();
  // `moved` still holds a.log after `copy` is gone, so the descriptor must be open.
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  // Opened while a.log is still open, so it gets another number; that lets the last check tell
  // a.log's descriptor from b.log's.
  std::optional<LogFile> second;
  err = LogFile::Open((dir.path() / "b.log").string(), second);
  ASSERT_TRUE(second.has_value());
  const int secondFd = FdOf(*second);
  moved = std::move(*second);  // the last handle on a.log: closes it
  EXPECT_EQ(FdOf(moved), secondFd);
  EXPECT_EQ(moved.path(), (dir.path() / "b.log").string());
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// A logger keeps the file it was made with: whatever becomes of the caller's LogFile, its records
// go to that file, and none to a file opened after, which takes the lowest descriptor number
// free (the one a closed file left, when the logger held only the number).
struct LetGoCase {
  const char* name;
  // Takes the optional itself, so that a case can empty it as well as assign to the LogFile
  // inside.
  std::function<void(std::optional<LogFile>& file, const LogFile& other)> letGo;
};

// gtest finds this by argument-dependent lookup and prints the case's name instead of the bytes of
// the struct.
void PrintTo(const LetGoCase& c, std::ostream* os) { *os << c.name; }

class LogFileLetGoTest : public ::testing::TestWithParam<LetGoCase> {};

TEST_P(LogFileLetGoTest, LoggerWritesOnlyToTheFileItWasMadeWith) {
  const TempDir dir;
  std::optional<errors::Error> err;
  std::optional<LogFile> file;
  err = LogFile::Open((dir.path() / "a.log").string(), file);
  // Opened before the logger is made, to be what the assigning cases put in place of a.log.
  std::optional<LogFile> other;
  err = LogFile::Open((dir.path() / "b.log").string(), other);
  ASSERT_TRUE(file.has_value() && other.has_value());
  int fd = -1;
  {
    const Logger log(*file);
    fd = detail::LoggerAccess::Fd(log);
    GetParam().letGo(file, *other);
    std::optional<LogFile> later;
    // Opens c.log after the caller let go and before the logger writes: had a.log's descriptor
    // been closed, its number would be free for this file and "kept" could land here.
    err = LogFile::Open((dir.path() / "c.log").string(), later);
    ASSERT_TRUE(later.has_value());
    log.Info().Msg("kept");
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(Read(dir.path() / "c.log"), "");
  }
  EXPECT_EQ(testing::MaskRecordTimes(Read(dir.path() / "a.log")),
            "{\"level\":\"info\",\"time\":\"…\",\"message\":\"kept\"}\n");
  // In the assigning cases the caller's LogFile now names b.log; its staying empty shows that the
  // logger did not follow the assignment.
  EXPECT_EQ(Read(dir.path() / "b.log"), "");
  // The logger held the last handle on a.log, and closed it.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// The last argument names the tests after their cases, so the names may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ways, LogFileLetGoTest,
    ::testing::Values(LetGoCase{"Destroyed",
                                [](std::optional<LogFile>& file, const LogFile&) { file.reset(); }},
                      LetGoCase{"MoveAssigned",
                                [](std::optional<LogFile>& file, const LogFile& other) {
                                  // `other` is const and cannot be moved from, so a copy is made
                                  // first and then moved, which exercises move assignment.
                                  LogFile moved = other;
                                  *file = std::move(moved);
                                }},
                      LetGoCase{"CopyAssigned", [](std::optional<LogFile>& file,
                                                   const LogFile& other) { *file = other; }}),
    [](const ::testing::TestParamInfo<LetGoCase>& info) { return info.param.name; });

struct OpenFailureCase {
  const char* name;
  std::string relative;  // under the test's directory
  std::string reason;
  // Compared by address. The sentinels are inline constexpr variables, so each has one address in
  // the whole program.
  const errors::Sentinel* cause;
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

class LogFileOpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(LogFileOpenFailureTest, IsAnErrorNamingThePathAndTheReason) {
  const TempDir dir;
  fs::create_directory(dir.path() / "sub");
  std::ofstream(dir.path() / "plain") << "a file\n";
  Make(Node::kFifo, dir.path() / "fifo");
  Make(Node::kSocket, dir.path() / "socket");
  Make(Node::kDevice, dir.path() / "null");
  // Declared after `dir`, so it is destroyed first and its thread is joined while `dir` still
  // exists.
  const FifoWatchdog watchdog(dir.path() / "fifo");
  // An empty `relative` does not give the directory's own path but adds a separator: "/tmp/x" / ""
  // is "/tmp/x/", hence the expected "Is a directory".
  const std::string path = (dir.path() / GetParam().relative).string();
  std::optional<errors::Error> err;
  std::optional<LogFile> file;
  err = LogFile::Open(path, file);
  EXPECT_FALSE(file.has_value());
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "cannot open log file \"" + path + "\": " + GetParam().reason);
  EXPECT_EQ(err->cause(), GetParam().cause);
}

// The first four paths are refused by open(2), so their reason is errno's description. A socket
// and a FIFO with no reader both fail with ENXIO on Linux, yet different causes are expected, so
// errno alone cannot decide between them.
INSTANTIATE_TEST_SUITE_P(
    Paths, LogFileOpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"MissingDirectory", "missing/app.log", "No such file or directory",
                        &ErrLogFileOpen},
        OpenFailureCase{"Directory", "sub", "Is a directory", &ErrLogFileOpen},
        OpenFailureCase{"Empty", "", "Is a directory", &ErrLogFileOpen},
        OpenFailureCase{"FileAsDirectory", "plain/app.log", "Not a directory", &ErrLogFileOpen},
        // Opened without waiting for a reader.
        OpenFailureCase{"FifoWithNoReader", "fifo", "a FIFO with no reader", &ErrLogFileNoReader},
        OpenFailureCase{"Socket", "socket", "not a regular file or a FIFO", &ErrLogFileKind},
        OpenFailureCase{"Device", "null", "not a regular file or a FIFO", &ErrLogFileKind}));

TEST(LogFileTest, OpensAFifoThatHasAReaderForBlockingWrites) {
  const TempDir dir;
  const fs::path path = dir.path() / "fifo";
  Make(Node::kFifo, path);
  // The reader must be there before Open, which would otherwise refuse the FIFO. Being
  // non-blocking, it needs no writer to open.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::optional<errors::Error> err;
  std::optional<LogFile> file;
  err = LogFile::Open(path.string(), file);
  ASSERT_TRUE(file.has_value()) << err->text();
  const Logger log(*file);
  EXPECT_EQ(fcntl(detail::LoggerAccess::Fd(log), F_GETFL) & O_NONBLOCK, 0);
  log.Info().Msg("through");
  char got[256];
  // The record was written before this read and is shorter than PIPE_BUF, so it is in the pipe in
  // one piece. With nothing there the non-blocking read would return -1 and fail the test, not
  // hang it.
  const ssize_t n = read(reader, got, sizeof got);
  // Closed before the assertion, whose failure would return from the test and leave the descriptor
  // open.
  close(reader);
  ASSERT_GT(n, 0);
  EXPECT_EQ(testing::MaskRecordTimes(std::string(got, static_cast<std::size_t>(n))),
            "{\"level\":\"info\",\"time\":\"…\",\"message\":\"through\"}\n");
}

// The path renamed away for rotation and something Open refuses put in its place: Reopen refuses
// it too, at once, and the old file stays in use.
struct ReopenRefusalCase {
  const char* name;
  Node node;
  std::string reason;
  const errors::Sentinel* cause;
};

void PrintTo(const ReopenRefusalCase& c, std::ostream* os) { *os << c.name; }

class LogFileReopenRefusalTest : public ::testing::TestWithParam<ReopenRefusalCase> {};

TEST_P(LogFileReopenRefusalTest, KeepsTheOldFile) {
  const TempDir dir;
  const fs::path path = dir.path() / "app.log";
  std::optional<errors::Error> err;
  std::optional<LogFile> file;
  err = LogFile::Open(path.string(), file);
  ASSERT_TRUE(file.has_value());
  const Logger log(*file);
  // Renaming does not touch open descriptors: the logger goes on writing to the same file, now
  // app.log.1, and the name is free for the node.
  fs::rename(path, dir.path() / "app.log.1");
  Make(GetParam().node, path);
  // Only a FIFO can hold up an open. The watchdog can be neither copied nor moved, so
  // make_optional builds it in place and the result is initialised directly.
  const std::optional<FifoWatchdog> watchdog =
      GetParam().node == Node::kFifo ? std::make_optional<FifoWatchdog>(path) : std::nullopt;
  const std::optional<errors::Error> failed = file->Reopen();
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->text(), "cannot open log file \"" + path.string() + "\": " + GetParam().reason);
  EXPECT_EQ(failed->cause(), GetParam().cause);
  // Written after the refusal: finding it in app.log.1 shows that the logger's descriptor was not
  // replaced or closed.
  log.Info().Msg("kept");
  EXPECT_EQ(testing::MaskRecordTimes(Read(dir.path() / "app.log.1")),
            "{\"level\":\"info\",\"time\":\"…\",\"message\":\"kept\"}\n");
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, LogFileReopenRefusalTest,
    ::testing::Values(
        ReopenRefusalCase{"FifoWithNoReader", Node::kFifo, "a FIFO with no reader",
                          &ErrLogFileNoReader},
        ReopenRefusalCase{"Socket", Node::kSocket, "not a regular file or a FIFO", &ErrLogFileKind},
        ReopenRefusalCase{"Device", Node::kDevice, "not a regular file or a FIFO", &ErrLogFileKind},
        ReopenRefusalCase{"Directory", Node::kDirectory, "Is a directory", &ErrLogFileOpen}),
    [](const ::testing::TestParamInfo<ReopenRefusalCase>& info) { return info.param.name; });

// A failed Open leaves the caller's LogFile as it was: still the file it held, still open.
TEST(LogFileTest, FailedOpenLeavesTheFileItWasGivenAlone) {
  const TempDir dir;
  std::optional<LogFile> file;
  ASSERT_FALSE(LogFile::Open((dir.path() / "a.log").string(), file).has_value());
  ASSERT_TRUE(file.has_value());
  const int fd = FdOf(*file);
  const std::optional<errors::Error> err =
      LogFile::Open((dir.path() / "missing" / "b.log").string(), file);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->cause(), &ErrLogFileOpen);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->path(), (dir.path() / "a.log").string());
  // The same path and the same descriptor show that the object was neither emptied nor given
  // another file.
  EXPECT_EQ(FdOf(*file), fd);
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
}

TEST(LogFileTest, UnwritableDirectoryIsAnError) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  const TempDir dir;
  // Leaves mode 0500: the directory can be searched but no entry added, so it is creating app.log
  // that is denied.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  std::optional<errors::Error> err;
  const std::string path = (dir.path() / "app.log").string();
  std::optional<LogFile> file;
  err = LogFile::Open(path, file);
  EXPECT_FALSE(file.has_value());
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->text(), "cannot open log file \"" + path + "\": Permission denied");
  EXPECT_EQ(err->cause(), &ErrLogFileOpen);
}

TEST(LogFileTest, ReopenAfterRenameWritesTheNewFile) {
  const TempDir dir;
  const fs::path path = dir.path() / "app.log";
  std::optional<errors::Error> err;
  std::optional<LogFile> file;
  err = LogFile::Open(path.string(), file);
  ASSERT_TRUE(file.has_value());
  const Logger log(*file);
  // This child has no descriptor of its own, so it points at its parent's destination, and one
  // Reopen must redirect both loggers.
  const Logger child = log.With().Str("k", "v").Logger();
  log.Info().Msg("one");
  fs::rename(path, dir.path() / "app.log.1");
  child.Info().Msg("two");  // still the renamed file, until Reopen
  EXPECT_FALSE(file->Reopen().has_value());
  child.Info().Msg("three");
  EXPECT_EQ(testing::MaskRecordTimes(Read(dir.path() / "app.log.1")),
            "{\"level\":\"info\",\"time\":\"…\",\"message\":\"one\"}\n"
            "{\"level\":\"info\",\"k\":\"v\",\"time\":\"…\",\"message\":\"two\"}\n");
  EXPECT_EQ(testing::MaskRecordTimes(Read(path)),
            "{\"level\":\"info\",\"k\":\"v\",\"time\":\"…\",\"message\":\"three\"}\n");
}

TEST(LogFileTest, FailedReopenIsAnErrorAndKeepsWritingTheOldFile) {
  const TempDir dir;
  // The log gets a directory of its own so that renaming the directory breaks the path: O_CREAT
  // creates a missing file but not a missing directory.
  fs::create_directory(dir.path() / "logs");
  const fs::path path = dir.path() / "logs" / "app.log";
  std::optional<errors::Error> err;
  std::optional<LogFile> file;
  err = LogFile::Open(path.string(), file);
  ASSERT_TRUE(file.has_value());
  const Logger log(*file);
  fs::rename(dir.path() / "logs", dir.path() / "gone");
  // Sets errno to a marker value and keeps a copy. The failing open inside Reopen sets errno to
  // ENOENT, so finding 1234 afterwards shows that it was put back.
  const int savedErrno = errno = 1234;
  const std::optional<errors::Error> failed = file->Reopen();
  // Checked straight after the call, before anything else can change errno.
  EXPECT_EQ(errno, savedErrno);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->text(),
            "cannot open log file \"" + path.string() + "\": No such file or directory");
  log.Info().Msg("kept");
  // The old file is reached through the directory's new name; the logger's descriptor did not
  // depend on the path.
  EXPECT_EQ(testing::MaskRecordTimes(Read(dir.path() / "gone" / "app.log")),
            "{\"level\":\"info\",\"time\":\"…\",\"message\":\"kept\"}\n");
}

// Eight threads log through a file while it is renamed and reopened 100 times. Every record is
// whole in exactly one file, none is lost, and a record written after Reopen returns is in the
// new file.
TEST(LogFileTest, RotationUnderEightWritingThreadsLosesAndTearsNothing) {
  const TempDir dir;
  const fs::path path = dir.path() / "app.log";
  std::optional<errors::Error> err;
  std::optional<LogFile> file;
  err = LogFile::Open(path.string(), file);
  ASSERT_TRUE(file.has_value());
  const Logger root(*file);
  const Logger log = root.With().Str("service", "rotation").Logger();

  constexpr int kThreads = 8;
  constexpr int kRotations = 100;
  std::atomic<bool> done{false};
  // Each thread stores its count in its own element, once, as it ends; the elements are read only
  // after the joins, so no lock is needed.
  std::vector<int> written(kThreads, 0);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run; the rest
    // outlives the joins and is captured by reference.
    threads.emplace_back([&, t] {
      const Logger mine = log.With().Value("thread", t).Logger();
      // Numbers this thread's records from 0 without gaps, so that a missing one can be named
      // later. The loop writes at least 3 * 100 = 300 of them, however early the rotations end.
      int i = 0;
      // At least a few records per rotation; then on until the rotations are over.
      while (!done.load(std::memory_order_relaxed) || i < 3 * kRotations) {
        // The pad's length runs from 0 to 299 and starts again, so record 305 has 5 characters.
        // Varying the length by a known rule lets the reader rebuild the exact text from `i`.
        mine.Info()
            .Value("i", i)
            .Str("pad", std::string(static_cast<std::size_t>(i % 300), 'x'))
            .Msg("r");
        ++i;
      }
      written[static_cast<std::size_t>(t)] = i;
    });
  }
  for (int k = 1; k <= kRotations; ++k) {
    // Gives the writers time to log between two rotations, so that renames and reopens fall among
    // their writes.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Renamed before the reopen, which then finds the name free and creates a new file. Records
    // written between the two steps go to app.log.k.
    fs::rename(path, dir.path() / ("app.log." + std::to_string(k)));
    ASSERT_FALSE(file->Reopen().has_value());
    // Written after Reopen returned: must be in the file opened by this Reopen.
    log.Warn().Value("rotation", k).Msg("marker");
  }
  // Set after the last marker. The threads may load it relaxed because it guards no data; the
  // joins below make their counts visible here.
  done = true;
  for (std::thread& thread : threads) thread.join();

  // One flag for each record written, to find both duplicates and gaps.
  std::vector<std::vector<bool>> seen(kThreads);
  for (int t = 0; t < kThreads; ++t)
    seen[static_cast<std::size_t>(t)].resize(
        static_cast<std::size_t>(written[static_cast<std::size_t>(t)]));
  std::size_t records = 0;
  int markers = 0;
  // Goes through 101 files for 100 rotations: k = 0 is app.log.1, k = 99 is app.log.100 and k =
  // 100 is app.log itself.
  for (int k = 0; k <= kRotations; ++k) {
    // File k holds what was written between rotation k and k + 1; the live one is the last.
    const fs::path name =
        k == kRotations ? path : dir.path() / ("app.log." + std::to_string(k + 1));
    const std::string contents = testing::MaskRecordTimes(Read(name));
    // A file must end with a whole line. The first one gets no marker and may be empty, when no
    // thread had written before the first rotation.
    ASSERT_TRUE(contents.empty() || contents.back() == '\n') << name;
    std::istringstream lines(contents);
    for (std::string line; std::getline(lines, line);) {
      int t = -1;
      int i = -1;
      int rotation = -1;
      // Set by %n to the number of characters matched so far. sscanf does not count %n in its
      // result, so 2 means that both numbers were read. If the comma after them is missing, `used`
      // stays 0 and the comparison of the rest fails.
      int used = 0;
      if (std::sscanf(line.c_str(), R"({"level":"info","service":"rotation","thread":%d,"i":%d,%n)",
                      &t, &i, &used) == 2) {
        // The bounds are checked before `t` and `i` are used as indexes into `seen`.
        ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < written[static_cast<std::size_t>(t)])
            << line;
        // Rebuilt from the record number alone: i = 302 needs a pad of exactly two characters.
        const std::string expected = R"("pad":")" +
                                     std::string(static_cast<std::size_t>(i % 300), 'x') +
                                     R"(","time":"…","message":"r"})";
        // Compares the rest of the line exactly, so a record cut short or mixed with another's
        // bytes does not pass.
        ASSERT_EQ(line.substr(static_cast<std::size_t>(used)), expected) << "torn: " << line;
        // vector<bool> returns a proxy object, not a bool&, so auto& would not bind; assigning
        // through the proxy sets the flag in `seen`.
        auto&& mark = seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
        EXPECT_FALSE(mark) << "twice: " << line;
        mark = true;
        ++records;
      } else {
        // A line that is not a thread's record must be a marker; anything else stops the test and
        // shows the line.
        ASSERT_EQ(
            std::sscanf(line.c_str(), R"({"level":"warn","service":"rotation","rotation":%d,%n)",
                        &rotation, &used),
            1)
            << "not a record: " << line;
        EXPECT_EQ(line.substr(static_cast<std::size_t>(used)), R"("time":"…","message":"marker"})");
        // Rotation k's marker went to the file that rotation k opened.
        EXPECT_EQ(rotation, k) << name;
        ++markers;
      }
    }
  }
  // Together with the check of the file number, this shows that no rotation's marker is missing.
  EXPECT_EQ(markers, kRotations);
  std::size_t total = 0;
  for (int t = 0; t < kThreads; ++t) {
    total += static_cast<std::size_t>(written[static_cast<std::size_t>(t)]);
    for (std::size_t i = 0; i < seen[static_cast<std::size_t>(t)].size(); ++i) {
      // A flag still unset is a record that a thread counted but no file holds.
      ASSERT_TRUE(seen[static_cast<std::size_t>(t)][i]) << "lost: thread " << t << " record " << i;
    }
  }
  // With every flag set, a larger count than the threads' total would mean that some record was
  // found more than once.
  EXPECT_EQ(records, total);
}

}  // namespace
}  // namespace nodepart::logging
