// SPDX-License-Identifier: MIT
#include "files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

#include "temp_dir.hpp"

namespace nodepart::text {
namespace {

// A pipe whose write end `text` is written to, then closed, by a thread of its own.
class FedPipe {
 public:
  explicit FedPipe(std::string text) {
    std::array<int, 2> fds{};
    EXPECT_EQ(pipe2(fds.data(), O_CLOEXEC), 0);
    read_ = fds[0];
    writer_ = std::thread([fd = fds[1], text = std::move(text)] {
      // A reader that stops at its bound closes the pipe: EPIPE here, not the signal.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n <= 0) break;  // the reader went away after its bound
        at += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }
  FedPipe(const FedPipe&) = delete;
  FedPipe& operator=(const FedPipe&) = delete;
  ~FedPipe() {
    close(read_);
    writer_.join();
  }
  [[nodiscard]] int fd() const { return read_; }

 private:
  int read_ = -1;
  std::thread writer_;
};

// A stream is read to its end within the bound, refused one byte past it, and never read past
// the bound and a byte (the rest stays in the pipe).
TEST(ReadAllTest, BoundsAStream) {
  const std::string text(200'000, 'x');
  {
    FedPipe pipe(text);
    std::string out = "kept ";
    EXPECT_EQ(ReadAll(pipe.fd(), out, text.size()), std::nullopt);
    EXPECT_EQ(out, "kept " + text);
  }
  {
    FedPipe pipe(text + "y");
    std::string out;
    const std::optional<errors::Error> err = ReadAll(pipe.fd(), out, text.size());
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->cause(), &ErrTooLarge);
    EXPECT_EQ(err->text(), "more than 200000 bytes");
    EXPECT_EQ(out.size(), text.size() + 1);
  }
  {
    FedPipe pipe(std::string(3 << 20, 'z'));
    std::string out;
    const std::optional<errors::Error> err = ReadAll(pipe.fd(), out, std::size_t{1} << 20);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->text(), "more than 1 MiB");
    EXPECT_EQ(out.size(), (std::size_t{1} << 20) + 1);
    EXPECT_LE(out.capacity(), std::size_t{2} << 20);
  }
}

// The size a file shows is checked before any read, the bytes read are counted as well: a
// file of /proc shows 0 bytes and holds more.
TEST(ReadFileTest, BoundsWhatIsReadNotOnlyWhatTheFileShows) {
  const testing::TempDir dir;
  const std::string file = dir.Write("eleven", "hello world");
  std::string out = "before";
  EXPECT_EQ(ReadFile(file, out, 11), std::nullopt);
  EXPECT_EQ(out, "hello world");
  out = "before";
  std::optional<errors::Error> err = ReadFile(file, out, 10);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->cause(), &ErrTooLarge);
  EXPECT_EQ(err->text(), file + ": larger than 10 bytes, the most read from one file");
  EXPECT_EQ(out, "before");
  std::string status;
  ASSERT_EQ(ReadFile("/proc/self/status", status), std::nullopt);
  EXPECT_NE(status.find("Name:"), std::string::npos);
  err = ReadFile("/proc/self/status", out, 5);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->cause(), &ErrTooLarge);
  EXPECT_EQ(out, "before");
}

// A name holding a NUL byte is no file: the system would open the name before it.
TEST(ReadFileTest, ANameWithANulByteIsNoFile) {
  const testing::TempDir dir;
  const std::string file = dir.Write("a", "text");
  std::string out;
  const std::optional<errors::Error> err = ReadFile(file + std::string(1, '\0') + "b", out);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->cause(), nullptr);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace nodepart::text
