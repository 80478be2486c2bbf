// SPDX-License-Identifier: MIT
// Compiled by ctest, never linked: with NODEPART_DANGLING the record kept by reference past its
// expression must be refused; without it, the chained and the named forms must be accepted.
#include <nodepart/logging/logger.hpp>

void Use(const nodepart::logging::Logger& log) {
#ifdef NODEPART_DANGLING
  nodepart::logging::Record& r = log.Info().Str("k", "v");  // the temporary ends here
  r.Msg("m");
#else
  log.Info().Str("k", "v").Err(std::nullopt).Value("n", 1).Msg("m");
  nodepart::logging::Record r = log.Info();
  r.Str("k", "v");
  r.Str("k", "v").Value("n", 1);
  r.Msg("m");
#endif
}
