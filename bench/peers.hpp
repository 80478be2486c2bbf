// The partition record and the first group record of the program, built by nodepart and by
// the peers a careful user might pick instead, all with the same time field. Every peer builds
// exactly nodepart's bytes: PeersAgree checks that before anything is timed.
#ifndef NODEPART_BENCH_PEERS_HPP_
#define NODEPART_BENCH_PEERS_HPP_

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <nodepart/json/escape.hpp>
#include <nodepart/logging/logger.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support.hpp"

namespace nodepart::bench {

using logging::Logger;
using logging::Record;

// ---- nodepart ----

inline std::string_view NodepartPartition(Record& record, const Scenario& s) {
  return record.Value("manager.partitions", s.pm.GetPartitions()).Finish("partition manager");
}

inline std::string_view NodepartGroup(Record& record, const Scenario& s) {
  return record.Value("group", s.g1)
      .Value("found node IDs in manager", s.g1NodeIDs)
      .Value("partitions containing found nodes", s.g1PartitionIDs)
      .Finish("group 1");
}

// ---- nlohmann::ordered_json ----

using Ordered = nlohmann::ordered_json;

inline std::string NlohmannPartition(const Scenario& s, PeerClock& clock) {
  Ordered record;
  record["level"] = "info";
  Ordered partitions = Ordered::array();
  for (const auto& p : *s.pm.GetPartitions()) {
    Ordered partition;
    partition["ID"] = p.ID;
    partition["Members"] = p.Members ? Ordered(*p.Members) : Ordered(nullptr);
    partitions.push_back(std::move(partition));
  }
  record["manager.partitions"] = std::move(partitions);
  record["time"] = clock.Now();
  record["message"] = "partition manager";
  std::string line = record.dump();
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

inline void RapidString(RapidWriter& w, std::string_view s) {
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

inline void RapidStrings(RapidWriter& w, const std::vector<std::string>& list) {
  w.StartArray();
  for (const std::string& s : list) RapidString(w, s);
  w.EndArray();
}

inline void RapidPartition(rapidjson::StringBuffer& buffer, RapidWriter& w, const Scenario& s,
                           PeerClock& clock) {
  buffer.Clear();
  w.Reset(buffer);
  w.StartObject();
  w.Key("level");
  w.String("info");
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
  w.Key("time");
  RapidString(w, clock.Now());
  w.Key("message");
  w.String("partition manager");
  w.EndObject();
  buffer.Put('\n');
}

inline void RapidGroup(rapidjson::StringBuffer& buffer, RapidWriter& w, const Scenario& s,
                       PeerClock& clock) {
  buffer.Clear();
  w.Reset(buffer);
  w.StartObject();
  w.Key("level");
  w.String("info");
  w.Key("group");
  w.StartObject();
  w.Key("Name");
  RapidString(w, s.g1.Name);
  w.Key("Labels");
  RapidStrings(w, s.g1.Labels);
  w.EndObject();
  w.Key("found node IDs in manager");
  RapidString(w, s.g1NodeIDs);
  w.Key("partitions containing found nodes");
  RapidString(w, s.g1PartitionIDs);
  w.Key("time");
  RapidString(w, clock.Now());
  w.Key("message");
  w.String("group 1");
  w.EndObject();
  buffer.Put('\n');
}

// ---- a plain appender into a reused std::string, with the same escaping rules ----

inline void PlainString(std::string& out, std::string_view s, bool structured) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out.append("\\\"");
        continue;
      case '\\':
        out.append("\\\\");
        continue;
      case '\b':
        out.append("\\b");
        continue;
      case '\t':
        out.append("\\t");
        continue;
      case '\n':
        out.append("\\n");
        continue;
      case '\f':
        out.append("\\f");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      default:
        break;
    }
    if (c < 0x20 || (c == 0x7F && !structured)) {
      out.append("\\u00");
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      const std::size_t length = json::Utf8SequenceLength(
          reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
      if (length == 0) {
        out.append("\\ufffd");
      } else if (structured && length == 3 && s.substr(i, 3) == "\u2028") {
        out.append("\\u2028");
      } else if (structured && length == 3 && s.substr(i, 3) == "\u2029") {
        out.append("\\u2029");
      } else {
        out.append(s.substr(i, length));
      }
      if (length > 1) i += length - 1;
    }
  }
  out += '"';
}

inline void PlainList(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) out += ',';
    PlainString(out, list[i], true);
  }
  out += ']';
}

inline void PlainEnd(std::string& out, PeerClock& clock, std::string_view message) {
  out.append(R"(,"time":)");
  PlainString(out, clock.Now(), false);
  out.append(R"(,"message":)");
  PlainString(out, message, false);
  out.append("}\n");
}

inline void PlainPartition(std::string& out, const Scenario& s, PeerClock& clock) {
  out.clear();
  out.append(R"({"level":"info",)");
  PlainString(out, "manager.partitions", false);
  out += ':';
  out += '[';
  bool first = true;
  for (const auto& p : *s.pm.GetPartitions()) {
    if (!first) out += ',';
    first = false;
    out.append(R"({"ID":)");
    PlainString(out, p.ID, true);
    out.append(R"(,"Members":)");
    if (p.Members) {
      PlainList(out, *p.Members);
    } else {
      out.append("null");
    }
    out += '}';
  }
  out += ']';
  PlainEnd(out, clock, "partition manager");
}

inline void PlainGroup(std::string& out, const Scenario& s, PeerClock& clock) {
  out.clear();
  out.append(R"({"level":"info",)");
  PlainString(out, "group", false);
  out.append(R"(:{"Name":)");
  PlainString(out, s.g1.Name, true);
  out.append(R"(,"Labels":)");
  PlainList(out, s.g1.Labels);
  out += '}';
  out += ',';
  PlainString(out, "found node IDs in manager", false);
  out += ':';
  PlainString(out, s.g1NodeIDs, true);
  out += ',';
  PlainString(out, "partitions containing found nodes", false);
  out += ':';
  PlainString(out, s.g1PartitionIDs, true);
  PlainEnd(out, clock, "group 1");
}

// True when every peer builds exactly nodepart's two records.
inline bool PeersAgree() {
  const Scenario& s = TheScenario();
  const Logger logger(DevNull());
  for (int attempt = 0; attempt < 3; ++attempt) {
    PeerClock clock;
    Record partitionRecord = logger.Info();
    const std::string partition(NodepartPartition(partitionRecord, s));
    Record groupRecord = logger.Info();
    const std::string group(NodepartGroup(groupRecord, s));
    rapidjson::StringBuffer buffer;
    RapidWriter writer(buffer);
    std::string plain;
    bool same = NlohmannPartition(s, clock) == partition && NlohmannGroup(s, clock) == group;
    RapidPartition(buffer, writer, s, clock);
    same = same && buffer.GetString() == partition;
    RapidGroup(buffer, writer, s, clock);
    same = same && buffer.GetString() == group;
    PlainPartition(plain, s, clock);
    same = same && plain == partition;
    PlainGroup(plain, s, clock);
    same = same && plain == group;
    if (same) return true;  // else the second may have turned meanwhile: try again
  }
  return false;
}

}  // namespace nodepart::bench

#endif  // NODEPART_BENCH_PEERS_HPP_
