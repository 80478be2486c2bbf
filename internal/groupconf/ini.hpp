// SPDX-License-Identifier: MIT
// groups.conf and the *.conf files of its confdir, read as ClusterShell reads them: with
// Python's configparser.ConfigParser in its default setting (sections, "KEY = VALUE" or
// "KEY: VALUE" options, indented continuations, '#' and ';' comments, DEFAULT); Interpolated()
// reads a value as ConfigParser.get() does with its BasicInterpolation. The syntax in full:
// docs/nodeset.md.
//
// Errors are the returned value, each "FILE:LINE: cause"; a failed Read leaves the
// configuration unusable, as ClusterShell stops there.
//
// Thread safety: a value; const members may be called from several threads at once.
#ifndef NODEPART_INTERNAL_GROUPCONF_INI_HPP_
#define NODEPART_INTERNAL_GROUPCONF_INI_HPP_

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nodepart/errors/error.hpp>
#include <nodepart/text/place.hpp>

namespace nodepart::groupconf {

// The cause of each error of a file that is not a configuration ClusterShell reads.
inline constexpr errors::Sentinel ErrBadGroupsConf{"malformed group configuration"};

// An option's raw value and where it was set (the line of its key).
struct IniValue {
  std::string text;
  std::string file;
  std::size_t line = 0;
};

class IniConfig {
 public:
  // Reads the text of one file, named `file` in errors, over what earlier calls read.
  [[nodiscard]] std::optional<errors::Error> Read(std::string_view text, std::string_view file);

  // The sections in the order first read, DEFAULT not among them.
  [[nodiscard]] std::vector<std::string> Sections() const;
  [[nodiscard]] bool HasSection(std::string_view section) const;
  // The place of the header that first named `section`; no file for no such section.
  [[nodiscard]] text::Place Header(std::string_view section) const;
  // That place as messages name it ("FILE:LINE"); "" for no such section.
  [[nodiscard]] std::string Where(std::string_view section) const;

  // The value of `option` (lowered as keys are) in `section`, or else in DEFAULT; none when
  // neither has it or `section` is not a section.
  [[nodiscard]] const IniValue* Raw(std::string_view section, std::string_view option) const;

  // The interpolated value of an option that Raw finds; fails on a bad '%' reference.
  [[nodiscard]] std::optional<errors::Error> Interpolated(std::string_view section,
                                                          std::string_view option,
                                                          std::string& out) const;

 private:
  struct Section {
    std::string name;
    std::map<std::string, IniValue, std::less<>> options;
    text::Place where;  // of its first header
  };

  [[nodiscard]] const Section* Find(std::string_view section) const;
  [[nodiscard]] std::optional<errors::Error> Interpolate(const IniValue& raw,
                                                         std::string_view section,
                                                         std::string_view option,
                                                         std::string_view rest, int depth,
                                                         std::string& out) const;

  std::vector<Section> sections_;
  Section defaults_{"DEFAULT", {}, {}};
};

}  // namespace nodepart::groupconf

#endif  // NODEPART_INTERNAL_GROUPCONF_INI_HPP_
