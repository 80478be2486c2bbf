// SPDX-License-Identifier: MIT
// The small text rules that ClusterShell's group configuration borrows from Python, each kept
// here once so that the readers of groups.conf, of the YAML files and the upcalls share them:
//   SplitWords              shlex.split() (POSIX mode, no comments), for confdir and autodir;
//   Substitute              string.Template.safe_substitute(), for $CFGDIR, $SOURCE, $GROUP and
//                           $NODE;
//   NormalizePath           os.path.normpath() on POSIX;
//   JoinPath                os.path.join() of two parts.
//
// Python's white space, str.strip() and float() are the text module's (text/python.hpp). No
// state: any thread may call any function.
#ifndef NODEPART_INTERNAL_GROUPCONF_WORDS_HPP_
#define NODEPART_INTERNAL_GROUPCONF_WORDS_HPP_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nodepart/errors/error.hpp>

namespace nodepart::groupconf {

// The words of `text` split at white space, with POSIX shell quoting ('...', "...", \); fails on
// an unclosed quotation or a final backslash.
[[nodiscard]] std::optional<errors::Error> SplitWords(std::string_view text,
                                                      std::vector<std::string>& out);

// `text` with each $NAME and ${NAME} whose NAME is a key of `values` replaced by its value, "$$"
// by "$"; every other '$' kept as written.
using Substitution = std::pair<std::string_view, std::string_view>;
[[nodiscard]] std::string Substitute(std::string_view text, std::span<const Substitution> values);

// `path` with its empty and "." parts dropped and each ".." taking the part before it away;
// "." for an empty result.
[[nodiscard]] std::string NormalizePath(std::string_view path);

// `tail` when it is absolute, otherwise `head` and `tail` joined by one '/' (none after a head
// that is empty or ends with '/').
[[nodiscard]] std::string JoinPath(std::string_view head, std::string_view tail);

}  // namespace nodepart::groupconf

#endif  // NODEPART_INTERNAL_GROUPCONF_WORDS_HPP_
