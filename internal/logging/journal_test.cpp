// SPDX-License-Identifier: MIT
// Records to the journal: each a datagram of the native protocol, read back here by a reader
// written from the protocol's documentation (systemd's JOURNAL_NATIVE_PROTOCOL), on a socket the
// test binds in a directory of its own.
#include "journal.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "detail/journal_entry.hpp"
#include "mem_file.hpp"
#include "record_time.hpp"
#include "stalled_destination.hpp"
#include "temp_dir.hpp"
#include "unix_socket.hpp"

namespace nodepart::logging {
namespace {

using nodepart::testing::MaskRecordTimes;
using nodepart::testing::MemFile;
using nodepart::testing::TempDir;
using Fields = std::multimap<std::string, std::string>;

// An entry's fields, from the protocol: each field is NAME=VALUE and a line feed, or NAME, a line
// feed, the value's size as 64-bit little-endian, the value and a line feed. Nothing when the
// bytes break that form.
std::optional<Fields> ParseEntry(std::string_view bytes) {
  // `at` stands at the start of a field on every turn, and each turn consumes one field with its
  // closing line feed. Empty input gives an empty map, not a failure.
  Fields fields;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find_first_of("=\n", at);
    // Whichever of the two bytes comes first ends the name and decides the form; finding it at
    // `at` itself means an empty name, which is refused.
    if (end == std::string_view::npos || end == at) return std::nullopt;
    std::string name(bytes.substr(at, end - at));
    if (bytes[end] == '=') {
      // The search is for the line feed alone, so a value may itself hold '='.
      const std::size_t line = bytes.find('\n', end + 1);
      if (line == std::string_view::npos) return std::nullopt;
      fields.emplace(std::move(name), bytes.substr(end + 1, line - end - 1));
      at = line + 1;
      continue;
    }
    // The line feed at `end` and eight size bytes must all be present; end + 9 is where the value
    // starts.
    if (end + 9 > bytes.size()) return std::nullopt;
    std::uint64_t size = 0;
    // Goes from the last byte to the first, because the least significant comes first: 0e 00 00 00
    // 00 00 00 00 reads as 14.
    for (int i = 7; i >= 0; --i) {
      size = size << 8 | static_cast<unsigned char>(bytes[end + 1 + static_cast<std::size_t>(i)]);
    }
    const std::size_t value = end + 9;
    // The size is compared with the bytes left before it is added to `value`, so a huge one cannot
    // wrap the sum; the second test makes sure that the closing line feed's index exists.
    if (size > bytes.size() - value || value + size >= bytes.size() ||
        bytes[value + size] != '\n') {
      return std::nullopt;
    }
    fields.emplace(std::move(name), bytes.substr(value, size));
    at = value + size + 1;
  }
  return fields;
}

// One datagram as it arrived: its payload, and the contents of the descriptor it carried.
struct Datagram {
  std::string payload;
  std::optional<std::string> memfd;  // set when a descriptor came with it
  int seals = 0;                     // the memfd's seals
};

// A datagram socket bound in a directory of its own, where a journal would listen.
class FakeJournal : public testing::LocalDatagramSocket {
 public:
  FakeJournal() : testing::LocalDatagramSocket("journal.socket") {
    const int big = 8 << 20;
    setsockopt(fd(), SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  }

  // The next datagram; nothing when none comes within a second.
  std::optional<Datagram> Receive() const {
    timeval wait{1, 0};
    setsockopt(fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::vector<char> payload(1 << 20);
    iovec piece{payload.data(), payload.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd(), &message, MSG_CMSG_CLOEXEC);
    if (n < 0) return std::nullopt;
    Datagram datagram{std::string(payload.data(), static_cast<std::size_t>(n)), {}, 0};
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
      if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
      int memory = -1;
      std::memcpy(&memory, CMSG_DATA(h), sizeof memory);
      datagram.seals = fcntl(memory, F_GET_SEALS);
      std::string contents;
      char chunk[65536];
      ssize_t got;
      off_t at = 0;
      while ((got = pread(memory, chunk, sizeof chunk, at)) > 0) {
        contents.append(chunk, static_cast<std::size_t>(got));
        at += got;
      }
      close(memory);
      datagram.memfd = std::move(contents);
    }
    return datagram;
  }

  // The fields of the next datagram sent inline.
  Fields ReceiveFields() const {
    const std::optional<Datagram> datagram = Receive();
    if (!datagram) {
      ADD_FAILURE() << "no datagram";
      return {};
    }
    EXPECT_FALSE(datagram->memfd.has_value());
    const std::optional<Fields> fields = ParseEntry(datagram->payload);
    if (!fields) ADD_FAILURE() << "not an entry: " << datagram->payload;
    return fields.value_or(Fields{});
  }
};

// A record key and the journal name it is sent under.
struct NameCase {
  std::string key;
  std::string name;
};

// The fields of an entry without TIME, which is checked on its own.
Fields WithoutTime(Fields fields) {
  // Counted before the erase, which removes every TIME and would hide a duplicate.
  EXPECT_EQ(fields.count("TIME"), 1U);
  fields.erase("TIME");
  return fields;
}

TEST(JournalTest, EntryHoldsPriorityFieldsTimeAndMessage) {
  const FakeJournal journald;
  const Journal journal({.path = journald.path(), .time = {Zone::kUtc, Precision::kSeconds}});
  ASSERT_TRUE(journal.connected());
  const Logger log = journal.Logger();
  const Logger child = log.With().Str("cluster", "frontier").Value("rack", 12).Logger();

  child.Warn().Str("job-id", "42").Value("nodes", std::vector<int>{1, 2}).Msg("slow");
  const Fields first = journald.ReceiveFields();
  EXPECT_EQ(WithoutTime(first), (Fields{{"PRIORITY", "4"},
                                        {"CLUSTER", "frontier"},
                                        {"RACK", "12"},
                                        {"JOB_ID", "42"},
                                        {"NODES", "[1,2]"},
                                        {"MESSAGE", "slow"}}));
  // The record's own time, as the logger writes it.
  const auto time = first.find("TIME");
  ASSERT_NE(time, first.end());
  std::size_t length = 0;
  EXPECT_TRUE(testing::ParseRecordTime(time->second, length).has_value()) << time->second;
  EXPECT_EQ(length, time->second.size());
  EXPECT_EQ(time->second.back(), 'Z');

  // Escaped text arrives decoded; no message, no MESSAGE; fields named as the record's own
  // parts stay fields, under names of their own.
  log.Info().Str("quote", "a\"b\\c\td\u00e9\U0001F600").Str("message", "mine").Msg("");
  EXPECT_EQ(WithoutTime(journald.ReceiveFields()), (Fields{{"PRIORITY", "6"},
                                                           {"QUOTE", "a\"b\\c\td\u00e9\U0001F600"},
                                                           {"FIELD_MESSAGE", "mine"}}));
}

// The TIME of an entry, which the exact entries below take from what arrived.
std::string TimeOf(std::string_view payload) {
  const std::optional<Fields> fields = ParseEntry(payload);
  const auto time = fields ? fields->find("TIME") : Fields::const_iterator{};
  if (!fields || time == fields->end()) {
    ADD_FAILURE() << "no TIME in " << payload;
    return "";
  }
  return time->second;
}

// A key never gives the entry a field the library writes itself (PRIORITY, TIME, MESSAGE):
// "priority":"0" on an info record would otherwise be a second PRIORITY, and `journalctl -p 0`
// would list the record. Every other name is the caller's, those the journal reads a meaning into
// included: a "syslog_identifier" field sets the entry's identifier, as a caller means it to.
TEST(JournalTest, KeysNeverBecomeTheEntrysOwnFields) {
  const NameCase cases[] = {
      {"priority", "FIELD_PRIORITY"},
      {"PRIORITY", "FIELD_PRIORITY"},
      {"Priority", "FIELD_PRIORITY"},
      {"message", "FIELD_MESSAGE"},
      {"Message", "FIELD_MESSAGE"},
      {"time", "FIELD_TIME"},
      {"TIME", "FIELD_TIME"},
      {"_pid", "FIELD__PID"},
      {"_SYSTEMD_UNIT", "FIELD__SYSTEMD_UNIT"},
      // The journal's user fields with a meaning are the caller's to set.
      {"syslog_identifier", "SYSLOG_IDENTIFIER"},
      {"syslog-identifier", "SYSLOG_IDENTIFIER"},
      {"code.file", "CODE_FILE"},
      {"code_line", "CODE_LINE"},
      {"code_func", "CODE_FUNC"},
      {"message_id", "MESSAGE_ID"},
      {"errno", "ERRNO"},
      {"object_pid", "OBJECT_PID"},
      {"unit", "UNIT"},
      // Names beside them are the caller's.
      {"priority2", "PRIORITY2"},
      {"messages", "MESSAGES"},
      {"timestamp", "TIMESTAMP"},
      {"level", "LEVEL"},
      // Keys that are no journal names.
      {"", "FIELD_"},
      {"9", "FIELD_9"},
      {"=", "FIELD__"},
      {"a=b", "A_B"},
      {"line\nfeed", "LINE_FEED"},
      {"\u00e9", "FIELD___"},
      {std::string(70, 'p'), std::string(64, 'P')},
  };
  const FakeJournal journald;
  const Journal journal({.path = journald.path()});
  const Logger log = journal.Logger();
  for (const NameCase& c : cases) {
    log.Info().Str(c.key, "0").Msg("m");
    const std::optional<Datagram> datagram = journald.Receive();
    ASSERT_TRUE(datagram.has_value()) << c.key;
    EXPECT_EQ(datagram->payload,
              "PRIORITY=6\n" + c.name + "=0\nTIME=" + TimeOf(datagram->payload) + "\nMESSAGE=m\n")
        << "key \"" << c.key << "\"";
  }
  // Every such name, as a key in lower case.
  for (const std::string_view own : detail::kJournalOwnNames) {
    std::string key(own);
    for (char& ch : key) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    log.Warn().Str(key, "x").Msg("");
    EXPECT_EQ(WithoutTime(journald.ReceiveFields()),
              (Fields{{"PRIORITY", "4"}, {"FIELD_" + std::string(own), "x"}}))
        << key;
  }
}

// Values go as their bytes: in the text form unless they hold a line feed, which only the
// binary-safe form carries (the name, a line feed, the length as 64-bit little-endian, the bytes
// and a line feed).
TEST(JournalTest, ValuesArriveAsTheirExactBytes) {
  struct ValueCase {
    std::string value;  // as RawJSON takes it: a JSON string
    std::string field;  // the field's bytes in the entry
  };
  const auto binary = [](const std::string& bytes) {
    std::string size(8, '\0');
    for (std::size_t i = 0; i < 8; ++i)
      size[i] = static_cast<char>((bytes.size() >> (8 * i)) & 0xFF);
    return "V\n" + size + bytes + "\n";
  };
  const ValueCase cases[] = {
      {R"("")", "V=\n"},
      {R"("plain")", "V=plain\n"},
      {R"("a\u0000b")", std::string("V=a\0b\n", 6)},
      {R"("\r")", "V=\r\n"},
      {R"("tab\there")", "V=tab\there\n"},
      {R"("=")", "V==\n"},
      {"\"\xff\xfe\xc3\"", "V=\xff\xfe\xc3\n"},  // not UTF-8: the bytes themselves
      {R"("\n")", binary("\n")},
      {R"("a\nb\u0000\r\n")", binary(std::string("a\nb\0\r\n", 6))},
      {"\"\xff\\n\"", binary("\xff\n")},
  };
  const FakeJournal journald;
  const Journal journal({.path = journald.path()});
  const Logger log = journal.Logger();
  for (const ValueCase& c : cases) {
    log.Info().RawJSON("v", c.value).Msg("");
    const std::optional<Datagram> datagram = journald.Receive();
    ASSERT_TRUE(datagram.has_value()) << c.value;
    EXPECT_EQ(datagram->payload,
              "PRIORITY=6\n" + c.field + "TIME=" + TimeOf(datagram->payload) + "\n")
        << c.value;
  }
  // A message, and a string field, with a line feed and a NUL.
  log.Error().Str("v", std::string("a\0\n", 3)).Msg("two\nlines");
  const std::optional<Datagram> datagram = journald.Receive();
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(datagram->payload, "PRIORITY=3\n" + binary(std::string("a\0\n", 3)) +
                                   "TIME=" + TimeOf(datagram->payload) + "\nMESSAGE\n" +
                                   std::string("\x09\0\0\0\0\0\0\0", 8) + "two\nlines\n");
}

// Bytes that are not UTF-8 arrive as themselves: in the text form without a line feed (the
// journal takes any other byte), in the binary-safe form with one. In the record's JSON line for
// any other destination they are U+FFFD, byte for byte as a file logger writes them.
TEST(JournalTest, InvalidUtf8ArrivesAsItsBytesAndIsUFFFDElsewhere) {
  struct InvalidCase {
    std::string bytes;    // a value, an error's text, a message
    std::string escaped;  // its JSON in every other destination
  };
  const InvalidCase cases[] = {
      {"\xff", R"(\ufffd)"},                            // a lone byte that starts nothing
      {"ab\xe2\x82", R"(ab\ufffd\ufffd)"},              // a truncated sequence
      {"\xc0\xaf", R"(\ufffd\ufffd)"},                  // an overlong '/'
      {"\xed\xa0\x80", R"(\ufffd\ufffd\ufffd)"},        // a surrogate in UTF-8
      {std::string("a\0\xfe", 3), R"(a\u0000\ufffd)"},  // a NUL beside one
      {"caf\xe9 \xc3\xa9", R"(caf\ufffd é)"},           // Latin-1 beside UTF-8
      {std::string(40, 'x') + "\xff", std::string(40, 'x') + R"(\ufffd)"},  // past the short path
  };
  const FakeJournal journald;
  const Journal journal({.path = journald.path()});
  const Logger log = journal.Logger();
  const MemFile file;
  const Logger plain(file.fd());
  for (const InvalidCase& c : cases) {
    const Logger child = log.With().Str("fixed", c.bytes).Logger();
    child.Warn().Str("v", c.bytes).Err(errors::Error(c.bytes)).Msg(c.bytes);
    const std::optional<Datagram> datagram = journald.Receive();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->payload, "PRIORITY=4\nFIXED=" + c.bytes + "\nV=" + c.bytes +
                                     "\nERROR=" + c.bytes + "\nTIME=" + TimeOf(datagram->payload) +
                                     "\nMESSAGE=" + c.bytes + "\n")
        << c.escaped;
    // A file logger, a child of one, a journal's child on a descriptor of its own, and Finish
    // on a journal record: today's line, with U+FFFD.
    const std::string line = R"({"level":"warn","fixed":")" + c.escaped + R"(","v":")" + c.escaped +
                             R"(","error":")" + c.escaped + R"(","time":"…","message":")" +
                             c.escaped + "\"}\n";
    const MemFile own;
    const Logger onFile = plain.With().Str("fixed", c.bytes).Logger();
    const Logger onDescriptor = log.With().Str("fixed", c.bytes).Output(own.fd()).Logger();
    for (const Logger* other : {&onFile, &onDescriptor}) {
      other->Warn().Str("v", c.bytes).Err(errors::Error(c.bytes)).Msg(c.bytes);
    }
    EXPECT_EQ(MaskRecordTimes(file.Contents()), line) << c.escaped;
    EXPECT_EQ(MaskRecordTimes(own.Contents()), line) << c.escaped;
    EXPECT_EQ(MaskRecordTimes(std::string(
                  child.Warn().Str("v", c.bytes).Err(errors::Error(c.bytes)).Finish(c.bytes))),
              line)
        << c.escaped;
    ftruncate(file.fd(), 0);
  }
  // With a line feed: the binary-safe form, the bytes whole.
  const std::string bytes = "\xff\n\xc0";
  log.Info().Str("v", bytes).Msg("");
  const std::optional<Datagram> datagram = journald.Receive();
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(datagram->payload, "PRIORITY=6\nV\n" + std::string("\x03\0\0\0\0\0\0\0", 8) + bytes +
                                   "\nTIME=" + TimeOf(datagram->payload) + "\n");
  // A key's bytes each become an underscore, as any byte that is not a letter or a digit.
  log.Info().Str("k\xff\xfe", "0").Msg("");
  EXPECT_EQ(WithoutTime(journald.ReceiveFields()), (Fields{{"PRIORITY", "6"}, {"K__", "0"}}));
  // A structured value is JSON text: its strings keep U+FFFD.
  log.Info().Value("s", std::vector<std::string>{"\xff"}).Msg("");
  EXPECT_EQ(WithoutTime(journald.ReceiveFields()),
            (Fields{{"PRIORITY", "6"}, {"S", "[\"\\ufffd\"]"}}));
}

// With no journal, and when it goes away, the fallback's lines are a file logger's: U+FFFD for
// the bytes a journal would have had whole.
TEST(JournalTest, FallbackLinesHoldUFFFDForInvalidUtf8) {
  const TempDir dir;
  const MemFile fallback;
  const MemFile plain;
  FakeJournal journald;
  const Journal gone({.path = journald.path(), .fallback = fallback.fd()});
  const Journal none({.path = (dir.path() / "none").string(), .fallback = fallback.fd()});
  journald.Close();
  const Logger same(plain.fd());
  const std::string big(5000, 'b');  // past the copy's inline room
  for (const Journal* journal : {&none, &gone}) {
    const Logger log = journal->Logger();
    const Logger child = log.With().Str("f", "\xff").Logger();
    child.Info().Str("v", "a\xc0\xaf").Str("quoted", "\\udc80").Msg("m\xed\xa0\x80");
    child.Info().Str("big", big + "\xfe").Msg("");
    const Logger fileChild = same.With().Str("f", "\xff").Logger();
    fileChild.Info().Str("v", "a\xc0\xaf").Str("quoted", "\\udc80").Msg("m\xed\xa0\x80");
    fileChild.Info().Str("big", big + "\xfe").Msg("");
  }
  EXPECT_EQ(MaskRecordTimes(fallback.Contents()), MaskRecordTimes(plain.Contents()));
  EXPECT_NE(plain.Contents().find(R"("f":"\ufffd","v":"a\ufffd\ufffd","quoted":"\\udc80")"),
            std::string::npos)
      << plain.Contents();
}

TEST(JournalTest, PriorityIsTheLevelsSyslogSeverity) {
  const FakeJournal journald;
  const Journal journal({.path = journald.path()});
  const Logger log = journal.Logger();
  const std::pair<Level, const char*> cases[] = {
      {Level::kTrace, "7"}, {Level::kDebug, "7"}, {Level::kInfo, "6"},  {Level::kWarn, "4"},
      {Level::kError, "3"}, {Level::kFatal, "2"}, {Level::kPanic, "0"},
  };
  for (const auto& [level, priority] : cases) {
    // Fatal and panic records are sent through At as well, so the loop relies on Msg returning for
    // them.
    log.At(level).Msg("m");
    const Fields fields = journald.ReceiveFields();
    EXPECT_EQ(fields.count("PRIORITY"), 1U);
    const auto found = fields.find("PRIORITY");
    // A missing field compares as "", which matches no case, so it is reported rather than
    // dereferenced.
    EXPECT_EQ(found == fields.end() ? "" : found->second, priority) << LevelName(level);
  }
}

TEST(JournalTest, ValuesWithLineFeedsAreSentBinarySafe) {
  const FakeJournal journald;
  const Journal journal({.path = journald.path()});
  const Logger log = journal.Logger();
  // The length is given because a string built from the bare literal would stop at the NUL.
  const std::string withNul("a\0b", 3);
  log.Error().Str("trace", "line 1\nline 2\n").Str("nul", withNul).Msg("two\nlines");
  const std::optional<Datagram> datagram = journald.Receive();
  ASSERT_TRUE(datagram.has_value());
  // The binary-safe form itself: the name, a line feed and the size.
  const std::string binary =
      std::string("TRACE\n") + std::string("\x0e\0\0\0\0\0\0\0", 8) + "line 1\nline 2\n\n";
  // Each line is six characters and a line feed, so the size is 14, 0x0e; the last line feed ends
  // the field and is not counted.
  EXPECT_NE(datagram->payload.find(binary), std::string::npos) << datagram->payload;
  // A NUL alone does not call for the binary form: only a line feed would be misread in
  // NAME=VALUE.
  EXPECT_NE(datagram->payload.find(std::string("NUL=a\0b\n", 8)), std::string::npos);
  const std::optional<Fields> fields = ParseEntry(datagram->payload);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(WithoutTime(*fields), (Fields{{"PRIORITY", "3"},
                                          {"TRACE", "line 1\nline 2\n"},
                                          {"NUL", withNul},
                                          {"MESSAGE", "two\nlines"}}));
}

TEST(JournalTest, KeysBecomeJournalNames) {
  // The FIELD_ prefix counts towards the 64 bytes, so seventy digits keep only 64 - 6 = 58 of
  // themselves, while seventy letters keep 64.
  const NameCase cases[] = {
      {"job", "JOB"},
      {"JobId", "JOBID"},
      {"job-id", "JOB_ID"},
      {"rack.slot 2", "RACK_SLOT_2"},
      {"x9", "X9"},
      {"2fa", "FIELD_2FA"},
      {"_pid", "FIELD__PID"},
      {"__REALTIME_TIMESTAMP", "FIELD___REALTIME_TIMESTAMP"},
      {"", "FIELD_"},
      {"-", "FIELD__"},
      {"\u00e9t\u00e9", "FIELD___T__"},  // each byte of é an underscore
      {"k\"q", "K_Q"},
      {std::string(64, 'a'), std::string(64, 'A')},
      {std::string(70, 'b'), std::string(64, 'B')},
      {std::string(70, '1'), "FIELD_" + std::string(58, '1')},
  };
  const FakeJournal journald;
  const Journal journal({.path = journald.path()});
  const Logger log = journal.Logger();
  for (const NameCase& c : cases) {
    // The empty message leaves MESSAGE out, which makes the expected number of fields three.
    log.Info().Str(c.key, "v").Msg("");
    const Fields fields = journald.ReceiveFields();
    EXPECT_EQ(fields.count(c.name), 1U) << "key \"" << c.key << "\"";
    EXPECT_EQ(fields.size(), 3U) << "key \"" << c.key << "\"";  // PRIORITY, the field, TIME
    for (const auto& [name, value] : fields) {
      EXPECT_LE(name.size(), detail::kMaxJournalName);
      EXPECT_TRUE(name[0] >= 'A' && name[0] <= 'Z') << name;
      EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"), std::string::npos)
          << name;
    }
  }
}

TEST(JournalTest, EntryTooBigForADatagramComesInASealedMemfd) {
  const FakeJournal journald;
  // The smallest send buffer the kernel grants holds a few KiB; the record is far larger.
  const Journal journal({.path = journald.path(), .sendBuffer = 4096});
  const Logger log = journal.Logger();
  const std::string big(200000, 'x');
  log.Info().Str("blob", big).Msg("big");
  const std::optional<Datagram> datagram = journald.Receive();
  ASSERT_TRUE(datagram.has_value());
  EXPECT_TRUE(datagram->payload.empty());
  ASSERT_TRUE(datagram->memfd.has_value());
  const int sealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
  // Masked, so that further seals would not fail the test. F_SEAL_SEAL keeps the set from being
  // changed afterwards.
  EXPECT_EQ(datagram->seals & sealed, sealed);
  // The memfd holds the same entry format as an inline datagram, so one parser reads both.
  const std::optional<Fields> fields = ParseEntry(*datagram->memfd);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(WithoutTime(*fields), (Fields{{"PRIORITY", "6"}, {"BLOB", big}, {"MESSAGE", "big"}}));

  // A small record after it still goes inline.
  log.Info().Msg("small");
  EXPECT_EQ(WithoutTime(journald.ReceiveFields()),
            (Fields{{"PRIORITY", "6"}, {"MESSAGE", "small"}}));
}

TEST(JournalTest, WithoutAJournalRecordsGoToTheFallbackAsJsonLines) {
  const TempDir dir;
  const MemFile fallback;
  const MemFile plain;
  const std::string missing = (dir.path() / "no-journal").string();
  const std::string notASocket = dir.Write("file", "");
  // A socket file that nobody holds any more, and a stream socket in the journal's place.
  const testing::UnreachableSockets unreachable(dir);
  for (const std::string& path :
       {missing, notASocket, unreachable.stale(), unreachable.stream(), std::string(200, 'p')}) {
    const Journal journal({.path = path, .fallback = fallback.fd()});
    EXPECT_FALSE(journal.connected()) << path;
    journal.Logger(Level::kInfo).Warn().Str("k", "v").Msg("to stderr");
    journal.Logger(Level::kInfo).Debug().Msg("below the minimum");
    const Logger same(plain.fd(), Level::kInfo);
    same.Warn().Str("k", "v").Msg("to stderr");
  }
  EXPECT_EQ(MaskRecordTimes(fallback.Contents()), MaskRecordTimes(plain.Contents()));
  EXPECT_NE(fallback.Contents().find(R"("message":"to stderr"})"), std::string::npos);
}

TEST(JournalTest, JournalThatGoesAwayLeavesRecordsToTheFallback) {
  FakeJournal journald;
  const MemFile fallback;
  const Journal journal({.path = journald.path(), .fallback = fallback.fd()});
  ASSERT_TRUE(journal.connected());
  const Logger log = journal.Logger();
  log.Info().Msg("to the journal");
  // Read before the journal closes, which shows that the first record took the socket and not the
  // fallback.
  EXPECT_EQ(WithoutTime(journald.ReceiveFields()),
            (Fields{{"PRIORITY", "6"}, {"MESSAGE", "to the journal"}}));
  journald.Close();
  // A value that socket calls do not set: finding it unchanged after a failed send shows that
  // logging restores the caller's errno.
  errno = EDOM;
  log.Info().Msg("kept");
  EXPECT_EQ(errno, EDOM);
  const std::string kept = fallback.Contents();
  // rfind limited to position 0 is a starts-with test, so nothing may precede the record in the
  // fallback.
  EXPECT_EQ(kept.rfind(R"({"level":"info","time":")", 0), 0U) << kept;
  EXPECT_NE(kept.find(R"(","message":"kept"})"), std::string::npos) << kept;
}

// A journal that reads nothing: once its socket's queue or the send buffer is full, the record
// waits the send's limit and goes to the fallback with a note, the ones after it do not wait,
// and once the journal reads again records reach it again.
TEST(JournalTest, JournalThatDoesNotReadCostsOneWait) {
  const FakeJournal journald;
  const MemFile fallback;
  const Journal journal({.path = journald.path(),
                         .sendBuffer = 4096,
                         .sendTimeoutMs = 200,
                         .fallback = fallback.fd()});
  ASSERT_TRUE(journal.connected());
  const Logger log = journal.Logger();
  testing::Stall stall;
  ASSERT_NO_FATAL_FAILURE(testing::SendIntoAStall(
      log, journald.fd(), fallback, 200,
      "nodepart: the journal took no record within 200 ms: records go here until it takes one "
      "again",
      stall));
  for (std::size_t i = 0; i < stall.taken; ++i) {
    EXPECT_EQ(WithoutTime(journald.ReceiveFields()),
              (Fields{{"PRIORITY", "6"}, {"SEQ", std::to_string(i)}, {"MESSAGE", "m"}}));
  }
  log.Info().Msg("resumed");
  EXPECT_EQ(WithoutTime(journald.ReceiveFields()),
            (Fields{{"PRIORITY", "6"}, {"MESSAGE", "resumed"}}));
  EXPECT_EQ(fallback.Contents(), stall.fallback);
}

TEST(JournalTest, RecordsFromManyThreadsArriveWholeOneDatagramEach) {
  const FakeJournal journald;
  const Journal journal({.path = journald.path()});
  const Logger log = journal.Logger();
  constexpr int kThreads = 8;
  constexpr int kRecords = 200;
  // A set of (thread, sequence) pairs drops repeats, so reaching the full count needs each record
  // to arrive intact. Only the reader touches it until it is joined, hence no lock.
  std::set<std::pair<std::string, std::string>> seen;
  // Started ahead of the writers to drain the socket while they send, as a Unix datagram socket
  // queues a limited number of unread messages.
  std::thread reader([&] {
    for (int i = 0; i < kThreads * kRecords; ++i) {
      const std::optional<Datagram> datagram = journald.Receive();
      // A second without a datagram ends the loop, so lost records show as a short count and the
      // join still returns.
      if (!datagram) break;
      const std::optional<Fields> fields = ParseEntry(datagram->payload);
      // The five are PRIORITY, THREAD, SEQ, PAD and TIME. A damaged entry is skipped and so missed
      // in the final count.
      if (!fields || fields->size() != 5 || fields->count("PAD") != 1) continue;
      seen.emplace(fields->find("THREAD")->second, fields->find("SEQ")->second);
    }
  });
  std::vector<std::thread> writers;
  writers.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the thread runs; `log` outlives
    // the joins below.
    writers.emplace_back([&log, t] {
      // From 0 to 700 bytes depending on the thread, so entries differ in length; thread 0 still
      // sends PAD, with an empty value.
      const std::string pad(static_cast<std::size_t>(100 * t), 'p');
      for (int i = 0; i < kRecords; ++i) {
        log.Info().Value("thread", t).Value("seq", i).Str("pad", pad).Msg("");
      }
    });
  }
  for (std::thread& w : writers) w.join();
  reader.join();
  // 8 * 200 = 1600 distinct pairs.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kRecords));
}

}  // namespace
}  // namespace nodepart::logging
