// SPDX-License-Identifier: MIT
// The group sources of ClusterShell's configuration (groups.conf(5)), loaded into a
// nodesets::GroupResolver as ClusterShell 1.9.1's GroupResolverConfig loads them.
//
// Where: with Config::groupsconf (nodeset's --groupsconf FILE) that file alone; otherwise every
// file of SearchPaths that can be read, in its order, each later one overriding the earlier
// ones' options (sections merge). A file that cannot be read is passed over; none read is an
// empty configuration: no source, no default. $CFGDIR is the directory of the last file read.
//
// What (ini.hpp for the syntax):
//   [Main] confdir   directories, split as a shell splits words, $CFGDIR replaced, each read
//                    once: every *.conf file of each, in name order, is read alone, and its
//                    sections are sources whose $CFGDIR is that directory. ("groupsdir", when
//                    set, stands for confdir.)
//   [Main] autodir   directories likewise: every *.yaml file of each, in name order, gives the
//                    sources it holds (yaml_groups.hpp), files readable by nobody here skipped.
//   other sections   sources of groups.conf itself: "[a,b]" is a source a and a source b with
//                    the same options; map (required), all, list, reverse (shell commands, see
//                    upcall.hpp), cache_time (seconds, a Python float; 3600 when absent).
//   [Main] default   the default source; without it, or when it is empty, the first source.
// Sources are added in that order: confdir's, autodir's, groups.conf's. A directory that does
// not exist is passed over. Main's options are interpolated (ConfigParser's "%(key)s"), the
// commands are not.
//
// Errors (the returned value; `out` is left as it was): malformed INI (FILE:LINE) or YAML
// (FILE:LINE:COLUMN), a confdir or autodir that is not a directory, a *.yaml that cannot be read
// for a reason other than permission, a section without map, a cache_time that is not a
// number, two sources of one name (ErrSourceCollision as cause), a default that names no source,
// a bad interpolation or an unclosed quotation in Main.
//
// Nothing is resolved here: groups are read when the resolver is asked (so a group naming itself
// is found then), and upcalls run then, each under UpcallOptions.
//
// nodepart-partitions --groups FILE... reads its files through LoadGroupFiles: the *.yaml rule
// alone, without a groups.conf.
//
// Threads: no state; LoadResolver reads the files and the environment given, nothing else.
#ifndef NODEPART_INTERNAL_GROUPCONF_GROUPCONF_HPP_
#define NODEPART_INTERNAL_GROUPCONF_GROUPCONF_HPP_

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nodepart/errors/error.hpp>
#include <nodepart/nodesets/group_resolver.hpp>

#include "upcall.hpp"

namespace nodepart::groupconf {

// The parts of the environment the search places depend on.
struct Environment {
  std::optional<std::string> home;                // $HOME, else the user's home directory
  std::optional<std::string> xdgConfigHome;       // $XDG_CONFIG_HOME, when set (even empty)
  std::optional<std::string> clustershellCfgdir;  // $CLUSTERSHELL_CFGDIR, when set
  // ClusterShell also reads PREFIX/etc/clustershell, PREFIX being its Python's installation
  // prefix: /usr for Debian's python3.
  std::string prefix = "/usr";
  // The system-wide directory, first of the search places.
  std::string systemDir = "/etc/clustershell";

  // The process's environment (and the password database for a missing $HOME).
  [[nodiscard]] static Environment FromProcess();
};

struct Config {
  // nodeset's --groupsconf: this file alone, instead of the search places.
  std::optional<std::string> groupsconf;
  Environment environment;
  UpcallOptions upcalls;
};

// The groups.conf files read without --groupsconf, in order (later ones override earlier
// ones): /etc/clustershell (systemDir), ~/.local/etc/clustershell, PREFIX/etc/clustershell,
// $XDG_CONFIG_HOME (or ~/.config)/clustershell, then $CLUSTERSHELL_CFGDIR when set.
[[nodiscard]] std::vector<std::string> SearchPaths(const Environment& environment);

// Replaces `out` with a resolver holding the sources that `where` configures.
[[nodiscard]] std::optional<errors::Error> LoadResolver(const Config& where,
                                                        nodesets::GroupResolver& out);

// Replaces `out` with a resolver holding the sources of the YAML group files at `paths`, read in
// that order as an autodir's files are read (the first source found the default). Errors as
// LoadResolver's for a *.yaml: the file's own (a file that cannot be read, a directory among
// them, YAML, an empty file), and a source that an earlier file (or the same one) defines.
[[nodiscard]] std::optional<errors::Error> LoadGroupFiles(std::span<const std::string> paths,
                                                          nodesets::GroupResolver& out);

}  // namespace nodepart::groupconf

#endif  // NODEPART_INTERNAL_GROUPCONF_GROUPCONF_HPP_
