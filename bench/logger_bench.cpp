// SPDX-License-Identifier: MIT
// The logger for applications, against what a user would write instead:
//   - a record from a child logger with three fixed fields, against the same record with the
//     three fields added per record, and against the record without them (the target: a child
//     record costs no more than that plus a copy of the fields' bytes, measured beside it);
//   - the same line from spdlog, its pattern holding the fixed fields and the time and fmt
//     formatting the record's own fields, checked to be byte for byte the same line first;
//   - each assembled in memory (Finish, and spdlog's formatter into its memory buffer), and
//     written to a regular file: spdlog's basic_file_sink_mt buffered by stdio as it ships, and
//     the same sink flushed after every record (flush_on(trace)), which, as ours, has the record
//     in the kernel when the call returns.
//
// With --instructions CASE N the program runs CASE N times and nothing else, for callgrind:
// bench/logger_callgrind.sh takes the difference of two counts as the cost of N records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <nodepart/logging/logger.hpp>
#include <string>
#include <string_view>

namespace {

namespace logging = nodepart::logging;

constexpr logging::TimeFormat kUtc{logging::Zone::kUtc, logging::Precision::kSeconds};
constexpr std::string_view kFixed = R"(,"cluster":"frontier","rack":12,"node":"nid0001")";
const std::string kJob = "job-4711";
constexpr int kTasks = 64;

// spdlog's pattern holds what is fixed: the level, the three fields, the time and the message.
constexpr const char* kSpdlogPattern =
    R"({"level":"%l","cluster":"frontier","rack":12,"node":"nid0001",%v,)"
    R"("time":"%Y-%m-%dT%H:%M:%SZ","message":"started"})";

std::string TempPath(const char* name) {
  const char* dir = std::getenv("BENCH_DIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/nodepart-logger-bench-" + name + ".log";
}

// A spdlog sink that formats each record into spdlog's memory buffer and keeps the last line.
class MemorySink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  std::string_view last() const { return {line_.data(), line_.size()}; }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    line_.clear();
    formatter_->format(msg, line_);
  }
  void flush_() override {}

 private:
  spdlog::memory_buf_t line_;
};

struct Fixture {
  int fd;
  logging::Logger root;
  logging::Logger child;
  logging::Logger nullRoot;  // for records that are only assembled
  logging::Logger nullChild;
  std::shared_ptr<MemorySink> memorySink = std::make_shared<MemorySink>();
  spdlog::logger memoryLogger{"memory", memorySink};
  std::shared_ptr<spdlog::sinks::basic_file_sink_mt> fileSink =
      std::make_shared<spdlog::sinks::basic_file_sink_mt>(TempPath("spdlog"), true);
  spdlog::logger fileLogger{"file", fileSink};
  std::shared_ptr<spdlog::sinks::basic_file_sink_mt> flushSink =
      std::make_shared<spdlog::sinks::basic_file_sink_mt>(TempPath("spdlog-flush"), true);
  spdlog::logger flushLogger{"flush", flushSink};

  explicit Fixture(int file)
      : fd(file),
        root(file, logging::Level::kTrace, kUtc),
        child(root.With()
                  .Str("cluster", "frontier")
                  .Value("rack", 12)
                  .Str("node", "nid0001")
                  .Logger()),
        nullRoot(-1, logging::Level::kTrace, kUtc),
        nullChild(nullRoot.With()
                      .Str("cluster", "frontier")
                      .Value("rack", 12)
                      .Str("node", "nid0001")
                      .Logger()) {
    for (spdlog::logger* l : {&memoryLogger, &fileLogger, &flushLogger}) {
      l->set_formatter(std::make_unique<spdlog::pattern_formatter>(kSpdlogPattern,
                                                                   spdlog::pattern_time_type::utc));
    }
    flushLogger.flush_on(spdlog::level::trace);
  }
};

Fixture& Shared() {
  static Fixture fixture(open(TempPath("nodepart").c_str(),
                              O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  return fixture;
}

// The cases, each one record.
std::string ChildLine(Fixture& f) {
  logging::Record r = f.nullChild.Info();
  r.Str("job", kJob).Value("tasks", kTasks);
  return std::string(r.Finish("started"));
}
std::string FlatLine(Fixture& f) {
  logging::Record r = f.nullRoot.Info();
  r.Str("cluster", "frontier").Value("rack", 12).Str("node", "nid0001");
  r.Str("job", kJob).Value("tasks", kTasks);
  return std::string(r.Finish("started"));
}
std::string SpdlogLine(Fixture& f) {
  f.memoryLogger.info(R"("job":"{}","tasks":{})", kJob, kTasks);
  return std::string(f.memorySink->last());
}

// The last line of the file at `path`, with its line feed, as it stands now.
std::string LastLine(const std::string& path) {
  std::string all;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) all.append(chunk, n);
    std::fclose(file);
  }
  const std::size_t before = all.size() < 2 ? std::string::npos : all.rfind('\n', all.size() - 2);
  return before == std::string::npos ? all : all.substr(before + 1);
}
// The line one record of each file case leaves at the end of its file when the call returns.
std::string ChildFileLine(Fixture& f) {
  f.child.Info().Str("job", kJob).Value("tasks", kTasks).Msg("started");
  return LastLine(TempPath("nodepart"));
}
std::string SpdlogFlushLine(Fixture& f) {
  f.flushLogger.info(R"("job":"{}","tasks":{})", kJob, kTasks);
  return LastLine(TempPath("spdlog-flush"));
}

const std::map<std::string, std::function<void(Fixture&)>, std::less<>> kCases = {
    {"child_finish",
     [](Fixture& f) {
       logging::Record r = f.nullChild.Info();
       r.Str("job", kJob).Value("tasks", kTasks);
       benchmark::DoNotOptimize(r.Finish("started").data());
     }},
    {"flat_finish",
     [](Fixture& f) {
       logging::Record r = f.nullRoot.Info();
       r.Str("cluster", "frontier").Value("rack", 12).Str("node", "nid0001");
       r.Str("job", kJob).Value("tasks", kTasks);
       benchmark::DoNotOptimize(r.Finish("started").data());
     }},
    {"bare_finish",
     [](Fixture& f) {
       logging::Record r = f.nullRoot.Info();
       r.Str("job", kJob).Value("tasks", kTasks);
       benchmark::DoNotOptimize(r.Finish("started").data());
     }},
    {"copy_fixed_bytes",
     [](Fixture&) {
       // The fields' bytes, of a length known only when the child is made, into a record.
       char to[256];
       const char* from = kFixed.data();
       std::size_t size = kFixed.size();
       benchmark::DoNotOptimize(from);
       benchmark::DoNotOptimize(size);
       std::memcpy(to, from, size);
       benchmark::DoNotOptimize(to);
       benchmark::ClobberMemory();
     }},
    {"spdlog_format",
     [](Fixture& f) {
       f.memoryLogger.info(R"("job":"{}","tasks":{})", kJob, kTasks);
       benchmark::DoNotOptimize(f.memorySink->last().data());
     }},
    {"child_file",
     [](Fixture& f) { f.child.Info().Str("job", kJob).Value("tasks", kTasks).Msg("started"); }},
    {"flat_file",
     [](Fixture& f) {
       f.root.Info()
           .Str("cluster", "frontier")
           .Value("rack", 12)
           .Str("node", "nid0001")
           .Str("job", kJob)
           .Value("tasks", kTasks)
           .Msg("started");
     }},
    {"spdlog_file",
     [](Fixture& f) { f.fileLogger.info(R"("job":"{}","tasks":{})", kJob, kTasks); }},
    {"spdlog_file_flush",
     [](Fixture& f) { f.flushLogger.info(R"("job":"{}","tasks":{})", kJob, kTasks); }},
};

// The three ways of making the line give the same bytes, and the child's file and spdlog's
// flushed file end in that line once the call returns (read in one second; tried again when a
// second boundary falls between them).
bool SameLines(Fixture& f, std::string& why) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string child = ChildLine(f);
    const std::string flat = FlatLine(f);
    const std::string spd = SpdlogLine(f);  // the pattern formatter ends it with "\n"
    const std::string childFile = ChildFileLine(f);
    const std::string spdFlush = SpdlogFlushLine(f);
    if (child == flat && child == spd && child == childFile && child == spdFlush) return true;
    why = "child: " + child + "flat:  " + flat + "spdlog: " + spd + "child's file: " + childFile +
          "spdlog's flushed file: " + spdFlush;
  }
  return false;
}

void Run(benchmark::State& state, const std::function<void(Fixture&)>& one) {
  Fixture& f = Shared();
  std::string why;
  if (!SameLines(f, why)) {
    state.SkipWithError(("the lines differ:\n" + why).c_str());
    return;
  }
  std::size_t n = 0;
  for (auto _ : state) {
    one(f);
    // Keep the files small: truncate now and then (O_APPEND writes go to the new end).
    if (++n % 65536 == 0) {
      if (ftruncate(f.fd, 0) != 0) state.SkipWithError("ftruncate failed");
      for (const char* name : {"spdlog", "spdlog-flush"}) {
        if (truncate(TempPath(name).c_str(), 0) != 0) state.SkipWithError("truncate failed");
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--instructions") {
    const auto found = kCases.find(argv[2]);
    if (found == kCases.end()) {
      std::fprintf(stderr, "unknown case %s\n", argv[2]);
      return 2;
    }
    Fixture& f = Shared();
    for (long i = 0, n = std::atol(argv[3]); i < n; ++i) found->second(f);
    return 0;
  }
  for (const auto& [name, one] : kCases) {
    benchmark::RegisterBenchmark(("logger/" + name).c_str(),
                                 [&one = one](benchmark::State& state) { Run(state, one); });
  }
  // The child's record to the file from a thread that keeps SIGPIPE and SIGXFSZ blocked, as a
  // host that takes its signals with sigwait or a signalfd does.
  benchmark::RegisterBenchmark("logger/child_file_signals_blocked", [](benchmark::State& state) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGXFSZ);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &signals, &old);
    Run(state, kCases.at("child_file"));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(TempPath("nodepart").c_str());
  std::remove(TempPath("spdlog").c_str());
  std::remove(TempPath("spdlog-flush").c_str());
  return 0;
}
