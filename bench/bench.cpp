// SPDX-License-Identifier: MIT
// nodepart's benchmarks, side by side with what a user might pick instead:
//   - assembling the partition record and the first group record in memory (time included,
//     no write) with nodepart, nlohmann::ordered_json, RapidJSON's Writer and a plain appender
//     into a reused std::string, with heap allocations per record as a counter;
//   - a whole record written to /dev/null against a bare write(2) of the same bytes;
//   - the manager's member lookups against std::find over one vector of the same strings;
//   - group resolution for groups of 10, 100 and 1,000 labels.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <nodepart/groups/groups.hpp>
#include <nodepart/json/encoder.hpp>
#include <nodepart/logging/logger.hpp>
#include <nodepart/partitions/manager.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Every heap allocation of the process is counted, so each benchmark can report its own.
namespace {
// Times nodepart's logging, member lookups and group resolution against alternatives, within one
// program. main first has CheckPeersAgree prove that the three peer builders produce nodepart's
// exact bytes, then lets Google Benchmark run the registered cases. The replaced operators new
// below add to this counter; an assembly benchmark reads it just before its loop, and
// ReportAllocations turns the difference into a figure per iteration. The cases share a lazily
// built scenario, one /dev/null descriptor and a cache of lookup fixtures, each fetched before the
// loop starts so that setup is not timed.
std::atomic<std::size_t> allocations{0};
}  // namespace

// The array form of new reaches this one through the standard library's default, so it is counted
// too. Relaxed order is enough because the counter guards no other data. malloc(0) may return
// null, which would look like a failure here, so a size of zero asks for one byte.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Same count, but a failed malloc comes back as null instead of an exception, as the nothrow form
// promises.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
// Blocks come from malloc above, so each matching delete has to end in free; leaving one form to
// the library would split the pair between two owners.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using nodepart::groups::Group;
using nodepart::logging::Logger;
using nodepart::logging::Record;
using StringManager = nodepart::partitions::Manager<std::string>;

// Reports the allocations made since `start` per iteration.
void ReportAllocations(benchmark::State& state, std::size_t start) {
  // Call this after the loop, when state.iterations() holds the final number. For example, 3000
  // allocations over 1000 iterations are reported as 3 per record.
  const std::size_t made = allocations.load(std::memory_order_relaxed) - start;
  state.counters["allocs_per_record"] =
      benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
}

int DevNull() {
  // Opened at the first call and kept for the life of the process, so later calls cost only the
  // check of the static.
  static const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

// The program's scenario: its manager, its first group and that group's two JSON texts.
struct Scenario {
  StringManager pm;
  Group g1{"group1", {"nid0001", "nid0002", "hello"}};
  std::string g1NodeIDs;
  std::string g1PartitionIDs;

  // test1 starts with nid0003 and then gains nid0001, while test2 is created without a member list
  // and gains nid0002. The order of the calls matters: a partition must exist before a node is
  // added to it, and both additions must come before the group is resolved against the manager
  // below.
  Scenario() {
    static_cast<void>(pm.CreatePartition("test1", std::vector<std::string>{"nid0003"}));
    static_cast<void>(pm.CreatePartition("test2", std::nullopt));
    static_cast<void>(pm.AddNodeToPartition("test1", "nid0001"));
    static_cast<void>(pm.AddNodeToPartition("test2", "nid0002"));
    // The resolved lists are encoded to JSON text once, here. The records later carry that text as
    // a plain string, so its quotes are escaped a second time: ["nid0001"] appears in the line as
    // "[\"nid0001\"]".
    static_cast<void>(nodepart::json::Append(g1NodeIDs, g1.GetNodeIDs(pm), {.escapeHtml = true}));
    static_cast<void>(
        nodepart::json::Append(g1PartitionIDs, g1.GetPartitions(pm), {.escapeHtml = true}));
  }
};

const Scenario& TheScenario() {
  // Built on first use and constant afterwards. The benchmarks call this before their loops, which
  // keeps the construction out of both time and counts.
  static const Scenario scenario;
  return scenario;
}

// The peers' time field: the local time of the current second, formatted with localtime_r and
// strftime only when the second changes, as any careful logger would.
class PeerClock {
 public:
  // Returns a view into text_, which the next call may overwrite once the second has changed, so a
  // caller must copy the text before asking again. Within one second the call costs a time() and a
  // comparison.
  std::string_view Now() {
    const std::time_t now = std::time(nullptr);
    if (now != second_) {
      second_ = now;
      std::tm local{};
      localtime_r(&now, &local);
      length_ = std::strftime(text_, sizeof text_, "%Y-%m-%dT%H:%M:%S", &local);
      const long offset = local.tm_gmtoff;
      if (offset == 0) {
        text_[length_++] = 'Z';
      } else {
        // The sign is printed separately, so the division works on the magnitude. An offset of
        // -12600 seconds gives 210 minutes, then 210 / 60 = 3 and 210 % 60 = 30, written "-03:30".
        const long minutes = (offset < 0 ? -offset : offset) / 60;
        length_ += static_cast<std::size_t>(std::snprintf(text_ + length_, sizeof text_ - length_,
                                                          "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                                                          minutes / 60, minutes % 60));
      }
    }
    return {text_, length_};
  }

 private:
  // No current time equals -1, so the first call to Now() formats the text.
  std::time_t second_ = -1;
  char text_[48] = {};
  std::size_t length_ = 0;
};

// ---- nodepart ----

std::string_view NodepartPartition(Record& record, const Scenario& s) {
  // Finish completes the line and returns a view of it without writing it out; callers here keep
  // the record alive while they read that view.
  return record.Value("manager.partitions", s.pm.GetPartitions()).Finish("partition manager");
}

std::string_view NodepartGroup(Record& record, const Scenario& s) {
  // The group goes in as a nested object, but the two resolved lists are the scenario's ready-made
  // texts and come out as escaped strings. Names and order of these fields must match the three
  // peer versions below.
  return record.Value("group", s.g1)
      .Value("found node IDs in manager", s.g1NodeIDs)
      .Value("partitions containing found nodes", s.g1PartitionIDs)
      .Finish("group 1");
}

// ---- nlohmann::ordered_json ----

using Ordered = nlohmann::ordered_json;

// Builds a whole document tree and then serialises it. The ordered variant keeps keys in insertion
// order; the default nlohmann::json would sort them, and the bytes would no longer match
// nodepart's.
std::string NlohmannPartition(const Scenario& s, PeerClock& clock) {
  Ordered record;
  record["level"] = "info";
  Ordered partitions = Ordered::array();
  for (const auto& p : *s.pm.GetPartitions()) {
    Ordered partition;
    partition["ID"] = p.ID;
    // A partition without a member list has to appear as null, distinct from an empty list, which
    // gives []. Both branches are wrapped in Ordered so that the conditional has one type.
    partition["Members"] = p.Members ? Ordered(*p.Members) : Ordered(nullptr);
    partitions.push_back(std::move(partition));
  }
  record["manager.partitions"] = std::move(partitions);
  record["time"] = clock.Now();
  record["message"] = "partition manager";
  std::string line = record.dump();
  // dump() produces only the JSON value, so the newline that ends a log line is added by hand.
  line.push_back('\n');
  return line;
}

// The same steps for the group record, with the group built as its own object and then moved into
// place, which avoids copying its subtree.
std::string NlohmannGroup(const Scenario& s, PeerClock& clock) {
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

void RapidString(RapidWriter& w, std::string_view s) {
  // The length is passed explicitly because a string_view need not end in a null character.
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

void RapidStrings(RapidWriter& w, const std::vector<std::string>& list) {
  w.StartArray();
  for (const std::string& s : list) RapidString(w, s);
  w.EndArray();
}

void RapidPartition(rapidjson::StringBuffer& buffer, RapidWriter& w, const Scenario& s,
                    PeerClock& clock) {
  // Both resets are needed before reuse: Clear drops the previous line's bytes, and Reset makes
  // the writer forget that it has already completed a root value. Without the second, starting
  // another object would break the writer's one-root rule.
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
  // Put straight into the buffer, past the writer, since a newline after the root is not a JSON
  // token the writer could emit.
  buffer.Put('\n');
}

void RapidGroup(rapidjson::StringBuffer& buffer, RapidWriter& w, const Scenario& s,
                PeerClock& clock) {
  // Same reuse rule as in RapidPartition. The writer inserts commas and colons itself, so only the
  // order of the calls decides the layout.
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

void PlainString(std::string& out, std::string_view s, bool structured) {
  // `structured` selects between two slightly different rule sets. When true, as for values inside
  // encoded data, U+2028 and U+2029 are escaped and 0x7F passes through; when false, as for
  // top-level keys, the time and the message, it is the other way round.
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Characters with a short escape are finished here, and `continue` moves the for loop on to
    // the next byte. Whatever remains falls through to the range tests below.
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
      // The remaining size is passed along so that a sequence cut off by the end of the string can
      // be told from a complete one.
      const std::size_t length = nodepart::json::Utf8SequenceLength(
          reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
      if (length == 0) {
        // A length of 0 marks bytes that are not valid UTF-8. Only the loop's own increment
        // follows, so one byte is replaced and decoding resumes at the very next one.
        out.append("\\ufffd");
      } else if (structured && length == 3 && s.substr(i, 3) == "\u2028") {
        out.append("\\u2028");
      } else if (structured && length == 3 && s.substr(i, 3) == "\u2029") {
        out.append("\\u2029");
      } else {
        out.append(s.substr(i, length));
      }
      // The loop adds one itself, so a sequence of three bytes advances i by two here and by three
      // in total.
      if (length > 1) i += length - 1;
    }
  }
  out += '"';
}

// Elements count as structured text, and the comma goes in front of each element but the first, so
// an empty list gives [].
void PlainList(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) out += ',';
    PlainString(out, list[i], true);
  }
  out += ']';
}

void PlainEnd(std::string& out, PeerClock& clock, std::string_view message) {
  // The leading comma means at least one field must already be in `out`. This also closes the
  // outer object and ends the line, so nothing may be appended after it.
  out.append(R"(,"time":)");
  PlainString(out, clock.Now(), false);
  out.append(R"(,"message":)");
  PlainString(out, message, false);
  out.append("}\n");
}

void PlainPartition(std::string& out, const Scenario& s, PeerClock& clock) {
  // Clearing keeps the string's capacity in practice, so once the buffer is large enough, later
  // records reuse it.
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
      // The same distinction as in the other builders: an absent list is written as null, an empty
      // one as [].
      PlainList(out, *p.Members);
    } else {
      out.append("null");
    }
    out += '}';
  }
  out += ']';
  PlainEnd(out, clock, "partition manager");
}

void PlainGroup(std::string& out, const Scenario& s, PeerClock& clock) {
  out.clear();
  out.append(R"({"level":"info",)");
  // Top-level keys use the unstructured rules while the names, labels and texts below use the
  // structured ones, matching how nodepart treats keys and values.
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

// Every peer must build exactly nodepart's bytes; the run stops if one does not.
void CheckPeersAgree() {
  const Scenario& s = TheScenario();
  const Logger logger(DevNull());
  // Each builder reads the clock for itself, so a second that turns halfway through makes correct
  // lines differ. A retry moves past that; three mismatches in a row are taken as a real
  // difference and end the program with status 1.
  for (int attempt = 0; attempt < 3; ++attempt) {
    PeerClock clock;
    Record partitionRecord = logger.Info();
    // Copied into a string of its own, so the comparisons below do not depend on the record's
    // storage.
    const std::string partition(NodepartPartition(partitionRecord, s));
    Record groupRecord = logger.Info();
    const std::string group(NodepartGroup(groupRecord, s));
    rapidjson::StringBuffer buffer;
    RapidWriter writer(buffer);
    std::string plain;
    bool same = NlohmannPartition(s, clock) == partition && NlohmannGroup(s, clock) == group;
    // The buffer and the plain string are each used for both records in turn, so every result must
    // be compared before the next build overwrites it.
    RapidPartition(buffer, writer, s, clock);
    same = same && buffer.GetString() == partition;
    RapidGroup(buffer, writer, s, clock);
    same = same && buffer.GetString() == group;
    PlainPartition(plain, s, clock);
    same = same && plain == partition;
    PlainGroup(plain, s, clock);
    same = same && plain == group;
    if (same) return;  // else the second may have turned meanwhile: try again
  }
  std::fprintf(stderr, "bench: the peers do not build the same records as nodepart\n");
  std::exit(1);
}

// ---- 1, 2: record assembly ----

template <std::string_view (*Build)(Record&, const Scenario&)>
void BM_Assemble_Nodepart(benchmark::State& state) {
  const Scenario& s = TheScenario();
  const Logger logger(DevNull());
  // Read after the scenario and the logger exist, so that only what the loop allocates is
  // reported.
  const std::size_t start = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    Record record = logger.Info();
    const std::string_view line = Build(record, s);
    benchmark::DoNotOptimize(line.data());
    // DoNotOptimize keeps the pointer alive; the clobber additionally makes the compiler treat the
    // bytes behind it as read, so the stores that build the line cannot be dropped.
    benchmark::ClobberMemory();
  }
  ReportAllocations(state, start);
}

// Nothing but the clock carries over between iterations: the document tree and the returned string
// are created and destroyed inside the timed loop.
template <std::string (*Build)(const Scenario&, PeerClock&)>
void BM_Assemble_Nlohmann(benchmark::State& state) {
  const Scenario& s = TheScenario();
  PeerClock clock;
  const std::size_t start = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    const std::string line = Build(s, clock);
    benchmark::DoNotOptimize(line.data());
  }
  ReportAllocations(state, start);
}

template <void (*Build)(rapidjson::StringBuffer&, RapidWriter&, const Scenario&, PeerClock&)>
void BM_Assemble_RapidJSON(benchmark::State& state) {
  const Scenario& s = TheScenario();
  PeerClock clock;
  rapidjson::StringBuffer buffer;
  RapidWriter writer(buffer);
  Build(buffer, writer, s, clock);  // the buffer reaches its size once
  const std::size_t start = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    Build(buffer, writer, s, clock);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  ReportAllocations(state, start);
}

template <void (*Build)(std::string&, const Scenario&, PeerClock&)>
void BM_Assemble_Plain(benchmark::State& state) {
  const Scenario& s = TheScenario();
  PeerClock clock;
  std::string out;
  // One reservation ahead of the snapshot, so records that fit in 1024 bytes add no allocation of
  // their own.
  out.reserve(1024);
  const std::size_t start = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    Build(out, s, clock);
    benchmark::DoNotOptimize(out.data());
  }
  ReportAllocations(state, start);
}

BENCHMARK(BM_Assemble_Nodepart<NodepartPartition>)->Name("BM_Assemble/partition/nodepart");
BENCHMARK(BM_Assemble_Plain<PlainPartition>)->Name("BM_Assemble/partition/plain_string");
BENCHMARK(BM_Assemble_RapidJSON<RapidPartition>)->Name("BM_Assemble/partition/rapidjson");
BENCHMARK(BM_Assemble_Nlohmann<NlohmannPartition>)->Name("BM_Assemble/partition/nlohmann");
BENCHMARK(BM_Assemble_Nodepart<NodepartGroup>)->Name("BM_Assemble/group/nodepart");
BENCHMARK(BM_Assemble_Plain<PlainGroup>)->Name("BM_Assemble/group/plain_string");
BENCHMARK(BM_Assemble_RapidJSON<RapidGroup>)->Name("BM_Assemble/group/rapidjson");
BENCHMARK(BM_Assemble_Nlohmann<NlohmannGroup>)->Name("BM_Assemble/group/nlohmann");

// A record of about 4 KiB, the most that stays in the record's inline buffer.
void BM_Assemble_Nodepart4KiB(benchmark::State& state) {
  const Logger logger(DevNull());
  // The level, time and message around the text take about 80 bytes with a numeric offset, which
  // brings the line to roughly 4080 bytes, just below 4096.
  const std::string text(4000, 'x');
  const std::size_t start = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    Record record = logger.Info();
    const std::string_view line = record.Str("text", text).Finish("4 KiB");
    benchmark::DoNotOptimize(line.data());
  }
  ReportAllocations(state, start);
}
BENCHMARK(BM_Assemble_Nodepart4KiB)->Name("BM_Assemble/4KiB/nodepart");

// ---- 3: a whole record with its write ----

void BM_Write_Nodepart(benchmark::State& state) {
  const Scenario& s = TheScenario();
  const Logger logger(DevNull());
  for (auto _ : state) {
    // Msg ends the chain where the assembly cases use Finish, so this loop includes the write as
    // well as the building.
    logger.Info().Value("manager.partitions", s.pm.GetPartitions()).Msg("partition manager");
  }
}
BENCHMARK(BM_Write_Nodepart)->Name("BM_Write/partition/nodepart");

void BM_Write_Bare(benchmark::State& state) {
  const Logger logger(DevNull());
  Record record = logger.Info();
  // The line is built once and copied before the loop, which leaves only the system call to time.
  // Subtracting this result from the nodepart case shows what assembling the record adds.
  const std::string line(NodepartPartition(record, TheScenario()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(DevNull(), line.data(), line.size()));
  }
}
BENCHMARK(BM_Write_Bare)->Name("BM_Write/partition/bare_write");

// ---- 4: manager lookups against std::find ----

// `members` node IDs spread evenly over `partitions` partitions, and the same strings in one
// vector in the same order.
struct Lookups {
  StringManager pm;
  std::vector<std::string> flat;
  // 0 asks for the first string, 1 for the last and any other value for one that is not there,
  // since the stored names all begin with "nid". `flat` must not be empty for the first two.
  std::string Target(int where) const {
    if (where == 0) return flat.front();
    if (where == 1) return flat.back();
    return "absent";
  }
};

const Lookups& LookupsFor(int members, int partitions) {
  static std::map<std::pair<int, int>, std::unique_ptr<Lookups>> cache;
  // The reference is to the map's own slot, so filling it below stores the fixture for later
  // calls. Benchmarks with the same pair of sizes therefore share one fixture instead of building
  // it again.
  std::unique_ptr<Lookups>& entry = cache[{members, partitions}];
  if (!entry) {
    entry = std::make_unique<Lookups>();
    char id[16];
    for (int p = 0; p < partitions; ++p) {
      std::vector<std::string> list;
      // Multiplying before dividing gives neighbouring ranges that meet exactly, with no gap or
      // overlap. For 1000 members in 10 partitions, p = 3 covers m = 300 to 399.
      for (int m = p * members / partitions; m < (p + 1) * members / partitions; ++m) {
        std::snprintf(id, sizeof id, "nid%07d", m);
        list.emplace_back(id);
        entry->flat.emplace_back(id);
      }
      static_cast<void>(entry->pm.CreatePartition("p" + std::to_string(p), std::move(list)));
    }
  }
  return *entry;
}

void LookupArguments(benchmark::internal::Benchmark* b) {
  for (const int members : {10, 1000, 100000}) {
    for (const int partitions : {1, 10, 100}) {
      // Avoids partitions with no members: 10 members are tried with 1 and 10 partitions but not
      // with 100. That leaves eight size pairs, each run for all three targets.
      if (partitions > members) continue;
      for (const int where : {0, 1, 2}) b->Args({members, partitions, where});
    }
  }
  b->ArgNames({"members", "partitions", "where"});
}

template <typename Lookup>
void RunLookup(benchmark::State& state, Lookup lookup) {
  // The fixture and the target are prepared before the loop, so the first use of a size pays for
  // its construction outside the timing.
  const Lookups& l = LookupsFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string target = l.Target(static_cast<int>(state.range(2)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup(l, target));
  }
}

void BM_ContainsMember(benchmark::State& state) {
  RunLookup(state, [](const Lookups& l, const std::string& t) { return l.pm.ContainsMember(t); });
}
void BM_LookupMember(benchmark::State& state) {
  RunLookup(state, [](const Lookups& l, const std::string& t) { return l.pm.LookupMember(t); });
}
void BM_LookupPartitionByMemberID(benchmark::State& state) {
  RunLookup(state, [](const Lookups& l, const std::string& t) {
    return l.pm.LookupPartitionByMemberID(t);
  });
}
void BM_StdFind(benchmark::State& state) {
  RunLookup(state, [](const Lookups& l, const std::string& t) {
    // The baseline is a linear scan: the first target stops it after one comparison, while the
    // last and the absent ones make it walk the whole vector.
    return std::find(l.flat.begin(), l.flat.end(), t) != l.flat.end();
  });
}
BENCHMARK(BM_ContainsMember)->Apply(LookupArguments);
BENCHMARK(BM_LookupMember)->Apply(LookupArguments);
BENCHMARK(BM_LookupPartitionByMemberID)->Apply(LookupArguments);
BENCHMARK(BM_StdFind)->Apply(LookupArguments);

// ---- 5: group resolution ----

// A group of `labels` labels, every other one a node ID held by a manager of 10 partitions.
struct Resolution {
  StringManager pm;
  Group group;
};

Resolution MakeResolution(int labels) {
  Resolution r;
  r.group.Name = "bench";
  char id[16];
  for (int p = 0; p < 10; ++p) {
    std::vector<std::string> list;
    // The same even split as in LookupsFor, over ten partitions: 10 labels give each partition one
    // member, 1000 labels give each a hundred.
    for (int m = p * labels / 10; m < (p + 1) * labels / 10; ++m) {
      std::snprintf(id, sizeof id, "nid%07d", m);
      list.emplace_back(id);
    }
    static_cast<void>(r.pm.CreatePartition("p" + std::to_string(p), std::move(list)));
  }
  for (int i = 0; i < labels; ++i) {
    // Even i names a node the manager holds, odd i a label it does not know, so half the labels
    // resolve. With 10 labels the matches are nodes 0, 2, 4, 6 and 8, which lie in five of the ten
    // partitions; from 100 labels on, every partition has a match.
    std::snprintf(id, sizeof id, i % 2 == 0 ? "nid%07d" : "label%05d", i);
    r.group.Labels.emplace_back(id);
  }
  return r;
}

void BM_GetNodeIDs(benchmark::State& state) {
  const Resolution r = MakeResolution(static_cast<int>(state.range(0)));
  // The returned result is destroyed within the iteration, so its release is part of the time.
  for (auto _ : state) benchmark::DoNotOptimize(r.group.GetNodeIDs(r.pm));
}
void BM_GetPartitions(benchmark::State& state) {
  const Resolution r = MakeResolution(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(r.group.GetPartitions(r.pm));
}
BENCHMARK(BM_GetNodeIDs)->Arg(10)->Arg(100)->Arg(1000)->ArgName("labels");
BENCHMARK(BM_GetPartitions)->Arg(10)->Arg(100)->Arg(1000)->ArgName("labels");

}  // namespace

int main(int argc, char** argv) {
  // Runs before the command line is even parsed, so no timing is produced for peers that build
  // different bytes.
  CheckPeersAgree();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
