// SPDX-License-Identifier: MIT
// The group sources of ClusterShell's configuration (groups.conf(5)), loaded into a
// nodesets::GroupResolver as ClusterShell 1.9.1's GroupResolverConfig loads them: groups.conf
// (Config::groupsconf, or every readable file of SearchPaths, later ones overriding earlier
// ones), the *.conf files of its confdir and the *.yaml files of its autodir. LoadGroupFiles
// reads nodepart-partitions' --groups files, the *.yaml rule alone. The files, the options and
// the errors in full: docs/nodeset.md.
//
// Errors are the returned value; `out` is left as it was. Nothing is resolved here: groups are
// read when the resolver is asked, and upcalls run then, each under UpcallOptions.
//
// Threads: no state; LoadResolver reads the files and the environment given, nothing else.
#ifndef NODEPART_INTERNAL_GROUPCONF_GROUPCONF_HPP_
#define NODEPART_INTERNAL_GROUPCONF_GROUPCONF_HPP_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nodepart/errors/error.hpp>
#include <nodepart/nodesets/group_resolver.hpp>

#include "upcall.hpp"

namespace nodepart::groupconf {

// The parts of the environment the search places depend on.
struct Environment {
  std::optional<std::string> home;                // $HOME, else the user's in the passwd file
  std::optional<std::string> xdgConfigHome;       // $XDG_CONFIG_HOME, when set (even empty)
  std::optional<std::string> clustershellCfgdir;  // $CLUSTERSHELL_CFGDIR, when set
  std::optional<std::string> xdgCacheHome;        // $XDG_CACHE_HOME, when set: the upcall cache
  // ClusterShell also reads PREFIX/etc/clustershell, PREFIX being its Python's installation
  // prefix: /usr for Debian's python3.
  std::string prefix = "/usr";
  // The system-wide directory, first of the search places.
  std::string systemDir = "/etc/clustershell";

  // The process's environment, and for a missing $HOME the home of the process's user in
  // `passwdFile` (HomeInPasswd); unknown there, or the file unreadable, the home stays unset.
  [[nodiscard]] static Environment FromProcess(const std::string& passwdFile = "/etc/passwd");
};

// The home directory of `uid` in `passwdText`, the lines of a passwd(5) file: the sixth field of
// the first well-formed line whose third field is `uid`. The file is read as it stands, not
// through the C library's password database (NSS), so that the static programs need no NSS
// module of their glibc at run time; a user known only to another service (LDAP, sssd) has no
// home here.
[[nodiscard]] std::optional<std::string> HomeInPasswd(std::string_view passwdText,
                                                      unsigned long uid);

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
