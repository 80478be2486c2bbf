// SPDX-License-Identifier: MIT
// Internal to the nodesets module: the items of an expression that refer to node groups or hold
// wildcards, read as ClusterShell's NodeSet parser reads them when a resolver is given.
//
// An item whose text holds '@', '*' or '?' outside its brackets is, by its text:
//   "@..."        node groups: each name its brackets give ("@rack[1-2]" gives "@rack1",
//                 "@rack2") is a reference. "@src:g" is group g of source src (split at the
//                 first ':'), "@:g" group g of the default source, "@g" group g of the source
//                 the resolver reads in (that of the group whose text this is, or the default
//                 one); a group "*" is all the nodes of that source ("@*", "@src:*"), and a group
//                 starting with '@' the list of the groups of the source named after it, as
//                 names ("@@src"; "@@" the default source's). Any other group name, "" and "r*"
//                 included, is asked of the source as it is: a source without that group gives
//                 no nodes.
//   "*" or "?"    wildcard masks, each name the brackets give one ("n[1-2]*"), matched against
//                 all the nodes of the source the resolver reads in, as Python's fnmatch
//                 matches them ('*' any text, '?' one character).
//   otherwise     a node name with '@' in it ("n1@x"), as ClusterShell takes it.
//
// Thread safety: the functions keep no state; the resolver is used by one thread at a time.
#ifndef NODEPART_INTERNAL_NODESETS_DETAIL_REFERENCES_HPP_
#define NODEPART_INTERNAL_NODESETS_DETAIL_REFERENCES_HPP_

#include <cstdint>
#include <string_view>

#include "../nodesets.hpp"
#include "scanned.hpp"

namespace nodepart::nodesets::detail {

// Reads an item whose text holds a reserved byte outside its brackets (its groups read), with
// options.groups set: sets item.refers, and for groups and wildcards queries the resolver, puts
// the sets in scanned.sets (one a reference; one for all the masks of an item) and counts their
// names in item.count, duplicates counted. Fails with ErrLimit at the item when the references
// or masks its brackets write pass `limit` (before any is made: "@g[1-99999999]" would make 10^8
// of them), or as soon as the count passes it; with ErrGroupQuery (the error in scanned.error)
// when a query fails.
[[nodiscard]] Failure Resolve(Scanned& scanned, Item& item, const ParseOptions& options,
                              std::uint64_t limit);

// Whether `name` matches `mask` as Python's fnmatch.fnmatchcase matches them: '*' matches any
// text, '?' one character (a UTF-8 sequence), every other byte itself.
[[nodiscard]] bool MatchesMask(std::string_view mask, std::string_view name) noexcept;

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_DETAIL_REFERENCES_HPP_
