// SPDX-License-Identifier: MIT
// Records to syslog: RFC 5424 messages on a local datagram socket, and to UDP and TCP collectors
// on loopback, each bound by the test and read back by a parser written from RFC 5424 (and RFC
// 6587's octet counting for TCP).
#include "syslog.hpp"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bounded_call.hpp"
#include "mem_file.hpp"
#include "record_time.hpp"
#include "stalled_destination.hpp"
#include "unix_socket.hpp"

namespace nodepart::logging {
namespace {

using nodepart::testing::Lines;
using nodepart::testing::MaskRecordTimes;
using nodepart::testing::MemFile;
using nodepart::testing::ReturnsWithin;
using Params = std::vector<std::pair<std::string, std::string>>;

// A message as RFC 5424 reads it:
//   SYSLOG-MSG = HEADER SP STRUCTURED-DATA [SP MSG]
//   HEADER = PRI VERSION SP TIMESTAMP SP HOSTNAME SP APP-NAME SP PROCID SP MSGID
//   SD-ELEMENT = "[" SD-ID *(SP SD-NAME "=" %d34 PARAM-VALUE %d34) "]"
// where a PARAM-VALUE escapes '"', '\' and ']' with a backslash (a backslash before any other
// byte is itself).
struct Message {
  // No PRI can be negative, so a Message left at its defaults fails a test's check of the priority
  // instead of passing by chance.
  int pri = -1;
  std::string version, timestamp, hostname, appName, procId, msgId;
  std::vector<std::pair<std::string, Params>> elements;  // empty: NILVALUE
  // Absent when the text ends with the structured data; ParseMessage never yields an empty string
  // here, since it refuses a trailing space with nothing after it.
  std::optional<std::string> msg;
  std::string sdText;  // the structured data as it stood
};

// Reads left to right with one cursor, `at`, and gives nothing at the first departure from the
// grammar. The version, the range of the PRI and the form of the timestamp are not judged here;
// the tests compare those themselves.
std::optional<Message> ParseMessage(std::string_view text) {
  Message m;
  std::size_t at = 0;
  // Takes the bytes up to the next space and leaves `at` just past it. Two spaces in a row make an
  // empty word and fail, as does a word that no space follows, so text ending at MSGID is refused.
  const auto word = [&](std::string& out) {
    const std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos || end == at) return false;
    out = std::string(text.substr(at, end - at));
    at = end + 1;
    return true;
  };
  if (text.empty() || text[0] != '<') return std::nullopt;
  const std::size_t close = text.find('>');
  // The '>' at index 2 to 4 means one to three digits: "<5>" has it at 2 and "<134>" at 4.
  if (close == std::string_view::npos || close < 2 || close > 4) return std::nullopt;
  m.pri = std::stoi(std::string(text.substr(1, close - 1)));
  at = close + 1;
  if (!word(m.version) || !word(m.timestamp) || !word(m.hostname) || !word(m.appName) ||
      !word(m.procId) || !word(m.msgId)) {
    return std::nullopt;
  }
  const std::size_t sdStart = at;
  // A lone '-' is the NILVALUE: the cursor steps over it and `elements` stays empty.
  if (at < text.size() && text[at] == '-') {
    ++at;
  } else {
    while (at < text.size() && text[at] == '[') {
      ++at;
      // The SD-ID ends at a space when parameters follow, or at ']' when the element has none.
      const std::size_t idEnd = text.find_first_of(" ]", at);
      if (idEnd == std::string_view::npos) return std::nullopt;
      std::pair<std::string, Params> element{std::string(text.substr(at, idEnd - at)), {}};
      at = idEnd;
      while (at < text.size() && text[at] == ' ') {
        ++at;
        const std::size_t eq = text.find('=', at);
        // The bound is checked before the byte after '=' is looked at, so a datagram cut off at
        // '=' is refused rather than read past its end.
        if (eq == std::string_view::npos || eq + 1 >= text.size() || text[eq + 1] != '"') {
          return std::nullopt;
        }
        std::string name(text.substr(at, eq - at));
        if (name.empty() || name.size() > 32) return std::nullopt;
        for (const char c : name) {
          // Bytes above 0x7F are refused whether char is signed (they compare below ' ') or
          // unsigned (they compare above '~').
          if (c <= ' ' || c > '~' || c == '=' || c == ']' || c == '"') return std::nullopt;
        }
        std::string value;
        // Steps over both the '=' and the opening quote.
        at = eq + 2;
        for (;; ++at) {
          if (at >= text.size()) return std::nullopt;
          const char c = text[at];
          // An escape drops the backslash and keeps the byte after it: the wire text a\]b gives
          // a]b. A backslash before any other byte falls through to the last branch and is kept.
          if (c == '\\' && at + 1 < text.size() &&
              (text[at + 1] == '"' || text[at + 1] == '\\' || text[at + 1] == ']')) {
            value.push_back(text[++at]);
          } else if (c == '"') {
            // Leaving the loop skips its ++at, so the cursor is still on the closing quote; the
            // increment after the loop moves past it.
            break;
          } else if (c == ']') {
            return std::nullopt;  // must be escaped
          } else {
            value.push_back(c);
          }
        }
        ++at;
        element.second.emplace_back(std::move(name), std::move(value));
      }
      // After the last parameter only ']' may stand. A quote followed directly by another name,
      // with no space between, ends up here and is refused.
      if (at >= text.size() || text[at] != ']') return std::nullopt;
      ++at;
      m.elements.push_back(std::move(element));
    }
    // Reached with no elements when the structured data starts with something other than '-' or
    // '['.
    if (m.elements.empty()) return std::nullopt;
  }
  // Kept unparsed so that tests can check the escaping byte by byte, which the decoded values
  // would hide.
  m.sdText = std::string(text.substr(sdStart, at - sdStart));
  if (at < text.size()) {
    // MSG needs its separating space and at least one byte, so a sender with no message must leave
    // out the space too.
    if (text[at] != ' ' || at + 1 >= text.size()) return std::nullopt;
    m.msg = std::string(text.substr(at + 1));
  }
  return m;
}

// RFC 5424's TIMESTAMP: FULL-DATE "T" FULL-TIME, at most six digits of fraction.
bool IsTimestamp(const std::string& text) {
  // Its shape, D for a digit: DDDD-DD-DDTDD:DD:DD, a fraction, then Z or +DD:DD or -DD:DD.
  const auto shaped = [&](std::size_t at, std::string_view shape) {
    // Checked first, so the loop below never indexes past the text, whatever offset the caller
    // passes.
    if (at + shape.size() > text.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      const char c = text[at + i];
      if (shape[i] == 'D' ? (c < '0' || c > '9') : c != shape[i]) return false;
    }
    return true;
  };
  if (!shaped(0, "DDDD-DD-DDTDD:DD:DD")) return false;
  // The length of the date and time just matched, where a fraction or the zone begins.
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    std::size_t digits = 0;
    while (at + 1 + digits < text.size() && shaped(at + 1 + digits, "D")) ++digits;
    // A point with no digits is refused, and so are seven digits or more.
    if (digits < 1 || digits > 6) return false;
    at += 1 + digits;
  }
  // Z must be the last byte, so anything after it fails both this test and the next.
  if (at + 1 == text.size() && text[at] == 'Z') return true;
  // A numeric offset is six bytes to the end of the text: the sign and then DD:DD, as in +01:00.
  return at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && shaped(at + 1, "DD:DD");
}

// The message's parameters, from its one element.
Params ParamsOf(const Message& m) { return m.elements.empty() ? Params{} : m.elements[0].second; }

// A local datagram socket bound in a directory of its own, where a syslog daemon would listen.
class LocalCollector : public testing::LocalDatagramSocket {
 public:
  LocalCollector() : testing::LocalDatagramSocket("log") {}
};

// The next datagram on `fd`; nothing within a second.
std::optional<std::string> ReceiveDatagram(int fd) {
  // Waiting in poll keeps a test whose datagram never comes from blocking forever in recv.
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, 1000) != 1) return std::nullopt;
  // 131,072 bytes, more than the largest UDP datagram; recv would silently drop whatever did not
  // fit.
  std::vector<char> bytes(1 << 17);
  const ssize_t n = recv(fd, bytes.data(), bytes.size(), 0);
  if (n < 0) return std::nullopt;
  return std::string(bytes.data(), static_cast<std::size_t>(n));
}

// Returns a plain Message so that tests can compare fields directly. With no datagram, or one that
// does not parse, it records a failure and returns the defaults, and the test goes on.
Message ReceiveMessage(int fd) {
  const std::optional<std::string> datagram = ReceiveDatagram(fd);
  if (!datagram) {
    ADD_FAILURE() << "no message";
    return {};
  }
  const std::optional<Message> m = ParseMessage(*datagram);
  if (!m) ADD_FAILURE() << "not RFC 5424: " << *datagram;
  return m.value_or(Message{});
}

// A loopback socket of `type` bound to a port of the system's choosing.
int BindLoopback(int type, std::string& address) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  // The port stays zero, which asks the kernel for a free one; getsockname then overwrites `local`
  // with the port chosen.
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    ADD_FAILURE() << "bind: " << std::strerror(errno);
  }
  // The port comes back in network order, and the text takes the IPv4:port form that the tests
  // pass to Syslog::Open.
  address = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
  return fd;
}

// Reads octet-counted frames (RFC 6587: MSG-LEN SP SYSLOG-MSG) from a stream until `count` have
// come or the stream ends or stays quiet for two seconds.
std::vector<std::string> ReadFrames(int fd, std::size_t count) {
  std::vector<std::string> frames;
  // Bytes read but not yet made into a frame. A read may end inside a frame or carry several, so
  // what is left over stays here between turns of the loop.
  std::string pending;
  while (frames.size() < count) {
    const std::size_t space = pending.find(' ');
    if (space != std::string::npos) {
      // MSG-LEN = NONZERO-DIGIT *DIGIT; anything else is a frame broken into, kept as it is.
      if (space == 0 || space > 9 || pending[0] == '0' ||
          pending.find_first_not_of("0123456789") < space) {
        // The broken bytes are returned as a last entry, so the caller sees what arrived instead
        // of a bare shortfall.
        frames.push_back(pending);
        // Drained, so that writers blocked on a full connection can finish.
        char sink[65536];
        pollfd more{fd, POLLIN, 0};
        while (poll(&more, 1, 500) == 1 && read(fd, sink, sizeof sink) > 0) {
        }
        break;
      }
      // The check above allows at most nine digits, so the conversion cannot overflow.
      const std::size_t length = std::stoul(pending.substr(0, space));
      // For "5 hello12 ..." the space is at 1 and the length is 5: once 7 bytes are there, "hello"
      // is taken and those 7 are erased, leaving "12 ..." as the next frame's start.
      if (pending.size() >= space + 1 + length) {
        frames.push_back(pending.substr(space + 1, length));
        pending.erase(0, space + 1 + length);
        // Tries the buffer again before reading, since waiting in poll for bytes already held
        // could time out with whole frames in hand.
        continue;
      }
    }
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 2000) != 1) break;
    char chunk[65536];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    // Zero is the end of the stream and a negative count an error; either way the frames gathered
    // so far are returned, and an unfinished one is dropped.
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
  }
  return frames;
}

// Records a failure without ending the caller's test, so each caller must assert that `syslog` has
// a value before using it.
void OpenOrFail(const SyslogOptions& options, std::optional<Syslog>& syslog) {
  if (const std::optional<errors::Error> err = Syslog::Open(options, syslog)) {
    ADD_FAILURE() << err->text();
  }
}

// A connection on `listener`, waited for two seconds at most; -1 when none comes.
int AcceptWithin(int listener) {
  pollfd ready{listener, POLLIN, 0};
  if (poll(&ready, 1, 2000) != 1) return -1;
  return accept(listener, nullptr, nullptr);
}

// The logger's end of the connection `accepted` came from: the descriptor of this process whose
// address is the accepted socket's peer; -1 when there is none (any more).
int LoggersEnd(int accepted) {
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  if (getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) return -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    std::from_chars(name.data(), name.data() + name.size(), fd);
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (fd != accepted && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        length == peerLength && std::memcmp(&local, &peer, length) == 0) {
      return fd;
    }
  }
  return -1;
}

// Octet-counted frames from the start of `stream`, and what follows the last whole one.
std::vector<std::string> SplitFrames(std::string_view stream, std::string& rest) {
  std::vector<std::string> frames;
  while (true) {
    const std::size_t space = stream.find(' ');
    std::size_t length = 0;
    if (space == std::string_view::npos ||
        std::from_chars(stream.data(), stream.data() + space, length).ptr !=
            stream.data() + space ||
        stream.size() < space + 1 + length) {
      break;
    }
    frames.emplace_back(stream.substr(space + 1, length));
    stream.remove_prefix(space + 1 + length);
  }
  rest = std::string(stream);
  return frames;
}

// Everything `fd` gives until its end or half a second without a byte.
std::string ReadStream(int fd) {
  std::string bytes;
  pollfd ready{fd, POLLIN, 0};
  char chunk[65536];
  ssize_t n;
  while (poll(&ready, 1, 500) == 1 && (n = read(fd, chunk, sizeof chunk)) > 0) {
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

// The message of each frame, "" for one that is not RFC 5424.
std::vector<std::string> MessagesOf(const std::vector<std::string>& frames) {
  std::vector<std::string> messages;
  for (const std::string& frame : frames) {
    const std::optional<Message> m = ParseMessage(frame);
    messages.push_back(m && m->msg ? *m->msg : "");
  }
  return messages;
}

TEST(SyslogTest, LocalMessageHasEveryPartOfTheHeaderAndTheFields) {
  const LocalCollector collector;
  std::optional<Syslog> syslog;
  ASSERT_FALSE(Syslog::Open({.address = collector.path(),
                             .facility = kFacilityDaemon,
                             .appName = "partd",
                             .hostname = "node7",
                             .time = {Zone::kUtc, Precision::kMilliseconds}},
                            syslog));
  const Logger log = syslog->Logger();
  // The child's own field is set before the record's, and the parameters are expected in that
  // order further down.
  const Logger child = log.With().Str("cluster", "frontier").Logger();
  child.Warn().Str("job", "42").Value("nodes", 12).Msg("slow");
  const Message m = ReceiveMessage(collector.fd());
  // Facility 3 for a daemon and severity 4 for a warning: 28.
  EXPECT_EQ(m.pri, 3 * 8 + 4);
  EXPECT_EQ(m.version, "1");
  EXPECT_EQ(m.hostname, "node7");
  EXPECT_EQ(m.appName, "partd");
  EXPECT_EQ(m.procId, std::to_string(getpid()));
  EXPECT_EQ(m.msgId, "-");
  ASSERT_EQ(m.elements.size(), 1U);
  EXPECT_EQ(m.elements[0].first, "fields@32473");
  // Compared as a whole, so order, count and values all matter; the number 12 arrives as text like
  // the rest.
  EXPECT_EQ(ParamsOf(m), (Params{{"cluster", "frontier"}, {"job", "42"}, {"nodes", "12"}}));
  EXPECT_EQ(m.msg, "slow");
  // The record's time, to the millisecond in UTC.
  EXPECT_TRUE(IsTimestamp(m.timestamp)) << m.timestamp;
  EXPECT_EQ(m.timestamp.size(), std::string("2026-12-21T08:00:00.000Z").size()) << m.timestamp;
  EXPECT_EQ(m.timestamp.back(), 'Z');

  // The program's own name and the machine's when none is given.
  std::optional<Syslog> named;
  // Only the address is given, so this also pins the defaults: the PRI expected below is facility
  // 1 with severity 6, which is 14.
  ASSERT_FALSE(Syslog::Open({.address = collector.path()}, named));
  named->Logger().Info().Msg("m");
  // Zeroed and filled to one byte less than its size, so the name ends in a null even if
  // gethostname cuts it.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const Message plain = ReceiveMessage(collector.fd());
  EXPECT_EQ(plain.hostname, host);
  EXPECT_EQ(plain.appName, program_invocation_short_name);
  EXPECT_EQ(plain.pri, 1 * 8 + 6);
}

TEST(SyslogTest, PriIsFacilityTimesEightPlusTheLevelsSeverity) {
  const LocalCollector collector;
  std::optional<Syslog> syslog;
  OpenOrFail({.address = collector.path(), .facility = kFacilityLocal0}, syslog);
  ASSERT_TRUE(syslog.has_value());
  const Logger log = syslog->Logger();
  // Trace and debug share severity 7, as syslog has nothing below debug.
  const std::pair<Level, int> cases[] = {
      {Level::kTrace, 7}, {Level::kDebug, 7}, {Level::kInfo, 6},  {Level::kWarn, 4},
      {Level::kError, 3}, {Level::kFatal, 2}, {Level::kPanic, 0},
  };
  for (const auto& [level, severity] : cases) {
    // The loop relies on Msg returning for kFatal and kPanic as well, when the level is given
    // through At.
    log.At(level).Msg("m");
    // Facility local0 is 16, so an info record, for example, is 128 + 6 = 134.
    EXPECT_EQ(ReceiveMessage(collector.fd()).pri, 16 * 8 + severity) << LevelName(level);
  }
}

struct EscapeCase {
  std::string value;
  std::string wire;  // as it stands between the quotes
};

TEST(SyslogTest, ParamValuesEscapeQuoteBackslashAndBracket) {
  const EscapeCase cases[] = {
      {"plain", "plain"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"a]b", "a\\]b"},
      {"[x]", "[x\\]"},
      {"\"\\]", R"(\"\\\])"},
      {"tab\there", "tab\there"},
      {"line\nfeed", "line\nfeed"},
      {"caf\u00e9 \U0001F600", "caf\u00e9 \U0001F600"},
      {"", ""},
  };
  const LocalCollector collector;
  std::optional<Syslog> syslog;
  OpenOrFail({.address = collector.path()}, syslog);
  ASSERT_TRUE(syslog.has_value());
  const Logger log = syslog->Logger();
  for (const EscapeCase& c : cases) {
    log.Info().Str("v", c.value).Msg("m");
    const Message m = ReceiveMessage(collector.fd());
    // The raw text is checked as well as the decoded value because the parser keeps a backslash
    // before an ordinary byte: a\b sent without escaping would still decode to the right value.
    EXPECT_EQ(m.sdText, "[fields@32473 v=\"" + c.wire + "\"]") << c.value;
    EXPECT_EQ(ParamsOf(m), (Params{{"v", c.value}})) << c.value;
  }
  // A structured value's JSON text, escaped the same way.
  log.Info().Value("list", std::vector<std::string>{"a]", "b\"c"}).Msg("m");
  const Message m = ReceiveMessage(collector.fd());
  // The JSON is ["a]","b\"c"]. Its quotes become \", each ']' becomes \], and the \" inside the
  // second string becomes \\\"; the opening '[' needs no escape.
  EXPECT_EQ(m.sdText, R"([fields@32473 list="[\"a\]\",\"b\\\"c\"\]"])");
  EXPECT_EQ(ParamsOf(m), (Params{{"list", R"(["a]","b\"c"])"}}));
}

TEST(SyslogTest, KeysBecomeParamNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"job", "job"},
      {"Job-ID.2", "Job-ID.2"},
      {"job id", "job_id"},
      {"a=b", "a_b"},
      {"a]b", "a_b"},
      {"a\"b", "a_b"},
      {"\u00e9", "__"},
      {"", "_"},
      {std::string(40, 'k'), std::string(32, 'k')},
  };
  const LocalCollector collector;
  std::optional<Syslog> syslog;
  OpenOrFail({.address = collector.path()}, syslog);
  ASSERT_TRUE(syslog.has_value());
  const Logger log = syslog->Logger();
  for (const auto& [key, name] : cases) {
    log.Info().Str(key, "v").Msg("m");
    EXPECT_EQ(ParamsOf(ReceiveMessage(collector.fd())), (Params{{name, "v"}})) << key;
  }
}

TEST(SyslogTest, NoFieldsNoMessageAndTextBeyondAscii) {
  const LocalCollector collector;
  std::optional<Syslog> syslog;
  OpenOrFail({.address = collector.path(), .time = {Zone::kUtc, Precision::kNanoseconds}}, syslog);
  ASSERT_TRUE(syslog.has_value());
  const Logger log = syslog->Logger();

  log.Info().Msg("");
  // Taken unparsed, because the check that follows is on the very last bytes of the datagram.
  const std::optional<std::string> bare = ReceiveDatagram(collector.fd());
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->substr(bare->size() - 3), "- -") << *bare;  // MSGID, no SD, no MSG
  const std::optional<Message> m = ParseMessage(*bare);
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->elements.empty());
  EXPECT_FALSE(m->msg.has_value());
  // Nanoseconds cut to the six digits RFC 5424 allows.
  EXPECT_TRUE(IsTimestamp(m->timestamp)) << m->timestamp;
  EXPECT_EQ(m->timestamp.size(), std::string("2026-12-21T08:00:00.000000Z").size()) << m->timestamp;

  // Plain ASCII goes out with no byte order mark, and its quotes are not escaped, since escaping
  // belongs to parameter values alone.
  log.Info().Msg("ascii \"only\"");
  EXPECT_EQ(ReceiveMessage(collector.fd()).msg, "ascii \"only\"");
  log.Info().Msg("n\u00e9ud");
  EXPECT_EQ(ReceiveMessage(collector.fd()).msg, "\xEF\xBB\xBFn\u00e9ud");  // after a BOM
}

TEST(SyslogTest, UdpCollectorGetsOneDatagramARecord) {
  std::string address;
  const int collector = BindLoopback(SOCK_DGRAM, address);
  const MemFile fallback;
  std::optional<Syslog> syslog;
  OpenOrFail({.transport = SyslogTransport::kUdp, .address = address, .fallback = fallback.fd()},
             syslog);
  ASSERT_TRUE(syslog.has_value());
  const Logger log = syslog->Logger();
  log.Error().Str("k", "v").Msg("over udp");
  const Message m = ReceiveMessage(collector);
  EXPECT_EQ(m.pri, 8 + 3);
  EXPECT_EQ(ParamsOf(m), (Params{{"k", "v"}}));
  EXPECT_EQ(m.msg, "over udp");

  // Too big for a UDP datagram: lost, and said so.
  log.Info().Str("big", std::string(70000, 'x')).Msg("lost");
  // Comparing the entire contents also shows that the first record, which was delivered, wrote
  // nothing to the fallback.
  EXPECT_EQ(fallback.Contents(),
            "nodepart: log record lost: syslog send failed: Message too long\n");
  close(collector);
}

TEST(SyslogTest, TcpFramesAreCountedAndSurviveAReconnection) {
  std::string address;
  const int listener = BindLoopback(SOCK_STREAM, address);
  ASSERT_EQ(listen(listener, 4), 0);
  std::optional<Syslog> syslog;
  const MemFile fallback;
  OpenOrFail({.transport = SyslogTransport::kTcp, .address = address, .fallback = fallback.fd()},
             syslog);
  ASSERT_TRUE(syslog.has_value());
  const int first = accept(listener, nullptr, nullptr);
  ASSERT_GE(first, 0);
  const Logger log = syslog->Logger();
  log.Info().Str("n", "1").Msg("one");
  log.Info().Str("n", "2").Msg("two\nlines");
  const std::vector<std::string> frames = ReadFrames(first, 2);
  ASSERT_EQ(frames.size(), 2U);
  const std::optional<Message> one = ParseMessage(frames[0]);
  const std::optional<Message> two = ParseMessage(frames[1]);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->msg, "one");
  EXPECT_EQ(two->msg, "two\nlines");

  // The collector drops the connection. The next record finds it closed before writing into
  // it, opens another, and is sent there, as is the one after, with nothing reported.
  const int loggersEnd = LoggersEnd(first);
  ASSERT_GE(loggersEnd, 0);
  close(first);
  pollfd closed{loggersEnd, POLLRDHUP, 0};
  ASSERT_EQ(poll(&closed, 1, 2000), 1);  // the close has reached the logger's end
  log.Info().Msg("after the close");
  log.Info().Msg("after");
  const int second = AcceptWithin(listener);
  ASSERT_GE(second, 0);
  EXPECT_EQ(MessagesOf(ReadFrames(second, 2)),
            (std::vector<std::string>{"after the close", "after"}));
  EXPECT_EQ(fallback.Contents(), "");
  close(second);
  close(listener);
}

struct GoneCase {
  const char* name;
  bool readsFirst;      // the collector reads what it was sent before it goes
  bool stopsListening;  // and stops listening: the server is down
  short seen;           // what the logger's end sees: a close, or a reset
  bool reconnects;      // the next record reaches the collector on a new connection
  std::string fallback;
};

// A collector that goes away between two records: the second must reach it again, or the
// fallback, and never the dead connection.
TEST(SyslogTest, TcpCollectorThatWentAwayIsFoundBeforeTheNextRecord) {
  const MemFile plain;
  Logger(plain.fd()).Info().Str("n", "2").Msg("next");
  const std::string nextAsJson = MaskRecordTimes(plain.Contents());
  const GoneCase cases[] = {
      {"closed", true, false, POLLRDHUP, true, ""},
      {"reset, a record unread", false, false, POLLERR, true,
       "nodepart: log record lost: syslog collector reset the connection: the records sent just "
       "before may not have arrived\n"},
      {"server down", true, true, POLLRDHUP, false, nextAsJson},
  };
  for (const GoneCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string address;
    int listener = BindLoopback(SOCK_STREAM, address);
    ASSERT_EQ(listen(listener, 4), 0);
    const MemFile fallback;
    std::optional<Syslog> syslog;
    OpenOrFail({.transport = SyslogTransport::kTcp, .address = address, .fallback = fallback.fd()},
               syslog);
    ASSERT_TRUE(syslog.has_value());
    const int first = AcceptWithin(listener);
    ASSERT_GE(first, 0);
    const int loggersEnd = LoggersEnd(first);
    ASSERT_GE(loggersEnd, 0);
    const Logger log = syslog->Logger();
    log.Info().Str("n", "1").Msg("first");
    if (c.readsFirst) {
      EXPECT_EQ(MessagesOf(ReadFrames(first, 1)), std::vector<std::string>{"first"});
    } else {
      // Closed with a record unread, the connection is reset rather than closed.
      pollfd unread{first, POLLIN, 0};
      ASSERT_EQ(poll(&unread, 1, 2000), 1);
    }
    close(first);
    if (c.stopsListening) {
      close(listener);
      listener = -1;
    }
    pollfd gone{loggersEnd, POLLRDHUP, 0};
    ASSERT_EQ(poll(&gone, 1, 2000), 1);
    ASSERT_NE(gone.revents & c.seen, 0) << gone.revents;
    log.Info().Str("n", "2").Msg("next");
    if (c.reconnects) {
      const int second = AcceptWithin(listener);
      ASSERT_GE(second, 0);
      EXPECT_EQ(MessagesOf(ReadFrames(second, 1)), std::vector<std::string>{"next"});
      close(second);
    }
    EXPECT_EQ(MaskRecordTimes(fallback.Contents()), c.fallback);
    if (listener >= 0) close(listener);
  }
}

// A collector that accepts and then reads nothing: the record that finds no room waits the
// send's limit and goes to the fallback with a note; the ones after it do not wait; once the
// collector reads again, records reach it again, and no fragment of a frame cut short runs into
// another.
TEST(SyslogTest, StalledTcpCollectorCostsOneWaitAndGetsRecordsOnceItReadsAgain) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  // Small frames: the one refused is most often refused whole; larger ones: cut short.
  for (const std::size_t padSize : {std::size_t{0}, std::size_t{1024}}) {
    SCOPED_TRACE(padSize);
    std::string address;
    const int listener = BindLoopback(SOCK_STREAM, address);
    const int small = 4096;
    ASSERT_EQ(setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    const MemFile fallback;
    constexpr int kTimeoutMs = 200;
    std::optional<Syslog> syslog;
    OpenOrFail({.transport = SyslogTransport::kTcp,
                .address = address,
                .sendTimeoutMs = kTimeoutMs,
                .fallback = fallback.fd()},
               syslog);
    ASSERT_TRUE(syslog.has_value());
    const int first = AcceptWithin(listener);
    ASSERT_GE(first, 0);
    const Logger log = syslog->Logger();
    const std::string pad(padSize, 'p');
    int sent = 0;  // records written, the refused one included
    steady_clock::duration slowest{};
    steady_clock::duration stalled{};
    const bool returned = ReturnsWithin(milliseconds(10000), first, [&] {
      while (sent < 100000 && fallback.Contents().empty()) {
        const auto start = steady_clock::now();
        log.Info().Value("seq", sent).Str("pad", pad).Msg("fill");
        slowest = std::max(slowest, steady_clock::now() - start);
        ++sent;
      }
      const auto start = steady_clock::now();
      for (int i = 0; i < 10; ++i) log.Info().Value("seq", i).Msg("stalled");
      stalled = steady_clock::now() - start;
    });
    ASSERT_TRUE(returned) << "a send blocked past its limit";
    EXPECT_LT(slowest, milliseconds(2000));
    // A frame cut short by the deadline took the connection with it; a frame refused whole left
    // the connection as it was.
    const int loggersEnd = LoggersEnd(first);
    const bool cut = loggersEnd < 0;
    std::vector<std::string> lines = Lines(fallback.Contents());
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines[0],
              "nodepart: syslog took no record within 200 ms: records go here until it "
              "takes one again");
    EXPECT_NE(lines[1].find(R"("seq":)" + std::to_string(sent - 1) + R"(,"pad")"),
              std::string::npos)
        << lines[1].substr(0, 80);
    EXPECT_NE(lines[1].find(R"("message":"fill"})"), std::string::npos);
    int second = -1;
    if (cut) {
      // The next record connected again, was taken at once, and ended the stall.
      second = AcceptWithin(listener);
      ASSERT_GE(second, 0);
      EXPECT_EQ(lines.size(), 2U);
    } else {
      // Offered without waiting, all ten are refused at once, for a wait of none (each waiting
      // the limit would take 2 s).
      EXPECT_LT(stalled, milliseconds(1000));
      ASSERT_EQ(lines.size(), 12U);
      for (int i = 0; i < 10; ++i) {
        EXPECT_NE(lines[static_cast<std::size_t>(2 + i)].find(R"("seq":)" + std::to_string(i)),
                  std::string::npos);
      }
    }

    // The collector reads again: what the first connection holds is read, and the logger's end,
    // when it is still there, has nothing left to send.
    std::string stream;
    std::thread reader([&] { stream = ReadStream(first); });
    for (int i = 0; i < 200 && !cut; ++i) {
      int unsent = -1;
      if (ioctl(loggersEnd, SIOCOUTQ, &unsent) == 0 && unsent == 0) break;
      std::this_thread::sleep_for(milliseconds(10));
    }
    log.Info().Msg("resumed");
    reader.join();
    std::string rest;
    const std::vector<std::string> frames = SplitFrames(stream, rest);
    const std::vector<std::string> messages = MessagesOf(frames);
    // The first connection: the records taken, in order, whole.
    const auto taken = static_cast<std::size_t>(sent - 1);
    ASSERT_EQ(frames.size(), taken + (cut ? 0 : 1));
    for (std::size_t i = 0; i < taken; ++i) {
      ASSERT_EQ(messages[i], "fill") << i;
      EXPECT_EQ(ParamsOf(*ParseMessage(frames[i]))[0].second, std::to_string(i));
    }
    if (cut) {
      // The refused frame's fragment, then the end of the stream: nothing after it.
      EXPECT_FALSE(rest.empty());
      EXPECT_EQ(rest.find(" fill"), std::string::npos);
      std::vector<std::string> expected(10, "stalled");
      expected.emplace_back("resumed");
      EXPECT_EQ(MessagesOf(ReadFrames(second, 11)), expected);
      close(second);
    } else {
      EXPECT_EQ(rest, "");
      EXPECT_EQ(messages.back(), "resumed");
    }
    EXPECT_EQ(Lines(fallback.Contents()).size(), lines.size());  // nothing more there
    close(first);
    close(listener);
  }
}

// The local socket's daemon that reads nothing: once its queue is full, the record waits the
// send's limit and goes to the fallback with a note, the ones after it do not wait, and once it
// reads again records reach it again.
TEST(SyslogTest, LocalSocketNobodyReadsCostsOneWait) {
  const LocalCollector collector;
  const MemFile fallback;
  std::optional<Syslog> syslog;
  OpenOrFail({.address = collector.path(), .sendTimeoutMs = 200, .fallback = fallback.fd()},
             syslog);
  ASSERT_TRUE(syslog.has_value());
  const Logger log = syslog->Logger();
  testing::Stall stall;
  ASSERT_NO_FATAL_FAILURE(testing::SendIntoAStall(
      log, collector.fd(), fallback, 1000,
      "nodepart: syslog took no record within 200 ms: records go here until it takes one again",
      stall));
  for (std::size_t i = 0; i < stall.taken; ++i) {
    EXPECT_EQ(ParamsOf(ReceiveMessage(collector.fd())), (Params{{"seq", std::to_string(i)}}));
  }
  log.Info().Msg("resumed");
  EXPECT_EQ(ReceiveMessage(collector.fd()).msg, "resumed");
  EXPECT_EQ(fallback.Contents(), stall.fallback);
}

TEST(SyslogTest, TcpFramesFromManyThreadsNeverInterleave) {
  std::string address;
  const int listener = BindLoopback(SOCK_STREAM, address);
  ASSERT_EQ(listen(listener, 4), 0);
  std::optional<Syslog> syslog;
  OpenOrFail({.transport = SyslogTransport::kTcp, .address = address}, syslog);
  ASSERT_TRUE(syslog.has_value());
  const int connection = accept(listener, nullptr, nullptr);
  ASSERT_GE(connection, 0);
  const Logger log = syslog->Logger();
  constexpr int kThreads = 8;
  constexpr int kRecords = 50;
  // Written only by the reader thread and looked at only after it has been joined, so it needs no
  // lock.
  std::vector<std::string> frames;
  // The collector starts late, so that the connection's buffers fill and writers wait in the
  // middle of their frames.
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    frames = ReadFrames(connection, static_cast<std::size_t>(kThreads) * kRecords);
  });
  std::vector<std::thread> writers;
  writers.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&log, t] {
      // Large enough that a stream takes some of them in pieces.
      const std::string pad(static_cast<std::size_t>(t) * 20000, 'p');
      for (int i = 0; i < kRecords; ++i) {
        log.Info().Value("thread", t).Value("seq", i).Str("pad", pad).Msg("m");
      }
    });
  }
  // The writers can finish only because the reader is draining the connection meanwhile; without
  // it they would block on full buffers and this join would hang.
  for (std::thread& w : writers) w.join();
  reader.join();
  // A set, so a record that is missing or that arrives twice in place of another leaves fewer than
  // 400 pairs.
  std::set<std::pair<std::string, std::string>> seen;
  for (const std::string& frame : frames) {
    const std::optional<Message> m = ParseMessage(frame);
    // A failed assertion returns from the test at once, which is possible here because the threads
    // are already joined; destroying a joinable std::thread ends the program.
    ASSERT_TRUE(m.has_value()) << frame.substr(0, 200);
    const Params params = ParamsOf(*m);
    // Asserted before indexing. Thread 0's empty pad still counts as a parameter.
    ASSERT_EQ(params.size(), 3U);
    seen.emplace(params[0].second, params[1].second);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kRecords));
  close(connection);
  close(listener);
}

TEST(SyslogTest, LocalSocketThatGoesAwayLeavesRecordsToTheFallback) {
  LocalCollector collector;
  const MemFile fallback;
  std::optional<Syslog> syslog;
  OpenOrFail({.address = collector.path(), .fallback = fallback.fd()}, syslog);
  ASSERT_TRUE(syslog.has_value());
  const Logger log = syslog->Logger();
  // Closes the socket and removes its name, so neither the existing connection nor a new one can
  // deliver the record.
  collector.Close();
  // A value that socket calls do not set, so finding it unchanged shows that the failed send left
  // the caller's errno alone.
  errno = EDOM;
  log.Warn().Str("k", "v").Msg("kept");
  EXPECT_EQ(errno, EDOM);
  const std::string kept = fallback.Contents();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // time varies, so the text on either side of it is checked separately.
  EXPECT_EQ(kept.rfind(R"({"level":"warn","k":"v","time":")", 0), 0U) << kept;
  EXPECT_NE(kept.find(R"(","message":"kept"})"), std::string::npos) << kept;
}

struct RefusalCase {
  SyslogOptions options;
  const errors::Sentinel* cause;
  // When empty, only the cause is compared.
  std::string text;
};

TEST(SyslogTest, OpenRefusesWhatItCannotUse) {
  const LocalCollector collector;
  const std::string file = collector.dir().Write("file", "");
  std::string closedPort;
  close(BindLoopback(SOCK_STREAM, closedPort));  // nobody listens there now
  const std::string missing = (collector.dir().path() / "missing").string();
  const testing::UnreachableSockets unreachable(collector.dir());
  const std::string& stale = unreachable.stale();
  const std::string& stream = unreachable.stream();
  const RefusalCase cases[] = {
      {{.address = collector.path(), .facility = 24},
       &ErrSyslogOptions,
       "bad syslog options: facility 24 outside 0 to 23"},
      {{.address = collector.path(), .facility = -1},
       &ErrSyslogOptions,
       "bad syslog options: facility -1 outside 0 to 23"},
      {{.address = collector.path(), .structuredDataId = "my fields"},
       &ErrSyslogOptions,
       "bad syslog options: SD-ID \"my fields\" is not 1 to 32 printable ASCII bytes other than "
       "'=', ' ', ']', '\"'"},
      {{.address = collector.path(), .structuredDataId = ""}, &ErrSyslogOptions, ""},
      {{.address = collector.path(),
        .structuredDataId = std::string_view("x@32473xxxxxxxxxxxxxxxxxxxxxxxxxxx")},
       &ErrSyslogOptions,
       ""},
      {{.address = missing},
       &ErrSyslogConnect,
       "cannot reach syslog \"" + missing + "\": No such file or directory"},
      {{.address = file},
       &ErrSyslogConnect,
       "cannot reach syslog \"" + file + "\": Connection refused"},
      {{.address = stale},
       &ErrSyslogConnect,
       "cannot reach syslog \"" + stale + "\": Connection refused"},
      {{.address = stream},
       &ErrSyslogConnect,
       "cannot reach syslog \"" + stream + "\": Protocol wrong type for socket"},
      {{.address = ""},
       &ErrSyslogAddress,
       "bad syslog address \"\": not a socket path (1 to 107 bytes)"},
      {{.transport = SyslogTransport::kUdp, .address = "localhost:514"},
       &ErrSyslogAddress,
       "bad syslog address \"localhost:514\": want IPv4:port or [IPv6]:port"},
      {{.transport = SyslogTransport::kUdp, .address = "127.0.0.1"}, &ErrSyslogAddress, ""},
      {{.transport = SyslogTransport::kUdp, .address = "127.0.0.1:0"}, &ErrSyslogAddress, ""},
      {{.transport = SyslogTransport::kUdp, .address = "127.0.0.1:65536"}, &ErrSyslogAddress, ""},
      {{.transport = SyslogTransport::kTcp, .address = "::1:514"}, &ErrSyslogAddress, ""},
      {{.transport = SyslogTransport::kTcp, .address = closedPort},
       &ErrSyslogConnect,
       "cannot reach syslog \"" + closedPort + "\": Connection refused"},
  };
  for (const RefusalCase& c : cases) {
    std::optional<Syslog> syslog;
    const std::optional<errors::Error> err = Syslog::Open(c.options, syslog);
    ASSERT_TRUE(err.has_value()) << c.options.address;
    EXPECT_EQ(err->cause(), c.cause) << err->text();
    if (!c.text.empty()) {
      EXPECT_EQ(err->text(), c.text);
    }
    EXPECT_FALSE(syslog.has_value());
  }
}

}  // namespace
}  // namespace nodepart::logging
