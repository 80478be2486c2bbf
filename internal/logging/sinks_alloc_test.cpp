// SPDX-License-Identifier: MIT
// A record to the journal or to syslog allocates nothing: every heap allocation of this test
// program is counted by the replaced global operator new of counting_new.cpp.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "counting_new.hpp"
#include "journal.hpp"
#include "syslog.hpp"
#include "temp_dir.hpp"

namespace nodepart::logging {
namespace {

// A datagram socket bound in a temporary directory, whose datagrams are read into a fixed
// buffer: nothing of the test allocates while records are counted.
class Receiver {
 public:
  Receiver() : path_((dir_.path() / "socket").string()) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "bind failed";
    }
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(fd_); }

  [[nodiscard]] const std::string& path() const { return path_; }
  // The size of the next datagram.
  ssize_t Receive() { return recv(fd_, bytes_, sizeof bytes_, 0); }
  [[nodiscard]] std::string_view last(std::size_t n) const { return {bytes_, n}; }

 private:
  testing::TempDir dir_;
  std::string path_;
  int fd_ = -1;
  char bytes_[65536];
};

// Writes 1,000 records (each read back as it arrives) and counts the allocations.
std::size_t AllocationsOfRecords(const Logger& log, Receiver& receiver, ssize_t& lastSize) {
  const std::string job = "job-42";
  log.Info().Msg("warm");
  lastSize = receiver.Receive();
  const std::size_t before = testing::Allocations();
  for (int i = 0; i < 1000; ++i) {
    log.Info().Str("job", job).Value("tasks", i).Str("text", "two\nlines").Msg("started");
    lastSize = receiver.Receive();
  }
  return testing::Allocations() - before;
}

TEST(SinkAllocationTest, JournalRecordsAllocateNothing) {
  Receiver receiver;
  const Journal journal({.path = receiver.path()});
  ASSERT_TRUE(journal.connected());
  // The top logger keeps the line's level, so it must outlive the child (context.hpp).
  const Logger top = journal.Logger();
  const Logger log = top.With().Str("cluster", "frontier").Logger();
  ssize_t size = 0;
  EXPECT_EQ(AllocationsOfRecords(log, receiver, size), 0U);
  ASSERT_GT(size, 0);
  EXPECT_NE(receiver.last(static_cast<std::size_t>(size)).find("MESSAGE=started\n"),
            std::string_view::npos);
}

TEST(SinkAllocationTest, SyslogRecordsAllocateNothing) {
  Receiver receiver;
  std::optional<Syslog> syslog;
  ASSERT_FALSE(Syslog::Open({.address = receiver.path()}, syslog));
  const Logger top = syslog->Logger();
  const Logger log = top.With().Str("cluster", "frontier").Logger();
  ssize_t size = 0;
  EXPECT_EQ(AllocationsOfRecords(log, receiver, size), 0U);
  ASSERT_GT(size, 0);
  EXPECT_NE(receiver.last(static_cast<std::size_t>(size)).find(R"(tasks="999")"),
            std::string_view::npos);
  // The counter does count: opening allocates the header's fields.
  const std::size_t before = testing::Allocations();
  std::optional<Syslog> another;
  ASSERT_FALSE(Syslog::Open({.address = receiver.path()}, another));
  EXPECT_GT(testing::Allocations(), before);
}

}  // namespace
}  // namespace nodepart::logging
