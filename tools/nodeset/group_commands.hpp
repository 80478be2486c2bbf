// SPDX-License-Identifier: MIT
// The node-group side of a run of nodepart-nodeset, as ClusterShell's `nodeset` 1.9.1 does it
// (CLI/Nodeset.py): --list-sources, -a, -l/-ll/-lll and -L/-LL/-LLL, with and without sets, and
// -r; each with -s (the source to use in place of the default) and -G (no source prefix).
//
// The group configuration is loaded at its first use, as `nodeset` loads it: a run that names
// no group, no wildcard and no group option reads no configuration, and a malformed one does
// not fail it. -s makes its source the default as the configuration is loaded, so an unknown
// source fails the run whatever it asks for.
//
// Output, byte for byte `nodeset`'s:
//   --list-sources  a source a line, the default first with " (default)" (without it for -q);
//   -l   with no set (no set argument, an empty set, no -a, no leading -i/-x/-X): the groups of
//        the source, "@group" for the default source, "@source:group" for -s (unless -G), in
//        the order of their names read as a node set (rack2 before rack10), then for -ll the
//        nodes of the name as printed, folded, for -lll also their count (so with -G -LL a
//        group of another source shows the default source's group of that name, as in
//        `nodeset`);
//   -l   with a set: the groups holding some of its nodes, sorted by their prefixed name as text
//        (@rack10 before @rack2), with -ll the nodes of the set in the group, with -lll also
//        "N/M", the count of those nodes and of the group's;
//   -L   as -l for each source, the default (or -s's) first, without its prefix unless -s is
//        given; a source that cannot list its groups gives a warning and is passed over;
//   -r   the set folded with group names (see <nodepart/nodesets/regroup.hpp>).
//
// Failures are returned as errors whose text is the one line of the message (without the program
// name); nothing of a failed run is written, where `nodeset` may have printed part of its output.
//
// Ownership and threads: a Groups owns its resolver, used by one thread; the functions keep no
// state of their own.
#ifndef NODEPART_TOOLS_NODESET_GROUP_COMMANDS_HPP_
#define NODEPART_TOOLS_NODESET_GROUP_COMMANDS_HPP_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nodepart/errors/error.hpp>
#include <nodepart/nodesets/group_resolver.hpp>
#include <nodepart/nodesets/node_set.hpp>

#include "options.hpp"

namespace nodepart::nodeset_command {

// Loads the group sources into `out` (its default set as the configuration says).
using GroupLoader = std::function<std::optional<errors::Error>(nodesets::GroupResolver& out)>;

// The group sources of one run, loaded at their first use.
class Groups {
 public:
  // An empty `loader` loads no source at all, as when no groups.conf is found.
  Groups(GroupLoader loader, std::optional<std::string> defaultSource);

  // Loads the sources on the first call and makes -s's source the default; the outcome of that
  // first call on every call after it.
  [[nodiscard]] std::optional<errors::Error> Load();

  // The resolver: empty until Load succeeds; the same object for the Groups' lifetime.
  [[nodiscard]] nodesets::GroupResolver* resolver() noexcept { return &resolver_; }

 private:
  GroupLoader loader_;
  std::optional<std::string> defaultSource_;
  bool loaded_ = false;
  std::optional<errors::Error> error_;
  nodesets::GroupResolver resolver_;
};

// What comes before the sets are read: the group sources loaded for -s, -a and the group
// commands; --list-sources's listing appended to `out`; -a's nodes put in `set`.
[[nodiscard]] std::optional<errors::Error> StartGroups(const Options& options, Groups& groups,
                                                       nodesets::NodeSet& set, std::string& out);

// -l and -L, for `set` built from the steps: appends the listing to `out` and the warnings to
// `err`, each a whole line with the program's name.
[[nodiscard]] std::optional<errors::Error> ListGroups(Groups& groups, const Options& options,
                                                      const nodesets::NodeSet& set,
                                                      std::string& out, std::string& err);

// -r: appends `set` folded with the group names of the default source (no line break), the
// nodes outside them folded with `fold` (--autostep).
[[nodiscard]] std::optional<errors::Error> RegroupSet(Groups& groups, const Options& options,
                                                      const nodesets::NodeSet& set,
                                                      const nodesets::FoldOptions& fold,
                                                      std::string& out);

}  // namespace nodepart::nodeset_command

#endif  // NODEPART_TOOLS_NODESET_GROUP_COMMANDS_HPP_
