// SPDX-License-Identifier: MIT
// The line layer that Slurm's configuration files share (slurm.conf, topology.conf): lines,
// continuations ("\" at a line's end), comments ("#" not escaped), escapes, Include (relative to
// the including file, nested and repeated within bounds, cycles refused), and each line's words
// as KEY=VALUE pairs. What a file declares is the caller's: each non-empty line reaches `each`
// with its words, where it stands and the Include lines that led there.
//
// Errors start with "FILE:LINE: " (an unreadable file the caller names is "FILE: cause"), are
// instances of the `cause` the caller gives (or of the file error's own), and quote the input as
// <nodepart/text/shown.hpp> shows it. An error `each` returns ends the reading and is returned.
//
// Lifetimes: a ConfigLine and the views in it live for the one call of `each`.
// Thread safety: no state; calls may run at once.
#ifndef NODEPART_INTERNAL_LAYOUTS_DETAIL_CONFIG_FILE_HPP_
#define NODEPART_INTERNAL_LAYOUTS_DETAIL_CONFIG_FILE_HPP_

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../../errors/error.hpp"
#include "../../text/place.hpp"

namespace nodepart::layouts::detail {

struct Pair {
  std::string_view key;
  std::string_view value;
};

struct ConfigLine {
  std::span<const Pair> pairs;  // at least one; the first names what the line declares
  const text::Place& where;     // the line (the first of a continued one)
  // The Include lines that lead to the file, outermost first; empty in the file first read.
  std::span<const text::Place> includedFrom;
};

using LineHandler = std::function<std::optional<errors::Error>(const ConfigLine&)>;

// Reads the file `path` and what it includes.
[[nodiscard]] std::optional<errors::Error> ReadConfigFile(const std::string& path,
                                                          const errors::Sentinel& cause,
                                                          const LineHandler& each);

// Reads `text` as the file named `file` (the name errors show, and the directory its Include
// lines are relative to).
[[nodiscard]] std::optional<errors::Error> ReadConfigText(std::string_view text,
                                                          const std::string& file,
                                                          const errors::Sentinel& cause,
                                                          const LineHandler& each);

// The words of one line, comments and escapes already taken out, as Slurm's parser reads them,
// appended to `pairs` (views into `line`); the cause when a word is no pair. White space may
// stand around '=', an operator before it (+=, -=, *=, /=) is read and ignored, and a value is
// a quoted text followed by white space or the line's end, or else the whole run of non-space
// bytes, quotes kept.
[[nodiscard]] std::optional<std::string> SplitPairs(std::string_view line,
                                                    std::vector<Pair>& pairs);

// White space as Slurm's parser takes it (the C locale's isspace).
[[nodiscard]] constexpr bool IsSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

// Keys and keywords compare ignoring ASCII case, as Slurm's do.
[[nodiscard]] bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept;

[[nodiscard]] std::string_view Trim(std::string_view s) noexcept;

// The value of the last pair after the first whose key is one of `keys`, ignoring case.
[[nodiscard]] std::optional<std::string_view> Find(std::span<const Pair> pairs,
                                                   std::initializer_list<std::string_view> keys);

}  // namespace nodepart::layouts::detail

#endif  // NODEPART_INTERNAL_LAYOUTS_DETAIL_CONFIG_FILE_HPP_
