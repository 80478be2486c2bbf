// SPDX-License-Identifier: MIT
// Node sets: expanding and folding 10^3, 10^5 and 10^6 names, nodepart's nodesets module against
// the hostlist functions of Slurm's C library (Debian's libslurm-dev), in one run.
//
// Shapes: contiguous (nid[0000001-1000000]), many gaps (every third number missing, so half as
// many ranges as names), and two-dimensional (rack[1-10000]-n[001-100]).
//   Expand: the folded text to the names, one per line, in a reused buffer.
//   Fold: the names, in order, to the folded text. nodepart from the list of names
//     (NodeSet::FromNames) and from the names as one comma-separated text (Parse, which is
//     what nodepart-nodeset does with standard input); Slurm by push_host, uniq and
//     ranged_string_malloc. In order, because Slurm's uniq is quadratic on shuffled names: on
//     10^6 of them it had not returned after four minutes.
// Both sides are checked to give the same names (and, for one number, the same folded text)
// before anything is timed. The replaced operator new counts the bytes a folded set holds:
// set_bytes is what stays allocated for the set once it is built, peak_bytes the most that was
// allocated while it was built (Slurm's malloc is not counted).
//
// `nodeset_bench --instructions=NAME` runs the benchmark NAME's operation once, with callgrind's
// instrumentation on around it only: run it under
//   valgrind --tool=callgrind --instr-atstart=no build/bench/bench/nodeset_bench --instructions=...
#include <malloc.h>
#include <slurm/slurm.h>
#include <valgrind/callgrind.h>

#include <benchmark/benchmark.h>
#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/node_set.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "benchmark_main.hpp"

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void Count(void* p) {
  if (p == nullptr) return;
  const std::size_t now = liveBytes += malloc_usable_size(p);
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  Count(p);
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  void* p = std::malloc(size == 0 ? 1 : size);
  Count(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p != nullptr) liveBytes -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

namespace nodesets = nodepart::nodesets;

enum Shape { kContiguous, kGaps, kTwoDimensional };
constexpr const char* kShapeNames[] = {"contiguous", "gaps", "2d"};

std::string Padded(std::uint64_t n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llu", width, static_cast<unsigned long long>(n));
  return buf;
}

// A shape at a size: its folded text and its names in sorted order.
struct Input {
  std::string folded;
  std::vector<std::string> names;
  std::string joined;  // the names, comma-separated
  // The folded text as Slurm can read it: it refuses a range of more than 65,536 names and
  // exits on a text of too many ranges, so the text comes in pieces.
  std::vector<std::string> slurmPieces;
};

// Splits a one-group text "p[r1,r2,...]s" into pieces of at most 1,000 ranges of at most 65,536
// numbers each.
std::vector<std::string> SlurmPieces(const std::string& folded) {
  const std::size_t open = folded.find('[');
  const std::size_t close = folded.find(']');
  if (folded.find('[', open + 1) != std::string::npos) return {folded};  // several groups
  const std::string prefix = folded.substr(0, open);
  const std::string suffix = folded.substr(close + 1);
  std::vector<std::string> ranges;
  std::string_view list(folded.data() + open + 1, close - open - 1);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view range = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const std::size_t dash = range.find('-');
    if (dash == std::string_view::npos) {
      ranges.emplace_back(range);
      continue;
    }
    const int width = static_cast<int>(dash);
    std::uint64_t lo = std::stoull(std::string(range.substr(0, dash)));
    const std::uint64_t hi = std::stoull(std::string(range.substr(dash + 1)));
    while (lo <= hi) {
      const std::uint64_t end = std::min(hi, lo + 65535);
      ranges.push_back(Padded(lo, width) + "-" + Padded(end, width));
      lo = end + 1;
    }
  }
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < ranges.size(); i += 1000) {
    std::string piece = prefix + "[";
    for (std::size_t k = i; k < std::min(ranges.size(), i + 1000); ++k) {
      if (k > i) piece += ',';
      piece += ranges[k];
    }
    pieces.push_back(piece + "]" + suffix);
  }
  return pieces;
}

Input Make(Shape shape, std::size_t count) {
  Input in;
  in.names.reserve(count);
  if (shape == kContiguous) {
    in.folded = "nid[" + Padded(1, 7) + "-" + Padded(count, 7) + "]";
    for (std::size_t i = 1; i <= count; ++i) in.names.push_back("nid" + Padded(i, 7));
  } else if (shape == kGaps) {
    in.folded = "nid[";
    for (std::size_t i = 1; in.names.size() < count; i += 3) {
      in.names.push_back("nid" + Padded(i, 7));
      if (in.names.size() == count) {
        in.folded += Padded(i, 7) + "]";
        break;
      }
      in.names.push_back("nid" + Padded(i + 1, 7));
      in.folded += Padded(i, 7) + "-" + Padded(i + 1, 7);
      in.folded += in.names.size() == count ? "]" : ",";
    }
  } else {
    const std::size_t racks = count / 100;
    in.folded = "rack[1-" + std::to_string(racks) + "]-n[001-100]";
    for (std::size_t r = 1; r <= racks; ++r) {
      for (int n = 1; n <= 100; ++n)
        in.names.push_back("rack" + std::to_string(r) + "-n" + Padded(n, 3));
    }
  }
  for (const std::string& name : in.names) {
    if (!in.joined.empty()) in.joined += ',';
    in.joined += name;
  }
  in.slurmPieces = SlurmPieces(in.folded);
  return in;
}

const Input& Cached(Shape shape, std::size_t count) {
  static std::map<std::pair<int, std::size_t>, Input> cache;
  auto [it, fresh] = cache.try_emplace({shape, count});
  if (fresh) it->second = Make(shape, count);
  return it->second;
}

// The operations, each returning what it produced so that it can be checked.
void ExpandNodepart(const Input& in, std::string& out) {
  nodesets::NodeSet set;
  if (nodesets::Parse(in.folded, set)) std::abort();
  out.clear();
  set.AppendNames(out, "\n");
  out += '\n';
}

void ExpandSlurm(const Input& in, std::string& out) {
  // A hostlist per piece: shift moves the ranges left behind it down once a range is used up,
  // which is quadratic in the ranges of one hostlist.
  out.clear();
  for (const std::string& piece : in.slurmPieces) {
    hostlist_t hl = slurm_hostlist_create(piece.c_str());
    while (char* host = slurm_hostlist_shift(hl)) {
      out += host;
      out += '\n';
      std::free(host);
    }
    slurm_hostlist_destroy(hl);
  }
}

void FoldNodepartNames(const Input& in, std::string& out) {
  nodesets::NodeSet set;
  if (nodesets::NodeSet::FromNames(in.names, set)) std::abort();
  out.clear();
  set.AppendFold(out);
}

void FoldNodepartText(const Input& in, std::string& out) {
  nodesets::NodeSet set;
  if (nodesets::Parse(in.joined, set)) std::abort();
  out.clear();
  set.AppendFold(out);
}

void FoldSlurm(const Input& in, std::string& out) {
  hostlist_t hl = slurm_hostlist_create(nullptr);
  for (const std::string& name : in.names) slurm_hostlist_push_host(hl, name.c_str());
  slurm_hostlist_uniq(hl);
  char* text = slurm_hostlist_ranged_string_malloc(hl);
  out.assign(text);
  std::free(text);
  slurm_hostlist_destroy(hl);
}

using Operation = void (*)(const Input&, std::string&);

struct Peer {
  const char* name;
  const char* op;  // "Expand" or "Fold"
  Operation run;
};

constexpr Peer kPeers[] = {
    {"nodepart", "Expand", ExpandNodepart},
    {"slurm", "Expand", ExpandSlurm},
    {"nodepart_names", "Fold", FoldNodepartNames},
    {"nodepart_text", "Fold", FoldNodepartText},
    {"slurm", "Fold", FoldSlurm},
};

constexpr std::size_t kSizes[] = {1000, 100000, 1000000};

std::string BenchName(const Peer& peer, Shape shape, std::size_t count) {
  return std::string("BM_") + peer.op + "/" + kShapeNames[shape] + "/" + std::to_string(count) +
         "/" + peer.name;
}

nodesets::NodeSet SetOf(std::string_view text) {
  nodesets::NodeSet set;
  if (nodesets::Parse(text, set)) std::abort();
  return set;
}

// The peers must agree before they are timed: the same names in the same order for Expand,
// the same set for Fold, and for names with one number the very same text.
bool Check() {
  bool ok = true;
  for (const std::size_t count : kSizes) {
    for (const Shape shape : {kContiguous, kGaps, kTwoDimensional}) {
      const Input& in = Cached(shape, count);
      std::string expected;
      for (const std::string& name : in.names) expected += name + "\n";
      const nodesets::NodeSet want = SetOf(in.folded);
      for (const Peer& peer : kPeers) {
        std::string out;
        peer.run(in, out);
        bool same = false;
        if (std::string_view(peer.op) == "Expand") {
          same = out == expected;
        } else {
          // Slurm folds a two-dimensional set one rack at a time: the same set, longer.
          same = (shape != kTwoDimensional || std::string_view(peer.name) == "slurm")
                     ? SetOf(out) == want && (shape == kTwoDimensional || out == in.folded)
                     : out == in.folded;
        }
        if (!same) {
          std::fprintf(stderr, "%s: a different result (%.80s...)\n",
                       BenchName(peer, shape, count).c_str(), out.c_str());
          ok = false;
        }
      }
    }
  }
  return ok;
}

void Run(benchmark::State& state, const Peer& peer, Shape shape, std::size_t count) {
  const Input& in = Cached(shape, count);
  std::string out;
  for (auto _ : state) {
    peer.run(in, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_name"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The bytes a set holds once built from its folded text, and from its names one by one.
void Memory(benchmark::State& state, Shape shape, std::size_t count, bool fromNames) {
  const Input& in = Cached(shape, count);
  std::size_t held = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = liveBytes.load();
    peakBytes = before;
    nodesets::NodeSet set;
    if (fromNames ? nodesets::Parse(in.joined, set).has_value()
                  : nodesets::Parse(in.folded, set).has_value()) {
      std::abort();
    }
    held = liveBytes.load() - before;
    peak = peakBytes.load() - before;
    benchmark::DoNotOptimize(&set);
  }
  state.counters["set_bytes"] = static_cast<double>(held);
  state.counters["peak_bytes"] = static_cast<double>(peak);
}

void Register() {
  for (const std::size_t count : kSizes) {
    for (const Shape shape : {kContiguous, kGaps, kTwoDimensional}) {
      for (const Peer& peer : kPeers) {
        benchmark::RegisterBenchmark(
            BenchName(peer, shape, count).c_str(),
            [&peer, shape, count](benchmark::State& s) { Run(s, peer, shape, count); })
            ->Unit(benchmark::kMillisecond);
      }
    }
    for (const bool fromNames : {false, true}) {
      benchmark::RegisterBenchmark(
          (std::string("BM_SetMemory/contiguous/") + std::to_string(count) +
           (fromNames ? "/from_names" : "/from_folded"))
              .c_str(),
          [count, fromNames](benchmark::State& s) { Memory(s, kContiguous, count, fromNames); })
          ->Iterations(1);
    }
  }
}

// Runs one benchmark's operation once, between callgrind's start and stop of instrumentation.
int Instructions(std::string_view name) {
  for (const std::size_t count : kSizes) {
    for (const Shape shape : {kContiguous, kGaps, kTwoDimensional}) {
      for (const Peer& peer : kPeers) {
        if (BenchName(peer, shape, count) != name) continue;
        const Input& in = Cached(shape, count);
        std::string out;
        out.reserve(in.names.size() * 16);
        CALLGRIND_START_INSTRUMENTATION;
        peer.run(in, out);
        CALLGRIND_STOP_INSTRUMENTATION;
        std::printf("%s: %zu bytes\n", name.data(), out.size());
        return 0;
      }
    }
  }
  std::fprintf(stderr, "no benchmark %s\n", name.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  return nodepart::bench::BenchmarkMain(argc, argv, Instructions, Check, Register);
}
