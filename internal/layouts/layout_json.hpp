// SPDX-License-Identifier: MIT
// A partition layout in nodepart's own JSON: the encoding of a manager's partitions, as
// `nodepart-partitions export` writes it and as the program's partition record carries it under
// "manager.partitions": null, or [{"ID":"p1","Members":["n1","n2"]},...] in creation order.
// Entries are handed to layouts::Load as they stand, so the manager's rules decide.
//
// Errors (the returned value; `out` is left as it was), each text "FILE:LINE: <cause>", the line
// of the offending token; the list in full: docs/partitions.md.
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
