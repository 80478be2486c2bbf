// SPDX-License-Identifier: MIT
// Reading node-set expressions: as a set (sorted, each name once) or as the ordered list of the
// names written (text order, duplicates kept). The grammar, the limit and the errors are in
// nodesets.hpp.
//
// Set operators: Parse also reads the operators of the extended notation between items, applied
// strictly from left to right as ClusterShell's nodeset does: ',' union, '!' difference,
// '&' intersection, '^' symmetric difference ("n[1-10]!n5&n[2-8]" is ((n[1-10] - n5) & n[2-8])).
// An ordered expansion has no meaning for them: Expand refuses them with ErrOperatorInExpansion.
//
// Every function checks the whole expression and the limit before it builds anything; on
// failure it returns the error and leaves its output exactly as it was.
//
// Thread safety: the functions keep no state; calls on distinct outputs may run at once.
#ifndef NODEPART_INTERNAL_NODESETS_EXPRESSION_HPP_
#define NODEPART_INTERNAL_NODESETS_EXPRESSION_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../errors/error.hpp"
#include "node_set.hpp"
#include "nodesets.hpp"

namespace nodepart::nodesets {

// Reads `expression` as a set into `out` (replacing what `out` held).
[[nodiscard]] std::optional<errors::Error> Parse(std::string_view expression, NodeSet& out,
                                                 const ParseOptions& options = {});

// The number of names `expression` writes, duplicates counted, as checked against the limit;
// nothing is built. Fails as Expand does (the limit included).
[[nodiscard]] std::optional<errors::Error> CountNames(std::string_view expression,
                                                      std::uint64_t& out,
                                                      const ParseOptions& options = {});

// Appends the names of `expression` in the order written, duplicates kept, to `out`.
[[nodiscard]] std::optional<errors::Error> Expand(std::string_view expression,
                                                  std::vector<std::string>& out,
                                                  const ParseOptions& options = {});

// Appends the names of `expression` in the order written to `out`, with `separator` between two
// names: the fast path for writing a large expansion. On failure `out` keeps its old size.
[[nodiscard]] std::optional<errors::Error> AppendExpansion(std::string_view expression,
                                                           std::string& out,
                                                           std::string_view separator,
                                                           const ParseOptions& options = {});

// Calls `sink` with each name of `expression` in the order written. The expression is checked
// whole first: on failure `sink` is never called.
[[nodiscard]] std::optional<errors::Error> ForEachExpanded(std::string_view expression,
                                                           NameSink sink,
                                                           const ParseOptions& options = {});

}  // namespace nodepart::nodesets

#endif  // NODEPART_INTERNAL_NODESETS_EXPRESSION_HPP_
