// SPDX-License-Identifier: MIT
// Internal to the nodesets module: the names of a list of patterns, one by one, in the set's
// order.
//
// Thread safety: pure functions; the views passed to a sink are valid during that call only.
#ifndef NODEPART_INTERNAL_NODESETS_DETAIL_LISTING_HPP_
#define NODEPART_INTERNAL_NODESETS_DETAIL_LISTING_HPP_

#include <string>
#include <string_view>
#include <vector>

#include "../node_set_type.hpp"
#include "pattern.hpp"

namespace nodepart::nodesets::detail {

// Appends every name to `out`, with `separator` between two names.
void AppendNames(const std::vector<Pattern>& patterns, std::string& out,
                 std::string_view separator);

// Calls `sink` with every name.
void ForEachName(const std::vector<Pattern>& patterns, NameSink sink);

// Appends the fold of the patterns with `options` (see NodeSet::AppendFold): each pattern's
// products as ClusterShell writes them (NodeSetBase.__str__ and _iter_nd_pat): a number's set in
// brackets when it holds several numbers and the axis folds, else each of its numbers apart,
// the combinations of the later numbers varying slowest.
void AppendFold(const std::vector<Pattern>& patterns, std::string& out, const FoldOptions& options);

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_DETAIL_LISTING_HPP_
