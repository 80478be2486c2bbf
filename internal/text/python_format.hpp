// SPDX-License-Identifier: MIT
// Python's printf-style formatting of one value (`format % value`), as nodeset's -O applies it
// to each name, each folded set and each count, and Python's repr() of a string, as nodeset's
// option parser quotes a refused value.
//
// Thread safety: pure functions.
#ifndef NODEPART_INTERNAL_TEXT_PYTHON_FORMAT_HPP_
#define NODEPART_INTERNAL_TEXT_PYTHON_FORMAT_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nodepart::text {

// A text (a name, a set) or an integer (a count): what Python formats as str or int.
using FormatValue = std::variant<std::string_view, std::int64_t>;

// `format % value`: the conversions %s, %r, %a, %d, %i, %u, %o, %x, %X, %e, %E, %f, %F, %g,
// %G, %c and %% with their flags (-, +, space, #, 0), width and precision, and the length
// modifiers h, l and L, which Python ignores. Width and precision count characters (UTF-8 code
// points), as Python counts them. Returns nothing, and sets `*error` to Python's message, where
// Python raises: a format with no conversion of the value ("not all arguments converted during
// string formatting"), two of them or a '*' ("not enough arguments for format string"), a
// mapping key, an unknown conversion ("unsupported format character 'z' (0x7a) at index 1"), a
// '%' at the end ("incomplete format"), a text given to a numeric conversion.
[[nodiscard]] std::optional<std::string> PercentFormat(std::string_view format,
                                                       const FormatValue& value,
                                                       std::string* error);

// Python's repr() of a string: in single quotes (double quotes when it holds a single quote and
// no double quote), the quote, the backslash and the characters Python does not print escaped
// (\n, \r, \t, \xhh, and for bytes that are not UTF-8 \udcXX as Python decodes them); with
// `ascii`, every character past U+007F escaped too (\xhh, \uhhhh, \Uhhhhhhhh), as ascii() does.
// Of the characters past U+007F, those below U+00A1 and U+00AD are taken for unprintable, the
// others for printable (Python's own table is larger).
[[nodiscard]] std::string PythonRepr(std::string_view text, bool ascii = false);

}  // namespace nodepart::text

#endif  // NODEPART_INTERNAL_TEXT_PYTHON_FORMAT_HPP_
