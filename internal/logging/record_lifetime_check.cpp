// SPDX-License-Identifier: MIT
// Compiled by ctest, never linked. With NODEPART_DANGLING set to one of the forms below, a
// record or a context kept by reference past the expression that made it must be refused, on
// the line marked `refused`; without it, the chained and the named forms must be accepted.
#include <nodepart/logging/logger.hpp>

#include <utility>

namespace logging = nodepart::logging;

#define RECORD_REFERENCE 1
#define RECORD_RVALUE_REFERENCE 2
#define RECORD_FORWARDING_REFERENCE 3
#define RECORD_CONST_REFERENCE 4
#define RECORD_CHAIN_BY_VALUE 5
#define CONTEXT_REFERENCE 6
#define CONTEXT_RVALUE_REFERENCE 7
#define CONTEXT_FORWARDING_REFERENCE 8

void Use(const logging::Logger& log) {
#if !defined(NODEPART_DANGLING)
  // Chained on a temporary, to the end of the expression.
  log.Info().Str("k", "v").Err(std::nullopt).Value("n", 1).Msg("m");
  log.Info().Str(std::string_view("k"), "v").Value(std::string_view("n"), 1).Msg("m");
  static_cast<void>(log.Info().Str("k", "v").Finish("m").size());
  static_cast<void>(log.Info().Str("k", "v").Enabled());
  // Named, across statements; a named record may be chained on, or moved from on purpose.
  logging::Record r = log.Info();
  r.Str("k", "v");
  r.Str("k", "v").Value("n", 1);
  std::move(r).Str("k", "v").Msg("m");
  logging::Record&& kept = log.Info();  // the record itself lives as long as the reference
  kept.Str("k", "v").Msg("m");
  auto&& alsoKept = log.Warn();
  alsoKept.Msg("m");
  // Contexts, chained and named.
  const logging::Logger child =
      log.With().Str("k", "v").Value("n", 1).Minimum(logging::Level::kWarn).Logger();
  logging::Context c = child.With();
  c.Str("k", "v").Output(2);
  const logging::Logger grandchild = c.Logger();
  grandchild.Info().Msg("m");
#elif NODEPART_DANGLING == RECORD_REFERENCE
  logging::Record& r = log.Info().Str("k", "v");  // refused
  r.Msg("m");
#elif NODEPART_DANGLING == RECORD_RVALUE_REFERENCE
  logging::Record&& r = log.Info().Str("k", "v");  // refused
  r.Msg("m");
#elif NODEPART_DANGLING == RECORD_FORWARDING_REFERENCE
  auto&& r = log.Info().Str("k", "v");  // the temporary record ends here
  r.Msg("m");                           // refused
#elif NODEPART_DANGLING == RECORD_CONST_REFERENCE
  const auto& r = log.Info().Str("k", "v");
  static_cast<void>(r.Enabled());  // refused
#elif NODEPART_DANGLING == RECORD_CHAIN_BY_VALUE
  auto r = log.Info().Str("k", "v");
  r.Msg("m");  // refused
#elif NODEPART_DANGLING == CONTEXT_REFERENCE
  logging::Context& c = log.With().Str("k", "v");  // refused
  const logging::Logger child = c.Logger();
#elif NODEPART_DANGLING == CONTEXT_RVALUE_REFERENCE
  logging::Context&& c = log.With().Str("k", "v");  // refused
  const logging::Logger child = c.Logger();
#elif NODEPART_DANGLING == CONTEXT_FORWARDING_REFERENCE
  auto&& c = log.With().Str("k", "v");
  const logging::Logger child = c.Logger();  // refused
#endif
}
