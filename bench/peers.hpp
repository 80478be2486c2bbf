// SPDX-License-Identifier: MIT
// The partition record and the first group record of the program, built by nodepart and by
// the peers a careful user might pick instead (nlohmann::ordered_json and RapidJSON here, the
// hand-written ones in handwritten.hpp), all with the same time field. Every peer builds
// exactly nodepart's bytes: PeersAgree checks that before anything is timed.
#ifndef NODEPART_BENCH_PEERS_HPP_
#define NODEPART_BENCH_PEERS_HPP_

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <nodepart/json/escape.hpp>
#include <nodepart/logging/logger.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "handwritten.hpp"
#include "support.hpp"

namespace nodepart::bench {

using logging::Logger;
using logging::Record;

// ---- nodepart ----

inline std::string_view NodepartPartition(Record& record, const Scenario& s) {
  // The call adds only the field of its own and the message. The level and time that the peers
  // write out by hand come from the record itself.
  return record.Value("manager.partitions", s.pm.GetPartitions()).Finish("partition manager");
}

// The node and partition IDs are read ready-made from the scenario, so this builds a record
// without resolving the group again.
inline std::string_view NodepartGroup(Record& record, const Scenario& s) {
  return record.Value("group", s.g1)
      .Value("found node IDs in manager", s.g1NodeIDs)
      .Value("partitions containing found nodes", s.g1PartitionIDs)
      .Finish("group 1");
}

// ---- nlohmann::ordered_json ----

using Ordered = nlohmann::ordered_json;

// ordered_json keeps keys in insertion order, so the order of these assignments is the order of
// the fields in the line. Moving one would break the byte comparison in PeersAgree.
inline std::string NlohmannPartition(const Scenario& s, PeerClock& clock) {
  Ordered record;
  record["level"] = "info";
  Ordered partitions = Ordered::array();
  for (const auto& p : *s.pm.GetPartitions()) {
    Ordered partition;
    partition["ID"] = p.ID;
    // A null Members pointer becomes JSON null, while a list that exists but is empty becomes [].
    partition["Members"] = p.Members ? Ordered(*p.Members) : Ordered(nullptr);
    partitions.push_back(std::move(partition));
  }
  record["manager.partitions"] = std::move(partitions);
  record["time"] = clock.Now();
  record["message"] = "partition manager";
  std::string line = record.dump();
  // dump() ends at the closing brace, and the newline is part of the record being compared.
  line.push_back('\n');
  return line;
}

inline std::string NlohmannGroup(const Scenario& s, PeerClock& clock) {
  Ordered record;
  record["level"] = "info";
  Ordered group;
  group["Name"] = s.g1.Name;
  group["Labels"] = s.g1.Labels;
  record["group"] = std::move(group);
  record["found node IDs in manager"] = s.g1NodeIDs;
  record["partitions containing found nodes"] = s.g1PartitionIDs;
  record["time"] = clock.Now();
  record["message"] = "group 1";
  std::string line = record.dump();
  line.push_back('\n');
  return line;
}

// ---- RapidJSON ----

using RapidWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Passing the length lets a view that is not null-terminated, or that holds a zero byte, be
// written whole.
inline void RapidString(RapidWriter& w, std::string_view s) {
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

inline void RapidStrings(RapidWriter& w, const std::vector<std::string>& list) {
  w.StartArray();
  for (const std::string& s : list) RapidString(w, s);
  w.EndArray();
}

// The level field that opens each record, and the time and message that close it.
inline void RapidBegin(rapidjson::StringBuffer& buffer, RapidWriter& w) {
  buffer.Clear();
  // A RapidJSON writer accepts one root value. Reset clears that state along with the nesting, so
  // the same writer can start another record in the emptied buffer.
  w.Reset(buffer);
  w.StartObject();
  w.Key("level");
  w.String("info");
}

inline void RapidEnd(rapidjson::StringBuffer& buffer, RapidWriter& w, PeerClock& clock,
                     std::string_view message) {
  w.Key("time");
  RapidString(w, clock.Now());
  w.Key("message");
  RapidString(w, message);
  w.EndObject();
  // The newline lies outside the JSON value, so it goes to the buffer directly and not through the
  // writer.
  buffer.Put('\n');
}

// Leaves the finished line in `buffer`, where it stays until the next RapidBegin clears it.
inline void RapidPartition(rapidjson::StringBuffer& buffer, RapidWriter& w, const Scenario& s,
                           PeerClock& clock) {
  RapidBegin(buffer, w);
  w.Key("manager.partitions");
  w.StartArray();
  for (const auto& p : *s.pm.GetPartitions()) {
    w.StartObject();
    w.Key("ID");
    RapidString(w, p.ID);
    w.Key("Members");
    if (p.Members) {
      RapidStrings(w, *p.Members);
    } else {
      w.Null();
    }
    w.EndObject();
  }
  w.EndArray();
  RapidEnd(buffer, w, clock, "partition manager");
}

inline void RapidGroup(rapidjson::StringBuffer& buffer, RapidWriter& w, const Scenario& s,
                       PeerClock& clock) {
  RapidBegin(buffer, w);
  w.Key("group");
  w.StartObject();
  w.Key("Name");
  RapidString(w, s.g1.Name);
  w.Key("Labels");
  RapidStrings(w, s.g1.Labels);
  w.EndObject();
  w.Key("found node IDs in manager");
  // Both ID fields are single JSON strings, unlike Labels above, which is an array.
  RapidString(w, s.g1NodeIDs);
  w.Key("partitions containing found nodes");
  RapidString(w, s.g1PartitionIDs);
  RapidEnd(buffer, w, clock, "group 1");
}

// True when the hand-written escaping writes what nodepart writes for strings that take every
// rule: controls, quotes, 0x7F, HTML characters, valid and invalid UTF-8, the line separators.
inline bool HandwrittenEscapingAgrees() {
  using namespace std::string_view_literals;
  // The sv suffix keeps the text that starts with a zero byte from being cut to nothing. The sixth
  // text has a stray continuation byte, an invalid byte and a sequence cut short. The last ends in
  // U+202A, which shares its first two bytes with the line separators and differs only in the
  // third.
  for (const std::string_view text :
       {"plain"sv, "a\"b\\c\b\t\n\f\r"sv, "\x00\x01\x1f\x7f"sv, "<&>"sv, "\u00e9\u20ac\U0001F600"sv,
        "a\x80z\xff\xe2\x82"sv, "\u2028x\u2029\xe2\x80\xaa"sv}) {
    std::string ours;
    std::string theirs;
    json::AppendRecordString(ours, text);
    StringSink sink{theirs};
    PutString(sink, text, kRecordTable);
    if (ours != theirs) return false;
    ours.clear();
    theirs.clear();
    json::AppendStructuredString(ours, text, false);
    // The sink still writes into `theirs`, so clearing the two strings is enough to run the second
    // table.
    PutString(sink, text, kStructuredTable);
    if (ours != theirs) return false;
  }
  return true;
}

// True when every peer builds exactly nodepart's two records.
inline bool PeersAgree() {
  const Scenario& s = TheScenario();
  if (!FitsBumpBuffer(s) || !HandwrittenEscapingAgrees()) return false;
  const Logger logger(DevNull());
  for (int attempt = 0; attempt < 3; ++attempt) {
    PeerClock clock;
    Record partitionRecord = logger.Info();
    const std::string partition(NodepartPartition(partitionRecord, s));
    Record groupRecord = logger.Info();
    const std::string group(NodepartGroup(groupRecord, s));
    const auto same = [&](std::string_view p, std::string_view g) {
      return p == partition && g == group;
    };
    bool agree = same(NlohmannPartition(s, clock), NlohmannGroup(s, clock));
    rapidjson::StringBuffer buffer;
    RapidWriter writer(buffer);
    RapidPartition(buffer, writer, s, clock);
    const std::string rapidPartition = buffer.GetString();
    RapidGroup(buffer, writer, s, clock);
    agree = agree && same(rapidPartition, buffer.GetString());
    std::string careful;
    CarefulPartition(careful, s, clock);
    const std::string carefulPartition = careful;
    CarefulGroup(careful, s, clock);
    agree = agree && same(carefulPartition, careful);
    char bump[kBumpCapacity];
    const std::string bumpPartition(BumpPartition(bump, s, clock));
    agree = agree && same(bumpPartition, BumpGroup(bump, s, clock));
    fmt::memory_buffer formatted;
    FmtPartition(formatted, s, clock);
    const std::string fmtPartition = fmt::to_string(formatted);
    FmtGroup(formatted, s, clock);
    agree = agree && same(fmtPartition, fmt::to_string(formatted));
    if (agree) return true;
    // Else the second may have turned meanwhile, or std::time's coarse clock may not have
    // turned yet where the logger's has: try again once it has.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace nodepart::bench

#endif  // NODEPART_BENCH_PEERS_HPP_
