// SPDX-License-Identifier: MIT
#include "group_commands.hpp"

#include <nodepart/nodesets/regroup.hpp>
#include <nodepart/text/shown.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run.hpp"

namespace nodepart::nodeset_command {

namespace {

using nodesets::GroupResolver;
using nodesets::NodeSet;

// The name of a group as the listings print it: "@source:group", or "@group" for the default
// source (`source` empty) and with -G.
std::string Prefixed(std::string_view source, std::string_view group, bool groupBase) {
  std::string name = "@";
  if (!source.empty() && !groupBase) {
    name += source;
    name += ':';
  }
  name += group;
  return name;
}

// -l with no set: every group of `source`, with its nodes for -ll and their count for -lll. The
// nodes are those of the name as printed, read with the default source when it has no prefix
// (so that with -G -LL a group of another source shows the default's group of that name, as in
// `nodeset`).
std::optional<errors::Error> ListAllGroupsOf(GroupResolver& resolver, std::string_view source,
                                             const Options& options, std::string& out) {
  std::vector<std::string> names;
  if (std::optional<errors::Error> err = resolver.GroupList(source, names)) return err;
  for (const std::string& group : names) {
    const std::string name = Prefixed(source, group, options.groupBase);
    out += name;
    if (options.listLevel >= 2) {
      NodeSet nodes;
      const bool prefixed = !source.empty() && !options.groupBase;
      if (std::optional<errors::Error> err =
              resolver.GroupNodes(prefixed ? source : std::string_view(), group, nodes)) {
        return err;
      }
      out += ' ';
      nodes.AppendFold(out);
      if (options.listLevel >= 3) {
        out += ' ';
        out += std::to_string(nodes.Count());
      }
    }
    out += '\n';
  }
  return std::nullopt;
}

// -l with a set: the groups of `source` holding its nodes, with the nodes of the set they hold
// for -ll, and for -lll how many of how many.
std::optional<errors::Error> ListGroupsOfSet(GroupResolver& resolver, std::string_view source,
                                             const Options& options, const NodeSet& set,
                                             std::string& out) {
  std::vector<nodesets::GroupOfSet> groups;
  if (std::optional<errors::Error> err = nodesets::GroupsOf(
          set, resolver, groups, {.source = source, .noprefix = options.groupBase})) {
    return err;
  }
  for (const nodesets::GroupOfSet& group : groups) {
    out += group.name;
    if (options.listLevel >= 2) {
      out += ' ';
      group.intersection.AppendFold(out);
      if (options.listLevel >= 3) {
        out += ' ' + std::to_string(group.intersection.Count()) + '/' +
               std::to_string(group.nodes.Count());
      }
    }
    out += '\n';
  }
  return std::nullopt;
}

// The message of a failed query of `source` ("" for the default one) for `what`: the error's own
// text, which names what failed, or for a sentinel itself the query and the source.
errors::Error GroupFailure(const errors::Error& error, std::string_view what,
                           std::string_view source, const GroupResolver& resolver) {
  if (error.cause() == nullptr || !error.Is(*error.cause())) return error;
  return errors::Error(
      *error.cause(),
      std::string(error.text()) + " (" + std::string(what) + " of group source " +
          nodepart::text::Quoted(source.empty() ? resolver.DefaultSource().value_or("") : source) +
          ")");
}

}  // namespace

Groups::Groups(GroupLoader loader, std::optional<std::string> defaultSource)
    : loader_(std::move(loader)), defaultSource_(std::move(defaultSource)) {}

std::optional<errors::Error> Groups::Load() {
  if (loaded_) return error_;
  loaded_ = true;
  if (loader_) error_ = loader_(resolver_);
  if (!error_ && defaultSource_) {
    if (std::optional<errors::Error> err = resolver_.SetDefault(*defaultSource_)) {
      error_ = errors::Error("unknown group source " + text::Quoted(*defaultSource_));
    }
  }
  return error_;
}

std::optional<errors::Error> StartGroups(const Options& options, Groups& groups, NodeSet& set,
                                         std::string& out) {
  const bool first = options.groupSource.has_value() || options.allNodes ||
                     options.command == Command::kList || options.command == Command::kListAll ||
                     options.command == Command::kRegroup ||
                     options.command == Command::kListSources;
  if (!first) return std::nullopt;
  if (std::optional<errors::Error> err = groups.Load()) return err;
  if (options.command == Command::kListSources) {
    bool isDefault = true;
    for (const std::string& source : groups.resolver()->Sources()) {
      out += source;
      if (isDefault && !options.quiet) out += " (default)";
      isDefault = false;
      out += '\n';
    }
    return std::nullopt;
  }
  if (options.allNodes) {
    if (std::optional<errors::Error> err = groups.resolver()->AllNodes("", set)) {
      return GroupFailure(*err, "all nodes", "", *groups.resolver());
    }
  }
  return std::nullopt;
}

std::optional<errors::Error> ListGroups(Groups& groups, const Options& options, const NodeSet& set,
                                        std::string& out, std::string& err) {
  if (std::optional<errors::Error> failure = groups.Load()) return failure;
  GroupResolver& resolver = *groups.resolver();
  // The sources listed, each with the name it is queried and prefixed with: "" for the default
  // source when it goes without its prefix (the first one of -L, unless -s named it).
  std::vector<std::pair<std::string, std::string>> sources;
  if (options.command == Command::kListAll) {
    for (std::string& source : resolver.Sources()) {
      const bool bare = sources.empty() && !options.groupSource;
      sources.emplace_back(std::move(source), "");
      if (!bare) sources.back().second = sources.back().first;
    }
  } else {
    const std::string source = options.groupSource.value_or("");
    sources.emplace_back(resolver.DefaultSource().value_or(source), source);
  }
  // With a set (or -a, or -i/-x/-X given as options): the groups holding its nodes.
  const bool ofASet = options.allNodes || !set.empty() || options.leadingOperations > 0;
  for (const auto& [name, source] : sources) {
    const std::optional<errors::Error> failed =
        ofASet ? ListGroupsOfSet(resolver, source, options, set, out)
               : ListAllGroupsOf(resolver, source, options, out);
    if (!failed) continue;
    if (options.command == Command::kListAll && failed->cause() == &nodesets::ErrNoUpcall) {
      err += std::string(kProgramName) + ": warning: group source " + text::Quoted(name) +
             " cannot list its groups\n";
      continue;
    }
    return GroupFailure(*failed, ofASet ? "groups of the set" : "groups", source, resolver);
  }
  return std::nullopt;
}

std::optional<errors::Error> RegroupSet(Groups& groups, const Options& options, const NodeSet& set,
                                        const nodesets::FoldOptions& fold, std::string& out) {
  if (std::optional<errors::Error> failure = groups.Load()) return failure;
  if (std::optional<errors::Error> err =
          nodesets::Regroup(set, *groups.resolver(), out,
                            {.source = options.groupSource.value_or(""),
                             .noprefix = options.groupBase,
                             .fold = fold})) {
    return GroupFailure(*err, "groups of the set", options.groupSource.value_or(""),
                        *groups.resolver());
  }
  return std::nullopt;
}

}  // namespace nodepart::nodeset_command
