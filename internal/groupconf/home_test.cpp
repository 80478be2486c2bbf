// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <nodepart/groupconf/groupconf.hpp>

#include "temp_dir.hpp"

namespace nodepart::groupconf {
namespace {

// passwd(5): name:password:uid:gid:gecos:home:shell, the first line of the uid wins, as the
// C library's "files" service reads it.
TEST(HomeInPasswd, ReadsTheLineOfTheUid) {
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\n"
      "+nisuser\n"                                  // NIS compatibility entry: skipped
      "short:x:1000:1000:/home/short:/bin/sh\n"     // six fields: skipped
      "extra:x:1000:1000::/home/extra:/bin/sh:x\n"  // eight fields: skipped
      "signed:x:+1000:1000::/home/signed:/bin/sh\n"
      "spaced:x: 1000:1000::/home/spaced:/bin/sh\n"
      "alice:x:1000:1000:Alice,,,:/home/alice:/bin/bash\n"
      "again:x:1000:1000::/home/again:/bin/sh\n"
      "nohome:x:1001:1001:::/bin/sh\n"
      "big:x:4294967294:4294967294::/nonexistent:/usr/sbin/nologin";  // no final line break
  const struct {
    unsigned long uid;
    std::optional<std::string> home;
  } cases[] = {
      {0, "/root"},         {1000, "/home/alice"}, {1001, ""}, {4294967294UL, "/nonexistent"},
      {1002, std::nullopt}, {10000, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HomeInPasswd(passwd, c.uid), c.home) << "uid " << c.uid;
  }
  EXPECT_EQ(HomeInPasswd("", 0), std::nullopt);
  EXPECT_EQ(HomeInPasswd("\n\n", 0), std::nullopt);
  EXPECT_EQ(HomeInPasswd("x:x::0::/empty-uid:/bin/sh\n", 0), std::nullopt);
}

// Restores HOME as it was when the test ends.
class HomeUnset : public ::testing::Test {
 protected:
  void SetUp() override {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the test's own thread is the only one
    if (const char* home = std::getenv("HOME")) saved_ = home;
    ::unsetenv("HOME");
  }
  void TearDown() override {
    if (saved_) ::setenv("HOME", saved_->c_str(), 1);
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(HomeUnset, TakesTheHomeOfTheProcessUserFromThePasswdFile) {
  const testing::TempDir dir;
  const std::string uid = std::to_string(::getuid());
  const std::string passwd = dir.Write("passwd", "other:x:" + std::to_string(::getuid() + 1) +
                                                     ":0::/home/other:/bin/sh\n" + "me:x:" + uid +
                                                     ":0::/home/me:/bin/sh\n");
  EXPECT_EQ(Environment::FromProcess(passwd).home, "/home/me");
  // The search places follow it.
  EXPECT_EQ(SearchPaths(Environment::FromProcess(passwd)).at(1),
            "/home/me/.local/etc/clustershell/groups.conf");

  const std::string stranger = dir.Write(
      "stranger", "other:x:" + std::to_string(::getuid() + 1) + ":0::/home/other:/bin/sh\n");
  EXPECT_EQ(Environment::FromProcess(stranger).home, std::nullopt);
  EXPECT_EQ(Environment::FromProcess((dir.path() / "missing").string()).home, std::nullopt);

  ::setenv("HOME", "/from/the/environment", 1);
  EXPECT_EQ(Environment::FromProcess(passwd).home, "/from/the/environment");
  ::setenv("HOME", "", 1);  // set, even empty: kept as set, as before
  EXPECT_EQ(Environment::FromProcess(passwd).home, "");
}

}  // namespace
}  // namespace nodepart::groupconf
