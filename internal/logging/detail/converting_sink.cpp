// SPDX-License-Identifier: MIT
#include "converting_sink.hpp"

#include <cerrno>
#include <cstddef>

#include "../../json/escape.hpp"

namespace nodepart::logging::detail {
namespace {

// Hands `write` the record `line` as a logger on the fallback would have written it: for a line
// that keeps invalid bytes, the byte escapes of its invalid UTF-8 (json/escape.hpp) as U+FFFD,
// in a copy when it holds any; empty, a lost record, when the copy's memory cannot be had.
template <typename Write>
void AsFallbackLine(std::string_view line, bool keepsInvalidBytes, const Write& write) noexcept {
  const std::size_t at = keepsInvalidBytes ? json::FindByteEscape(line) : std::string_view::npos;
  if (at == std::string_view::npos) {
    write(line);
    return;
  }
  Buffer copy;
  copy.append(line.data(), line.size());
  if (copy.failed()) {
    write(std::string_view());
    return;
  }
  json::ReplaceByteEscapes(copy.data() + at, copy.size() - at);
  write(std::string_view(copy.data(), copy.size()));
}

}  // namespace

void ConvertingSink::ToFallback(std::string_view line) const noexcept {
  AsFallbackLine(line, receiver_.keepsInvalidBytes,
                 [this](std::string_view json) { fallback_.Write(json); });
}

void ConvertingSink::Write(std::string_view line) const noexcept {
  // No receiver, or no memory for the record: the descriptor's writer says what it says.
  if (line.empty() || !Reaches()) {
    ToFallback(line);
    return;
  }
  const int savedErrno = errno;
  Buffer converted;
  if (!Convert(converted, line) || converted.failed()) {
    ToFallback(line);  // not the logger's record, or no memory to convert it
  } else if (const int err = Send(converted.data(), converted.size(), stall_.WaitMs())) {
    if (err == EAGAIN) {
      AsFallbackLine(line, receiver_.keepsInvalidBytes, [this](std::string_view json) {
        stall_.Refused(fallback_, receiver_.name, json);
      });
    } else if (NobodyListens(err)) {
      ToFallback(line);
    } else {
      ReportLost(fallback_, receiver_.sendFailed, err);
    }
  } else {
    stall_.Taken();
  }
  errno = savedErrno;
}

}  // namespace nodepart::logging::detail
