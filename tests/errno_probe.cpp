// SPDX-License-Identifier: MIT
// Writes one record through the global logger as the first thing a fresh process does (so the
// time zone is loaded then, from TZ) and prints on standard output whether errno came back as
// it was set: "errno kept", or the name of the value found instead.
#include <nodepart/logging/logger.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main() {
  errno = EDOM;
  nodepart::logging::Global().Info().Msg("probe");
  const int after = errno;
  const char* const name = strerrorname_np(after);
  std::printf("%s\n", after == EDOM ? "errno kept" : name != nullptr ? name : "unknown");
  return 0;
}
