// SPDX-License-Identifier: MIT
// A place in a file, and the one way a message names it: "FILE", "FILE:LINE" or
// "FILE:LINE:COLUMN", the file's name shown as messages show input (shown.hpp), so that a name
// holding any byte still makes one line. PlacedError makes the error of a reader that refuses
// what it read there: "PLACE: TEXT", the text shown too, an instance of the cause it is given,
// so that callers tell failures apart by their cause, never by their text.
//
// Lines and columns count from 1; 0 leaves them out (a column is named only with its line).
// Nothing here keeps a reference to its arguments; all functions are pure and safe to call from
// any thread.
#ifndef NODEPART_INTERNAL_TEXT_PLACE_HPP_
#define NODEPART_INTERNAL_TEXT_PLACE_HPP_

#include <cstddef>
#include <string>
#include <string_view>

#include "../errors/error.hpp"

namespace nodepart::text {

struct Place {
  std::string file;        // as it was named to the reader
  std::size_t line = 0;    // 0: the whole file
  std::size_t column = 0;  // 0: the whole line
  friend bool operator==(const Place&, const Place&) = default;
};

// Appends the place to `out`, the file's name shown.
void AppendPlace(std::string& out, const Place& place);

// The place as AppendPlace writes it.
[[nodiscard]] std::string PlaceText(const Place& place);

// The place with the file's name as it is, for a field of output that is escaped on its own (a
// JSON record's string).
[[nodiscard]] std::string PlaceField(const Place& place);

// "PLACE: TEXT", both shown.
[[nodiscard]] std::string PlacedText(const Place& place, std::string_view text);

// The error "PLACE: TEXT", both shown, with `cause` as its cause.
[[nodiscard]] errors::Error PlacedError(const errors::Sentinel& cause, const Place& place,
                                        std::string_view text);

}  // namespace nodepart::text

#endif  // NODEPART_INTERNAL_TEXT_PLACE_HPP_
