// SPDX-License-Identifier: MIT
// Delivery: records written to a file whose writes fail, stop short, are interrupted or would
// block at points the input chooses, after contents the input chooses. Every record the logger
// did not report lost arrives whole on a line of its own, in order; every line of the file is
// the earlier contents' last line, a whole record, a diagnostic or the fragment of one of them,
// so that nothing is ever glued to a fragment; and no line is empty.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../internal/logging/detail/destination.hpp"
#include "../internal/logging/logger.hpp"
#include "fuzz_check.hpp"

namespace {

using nodepart::fuzz::Fail;

constexpr std::string_view kDiagnostic = "nodepart: log record lost: ";

// What the stand-in for writev does; it reads its choices from the input.
struct Script {
  FuzzedDataProvider* in = nullptr;
  int fd = -1;
  std::vector<std::string> intended;  // the bytes of each call, as asked for
};
Script script;

ssize_t FaultyWritev(int fd, const iovec* pieces, int count) {
  std::string asked;
  for (int i = 0; i < count; ++i)
    asked.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
  script.intended.push_back(asked);
  FuzzedDataProvider& in = *script.in;
  const int action = in.remaining_bytes() == 0 ? 0 : in.ConsumeIntegralInRange<int>(0, 5);
  switch (action) {
    case 1:  // a short write
      if (asked.size() > 1) {
        const std::size_t part = in.ConsumeIntegralInRange<std::size_t>(1, asked.size() - 1);
        return write(fd, asked.data(), part);
      }
      break;
    case 2:
      errno = EINTR;
      return -1;
    case 3:
      errno = EAGAIN;
      return -1;
    case 4: {
      static constexpr int kFailures[] = {ENOSPC, EIO, EPIPE, EFBIG, ECONNRESET, EBADF};
      errno = kFailures[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kFailures) - 1)];
      return -1;
    }
    case 5:
      return 0;  // no progress and no reason
    default:
      break;
  }
  return writev(fd, pieces, count);
}

}  // namespace

namespace nodepart::logging::detail {
struct WriteHook {
  struct Outcome {
    std::string line;  // the record's line as the logger first asked to write it, no line feed
    bool reported;     // whether a diagnostic was attempted
  };
  // Writes one record for each of `texts` through a logger on `fd` whose writes go through
  // FaultyWritev.
  static std::vector<Outcome> Write(int fd, const std::vector<std::string>& texts) {
    const Destination destination(fd, TimeFormat{}, FaultyWritev);
    const Logger logger(destination, Level::kTrace);
    std::vector<Outcome> outcomes;
    for (const std::string& text : texts) {
      const std::size_t first = script.intended.size();
      logger.Info().Value("seq", outcomes.size()).Str("text", text).Msg("m");
      if (script.intended.size() == first) Fail("a record was never written", text);
      Outcome outcome{script.intended[first], false};
      if (outcome.line.starts_with('\n')) outcome.line.erase(0, 1);
      if (!outcome.line.ends_with('\n')) Fail("a record's line has no line feed", outcome.line);
      outcome.line.pop_back();
      for (std::size_t i = first + 1; i < script.intended.size(); ++i) {
        const std::string_view asked = script.intended[i];
        outcome.reported = outcome.reported || asked.starts_with(kDiagnostic) ||
                           (asked.starts_with('\n') && asked.substr(1).starts_with(kDiagnostic));
      }
      outcomes.push_back(std::move(outcome));
    }
    return outcomes;
  }
};
}  // namespace nodepart::logging::detail

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("delivery", 0);
  if (fd < 0) return 0;
  FuzzedDataProvider in(data, size);
  const std::string before = in.ConsumeRandomLengthString(64);
  std::vector<std::string> texts(in.ConsumeIntegralInRange<std::size_t>(1, 8));
  for (std::string& text : texts) text = in.ConsumeRandomLengthString(200);
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, before.data(), before.size(), 0) != static_cast<ssize_t>(before.size()) ||
      lseek(fd, 0, SEEK_END) != static_cast<off_t>(before.size())) {
    Fail("cannot reset memfd", before);
  }
  script = Script{&in, fd, {}};
  const std::vector<nodepart::logging::detail::WriteHook::Outcome> outcomes =
      nodepart::logging::detail::WriteHook::Write(fd, texts);
  std::vector<std::string> diagnostics;
  for (const std::string& asked : script.intended) {
    const std::string_view line =
        asked.starts_with('\n') ? std::string_view(asked).substr(1) : asked;
    if (line.starts_with(kDiagnostic) && line.ends_with('\n')) {
      diagnostics.emplace_back(line.substr(0, line.size() - 1));
    }
  }

  std::string file;
  char chunk[8192];
  ssize_t n;
  for (off_t at = 0; (n = pread(fd, chunk, sizeof chunk, at)) > 0; at += n) {
    file.append(chunk, static_cast<std::size_t>(n));
  }
  if (!file.starts_with(before)) Fail("earlier contents changed", file);
  const std::string_view written = std::string_view(file).substr(before.size());
  const bool beforeOpen = !before.empty() && before.back() != '\n';
  // The earlier contents' last line, if open, is closed by the first byte written, untouched.
  if (beforeOpen && !written.empty() && written[0] != '\n') {
    Fail("first line written glued to the earlier contents", file);
  }

  // Each line written is a whole record, a diagnostic, or a fragment of one of them.
  std::string_view rest = beforeOpen && !written.empty() ? written.substr(1) : written;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) Fail("empty line", file);
    bool known = false;
    for (const auto& outcome : outcomes)
      known = known || std::string_view(outcome.line).starts_with(line);
    for (const std::string& whole : diagnostics)
      known = known || std::string_view(whole).starts_with(line);
    if (!known) Fail("a line that is neither a record, a diagnostic nor a fragment of one", line);
  }

  // A record that was not reported lost arrived whole, on a line of its own, in order. (One
  // reported lost may still stand whole when only its line feed failed to go out and the
  // diagnostic's closed the line.)
  const std::string lines = "\n" + std::string(written);
  std::size_t from = 0;
  for (const auto& outcome : outcomes) {
    const std::size_t at = lines.find("\n" + outcome.line + "\n", from);
    if (!outcome.reported && at == std::string::npos)
      Fail("a record not reported lost is missing", file);
    if (at != std::string::npos) from = at + 1 + outcome.line.size();
  }
  return 0;
}
