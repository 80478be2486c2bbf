// SPDX-License-Identifier: MIT
// The records written by hand, as a careful user would without a JSON library: one escaping loop
// driven by a 256-entry table, which finds the runs that need no escaping and writes each in one
// piece, and the records' constant pieces (keys, the level, the message) written as constants.
// Three peers share it, each through its own sink:
//   - the careful appender: into a reused, reserved std::string;
//   - the pointer-bump writer: a raw char* into a fixed buffer;
//   - {fmt} with FMT_COMPILE: the layout as a compiled format string, the strings through a
//     formatter that escapes them.
// Escaping follows nodepart's rules: record strings write 0x7F as \u007f, structured strings
// write U+2028 and U+2029 as \u2028 and \u2029, and a byte that starts no valid UTF-8 sequence
// is written as \ufffd.
#ifndef NODEPART_BENCH_HANDWRITTEN_HPP_
#define NODEPART_BENCH_HANDWRITTEN_HPP_

#include <fmt/compile.h>
#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <nodepart/json/escape.hpp>
#include <nodepart/text/utf8.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"

namespace nodepart::bench {

// What becomes of each byte: 0 copied, 'm' the start of a multi-byte sequence to check ('l' when
// it may start U+2028 or U+2029, which are escaped), 'u' a \u00XX escape, or the letter after
// the backslash of a short escape.
using EscapeTable = std::array<char, 256>;

constexpr EscapeTable MakeEscapeTable(bool recordString) {
  EscapeTable table{};
  for (std::size_t c = 0; c < 256; ++c) {
    table[c] = c < 0x20 ? 'u' : c >= 0x80 ? 'm' : 0;
  }
  constexpr std::string_view kShort = "\"\"\\\\\bb\tt\nn\ff\rr";  // byte, then its letter
  for (std::size_t i = 0; i < kShort.size(); i += 2) {
    table[static_cast<unsigned char>(kShort[i])] = kShort[i + 1];
  }
  if (recordString) {
    table[0x7F] = 'u';
  } else {
    table[0xE2] = 'l';
  }
  return table;
}

inline constexpr EscapeTable kRecordTable = MakeEscapeTable(true);
inline constexpr EscapeTable kStructuredTable = MakeEscapeTable(false);

// Writes `text` escaped by `table`, without quotes, through `sink` (put(const char*, size_t)).
template <typename Sink>
void PutEscaped(Sink& sink, std::string_view text, const EscapeTable& table) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < n) {
    const char action = table[bytes[i]];
    if (action == 0) {
      ++i;
      continue;
    }
    std::size_t length = 1;
    const bool multibyte = action == 'm' || action == 'l';
    if (multibyte) {
      length = text::Utf8SequenceLength(bytes + i, n - i);
      const bool separator =
          action == 'l' && length == 3 && bytes[i + 1] == 0x80 && (bytes[i + 2] & 0xFE) == 0xA8;
      if (length != 0 && !separator) {
        i += length;
        continue;
      }
      if (length == 0) length = 1;
    }
    sink.put(text.data() + run, i - run);
    if (multibyte) {
      sink.put(length == 3 ? (bytes[i + 2] == 0xA8 ? "\\u2028" : "\\u2029") : "\\ufffd", 6);
    } else if (action == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[6] = {'\\', 'u', '0', '0', kHex[bytes[i] >> 4], kHex[bytes[i] & 0xF]};
      sink.put(escape, 6);
    } else {
      const char escape[2] = {'\\', action};
      sink.put(escape, 2);
    }
    i += length;
    run = i;
  }
  sink.put(text.data() + run, n - run);
}

template <typename Sink>
void PutString(Sink& sink, std::string_view text, const EscapeTable& table) {
  sink.put("\"", 1);
  PutEscaped(sink, text, table);
  sink.put("\"", 1);
}

template <typename Sink, std::size_t N>
void PutConstant(Sink& sink, const char (&text)[N]) {
  sink.put(text, N - 1);
}

template <typename Sink>
void PutList(Sink& sink, const std::vector<std::string>& list) {
  sink.put("[", 1);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) sink.put(",", 1);
    PutString(sink, list[i], kStructuredTable);
  }
  sink.put("]", 1);
}

template <typename Sink>
void PutPartitions(Sink& sink, const Scenario& s) {
  sink.put("[", 1);
  bool first = true;
  for (const auto& p : *s.pm.GetPartitions()) {
    if (!first) sink.put(",", 1);
    first = false;
    PutConstant(sink, R"({"ID":)");
    PutString(sink, p.ID, kStructuredTable);
    PutConstant(sink, R"(,"Members":)");
    if (p.Members) {
      PutList(sink, *p.Members);
    } else {
      PutConstant(sink, "null");
    }
    sink.put("}", 1);
  }
  sink.put("]", 1);
}

template <typename Sink>
void PutGroup(Sink& sink, const Group& g) {
  PutConstant(sink, R"({"Name":)");
  PutString(sink, g.Name, kStructuredTable);
  PutConstant(sink, R"(,"Labels":)");
  PutList(sink, g.Labels);
  sink.put("}", 1);
}

// The two records, through any sink. The time is the clock's own digits, written as they are.
template <typename Sink>
void PutPartitionRecord(Sink& sink, const Scenario& s, PeerClock& clock) {
  PutConstant(sink, R"({"level":"info","manager.partitions":)");
  PutPartitions(sink, s);
  PutConstant(sink, R"(,"time":")");
  const std::string_view now = clock.Now();
  sink.put(now.data(), now.size());
  PutConstant(sink, "\",\"message\":\"partition manager\"}\n");
}

template <typename Sink>
void PutGroupRecord(Sink& sink, const Scenario& s, PeerClock& clock) {
  PutConstant(sink, R"({"level":"info","group":)");
  PutGroup(sink, s.g1);
  PutConstant(sink, R"(,"found node IDs in manager":)");
  PutString(sink, s.g1NodeIDs, kRecordTable);
  PutConstant(sink, R"(,"partitions containing found nodes":)");
  PutString(sink, s.g1PartitionIDs, kRecordTable);
  PutConstant(sink, R"(,"time":")");
  const std::string_view now = clock.Now();
  sink.put(now.data(), now.size());
  PutConstant(sink, "\",\"message\":\"group 1\"}\n");
}

// ---- the careful appender: a reused std::string, reserved once ----

struct StringSink {
  std::string& out;
  void put(const char* bytes, std::size_t n) { out.append(bytes, n); }
};

inline void CarefulPartition(std::string& out, const Scenario& s, PeerClock& clock) {
  out.clear();
  StringSink sink{out};
  PutPartitionRecord(sink, s, clock);
}

inline void CarefulGroup(std::string& out, const Scenario& s, PeerClock& clock) {
  out.clear();
  StringSink sink{out};
  PutGroupRecord(sink, s, clock);
}

// ---- the pointer-bump writer: a raw char* into a fixed buffer ----

// Big enough for either record of the scenario escaped in full (six bytes for every byte of its
// strings); FitsBumpBuffer checks that before anything runs.
inline constexpr std::size_t kBumpCapacity = 4096;

struct PointerSink {
  char* p;
  void put(const char* bytes, std::size_t n) {
    std::memcpy(p, bytes, n);
    p += n;
  }
};

inline std::string_view BumpPartition(char* buffer, const Scenario& s, PeerClock& clock) {
  PointerSink sink{buffer};
  PutPartitionRecord(sink, s, clock);
  return {buffer, static_cast<std::size_t>(sink.p - buffer)};
}

inline std::string_view BumpGroup(char* buffer, const Scenario& s, PeerClock& clock) {
  PointerSink sink{buffer};
  PutGroupRecord(sink, s, clock);
  return {buffer, static_cast<std::size_t>(sink.p - buffer)};
}

// True when the scenario's records fit the fixed buffer however much their strings escape.
inline bool FitsBumpBuffer(const Scenario& s) {
  std::size_t strings = s.g1.Name.size() + s.g1NodeIDs.size() + s.g1PartitionIDs.size();
  for (const std::string& label : s.g1.Labels) strings += label.size();
  for (const auto& p : *s.pm.GetPartitions()) {
    strings += p.ID.size();
    if (p.Members) {
      for (const std::string& m : *p.Members) strings += m.size();
    }
  }
  return 6 * strings + 512 <= kBumpCapacity;  // 512: the constant pieces and the time
}

}  // namespace nodepart::bench

// ---- {fmt} with FMT_COMPILE and an escaping formatter ----

namespace nodepart::bench {

// A string to write quoted and escaped by `table`.
struct Escaped {
  std::string_view text;
  const EscapeTable* table;
};
struct PartitionsOf {
  const Scenario* scenario;
};
struct GroupOf {
  const Group* group;
};

template <typename Iterator>
struct IteratorSink {
  Iterator out;
  void put(const char* bytes, std::size_t n) {
    out = fmt::format_to(out, FMT_COMPILE("{}"), std::string_view(bytes, n));
  }
};

// The formatters below accept no format options.
struct NoSpecification {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
};

}  // namespace nodepart::bench

template <>
struct fmt::formatter<nodepart::bench::Escaped> : nodepart::bench::NoSpecification {
  template <typename Context>
  auto format(const nodepart::bench::Escaped& e, Context& ctx) const {
    nodepart::bench::IteratorSink<decltype(ctx.out())> sink{ctx.out()};
    nodepart::bench::PutString(sink, e.text, *e.table);
    return sink.out;
  }
};

template <>
struct fmt::formatter<nodepart::bench::PartitionsOf> : nodepart::bench::NoSpecification {
  template <typename Context>
  auto format(const nodepart::bench::PartitionsOf& p, Context& ctx) const {
    nodepart::bench::IteratorSink<decltype(ctx.out())> sink{ctx.out()};
    nodepart::bench::PutPartitions(sink, *p.scenario);
    return sink.out;
  }
};

template <>
struct fmt::formatter<nodepart::bench::GroupOf> : nodepart::bench::NoSpecification {
  template <typename Context>
  auto format(const nodepart::bench::GroupOf& g, Context& ctx) const {
    nodepart::bench::IteratorSink<decltype(ctx.out())> sink{ctx.out()};
    nodepart::bench::PutGroup(sink, *g.group);
    return sink.out;
  }
};

namespace nodepart::bench {

inline void FmtPartition(fmt::memory_buffer& out, const Scenario& s, PeerClock& clock) {
  out.clear();
  fmt::format_to(std::back_inserter(out),
                 FMT_COMPILE("{{\"level\":\"info\",\"manager.partitions\":{},\"time\":\"{}\","
                             "\"message\":\"partition manager\"}}\n"),
                 PartitionsOf{&s}, clock.Now());
}

inline void FmtGroup(fmt::memory_buffer& out, const Scenario& s, PeerClock& clock) {
  out.clear();
  fmt::format_to(std::back_inserter(out),
                 FMT_COMPILE("{{\"level\":\"info\",\"group\":{},\"found node IDs in manager\":{},"
                             "\"partitions containing found nodes\":{},\"time\":\"{}\","
                             "\"message\":\"group 1\"}}\n"),
                 GroupOf{&s.g1}, Escaped{s.g1NodeIDs, &kRecordTable},
                 Escaped{s.g1PartitionIDs, &kRecordTable}, clock.Now());
}

}  // namespace nodepart::bench

#endif  // NODEPART_BENCH_HANDWRITTEN_HPP_
