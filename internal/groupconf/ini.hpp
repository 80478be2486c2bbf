// SPDX-License-Identifier: MIT
// groups.conf and the *.conf files of its confdir, read as ClusterShell reads them: with
// Python's configparser.ConfigParser in its default setting.
//
// A file is lines (ended by "\n", "\r\n" or "\r"):
//   [NAME]          a section header: NAME is everything between the first '[' and the last ']'
//                   of the line, as written (case kept, white space kept); text after that ']'
//                   is ignored. A section named twice in one file is an error; named again in a
//                   later file it gains that file's options.
//   KEY = VALUE     an option, also "KEY: VALUE": KEY up to the first '=' or ':', lowered (ASCII
//                   letters only) and stripped; VALUE stripped. A key set twice in one section of
//                   one file is an error; a later file's value replaces an earlier file's.
//   indented text   a line indented deeper than the option line before it continues its value
//                   ("\n" and the stripped line); a blank line inside a value is kept in it as
//                   an empty line, trailing blank lines are dropped.
//   # or ;          a comment, when first on its line (nothing else starts one: "a = b # c" has
//                   the value "b # c").
// The section DEFAULT gives its options to every section that lacks them. White space is Python's
// (the Unicode white-space characters, not only ASCII's).
//
// Values are raw text. Interpolated() reads one as ConfigParser.get() does with its
// BasicInterpolation: "%(key)s" is the value of `key` in the same section or DEFAULT (read again
// when it holds a '%', at most 10 deep), "%%" is '%', any other '%' is an error.
//
// Errors (the returned value; a failed Read leaves the configuration unusable, as ClusterShell
// stops there), each "FILE:LINE: cause": text before any section header, a line that is no
// header, option or continuation (the first such line, reported once the file is read, unless
// a duplicate is found first), a duplicate section or option, invalid UTF-8.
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
