// SPDX-License-Identifier: MIT
// A partition layout in nodepart's own JSON: the encoding of a manager's partitions, as
// `nodepart-partitions export` writes it and as the program's partition record carries it under
// "manager.partitions". The text is one JSON value:
//     null                                        a manager with no partitions
//     [{"ID":"p1","Members":["n1","n2"]},        each partition in creation order: its ID, and
//      {"ID":"p2","Members":null}]                its members (null: an absent list)
// Entries are handed to layouts::Load as they stand, so the manager's rules decide, as for any
// other source: a second entry with the same ID is refused with "partition exists", a node held
// twice with "node exists: <node>".
//
// Errors (the returned value; `out` is left as it was), each text "FILE:LINE: <cause>": malformed
// JSON or invalid UTF-8 (nlohmann/json's own message), something after the value, a value that is
// not null or an array, an entry that is not an object, an entry without "ID", a key other than
// "ID" and "Members" or one given twice, an ID that is not a string, "Members" that is neither
// null nor an array, a member that is not a string. An entry without "Members" has an absent
// list. The line is that of the offending token.
//
// Thread safety: no state; calls on distinct outputs may run at once.
#ifndef NODEPART_INTERNAL_LAYOUTS_LAYOUT_JSON_HPP_
#define NODEPART_INTERNAL_LAYOUTS_LAYOUT_JSON_HPP_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nodepart/errors/error.hpp>
#include <nodepart/layouts/layout.hpp>

namespace nodepart::layouts {

// The cause of each error the reader makes of its own; an error of reading the file keeps its
// own cause.
inline constexpr errors::Sentinel ErrBadLayout{"malformed layout"};

// Reads `text`, named `file` in errors and in each entry's place, and appends its entries.
[[nodiscard]] std::optional<errors::Error> ParseLayoutJson(
    std::string_view text, const std::string& file, std::vector<layouts::PartitionEntry>& out);

// Reads the file at `path` as ParseLayoutJson does.
[[nodiscard]] std::optional<errors::Error> ReadLayoutJson(
    const std::string& path, std::vector<layouts::PartitionEntry>& out);

}  // namespace nodepart::layouts

#endif  // NODEPART_INTERNAL_LAYOUTS_LAYOUT_JSON_HPP_
