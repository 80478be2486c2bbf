// SPDX-License-Identifier: MIT
#include "topology_conf.hpp"

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "../nodesets/expression.hpp"
#include "../text/utf8.hpp"
#include "detail/config_file.hpp"

namespace nodepart::layouts {
namespace {

using detail::EqualsIgnoringCase;
using detail::Trim;

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

errors::Error At(const text::Place& where, std::string_view text) {
  return text::PlacedError(ErrBadTopologyConf, where, text);
}

// Gathers the switches of one topology.conf, its Include files in place.
class SwitchReader {
 public:
  SwitchReader(const nodesets::ParseOptions& options, Topology& out)
      : options_(options), out_(out) {}

  [[nodiscard]] std::optional<errors::Error> Line(const detail::ConfigLine& line) {
    const std::string_view keyword = line.pairs.front().key;
    if (EqualsIgnoringCase(keyword, "SwitchName")) return SwitchLine(line);
    // The topology/block plugin's lines (topology.conf(5)); the tree plugin's switches are all
    // this reader gives.
    if (EqualsIgnoringCase(keyword, "BlockName") || EqualsIgnoringCase(keyword, "BlockSizes")) {
      return std::nullopt;
    }
    // slurmctld stops at a keyword it does not know ("Parsing error at unrecognized key").
    return At(line.where, Concat({"unknown keyword: ", keyword}));
  }

 private:
  std::optional<errors::Error> SwitchLine(const detail::ConfigLine& line) {
    Switch read{std::string(line.pairs.front().value),
                {},
                {},
                {},
                {},
                {},
                line.where,
                std::vector<text::Place>(line.includedFrom.begin(), line.includedFrom.end())};
    if (!text::IsValidUtf8(read.name)) return At(line.where, "invalid UTF-8 in a switch name");
    // A key given twice keeps its last value, as Slurm's parser does.
    for (const detail::Pair& pair : line.pairs.subspan(1)) {
      if (EqualsIgnoringCase(pair.key, "Nodes")) {
        read.nodes.emplace(pair.value);
      } else if (EqualsIgnoringCase(pair.key, "Switches")) {
        read.switches.emplace(pair.value);
      } else if (EqualsIgnoringCase(pair.key, "LinkSpeed")) {
        read.linkSpeed.emplace(pair.value);
      } else {
        return At(line.where, Concat({"unknown key on a SwitchName line: ", pair.key}));
      }
    }
    if (read.nodes) {
      if (std::optional<errors::Error> err = Names("Nodes=", *read.nodes, line.where)) return err;
      if (!Trim(*read.nodes).empty()) {
        if (std::optional<errors::Error> err =
                nodesets::Parse(*read.nodes, read.nodeSet, options_)) {
          return HostlistError("Nodes=", *read.nodes, line.where, *err);
        }
      }
    }
    if (read.switches) {
      if (std::optional<errors::Error> err = Names("Switches=", *read.switches, line.where)) {
        return err;
      }
      if (!Trim(*read.switches).empty()) {
        if (std::optional<errors::Error> err =
                nodesets::Expand(*read.switches, read.children, options_)) {
          return HostlistError("Switches=", *read.switches, line.where, *err);
        }
      }
    }
    out_.switches.push_back(std::move(read));
    return std::nullopt;
  }

  // Counts the names of a hostlist against what is left of the limit, and refuses what is no
  // hostlist as Expand reads one (set operators among it).
  std::optional<errors::Error> Names(std::string_view key, std::string_view hostlist,
                                     const text::Place& where) {
    if (!text::IsValidUtf8(hostlist)) return At(where, Concat({"invalid UTF-8 in ", key}));
    if (Trim(hostlist).empty()) return std::nullopt;
    std::uint64_t count = 0;
    if (std::optional<errors::Error> err = nodesets::CountNames(hostlist, count, options_)) {
      return HostlistError(key, hostlist, where, *err);
    }
    if (count > options_.limit - named_) {
      return At(where, Concat({"more names than the limit of ", std::to_string(options_.limit),
                               " in the switches' Nodes= and Switches="}));
    }
    named_ += count;
    return std::nullopt;
  }

  static errors::Error HostlistError(std::string_view key, std::string_view hostlist,
                                     const text::Place& where, const errors::Error& err) {
    return text::PlacedError(err.CauseOr(ErrBadTopologyConf), where,
                             Concat({key, hostlist, ": ", err.text()}));
  }

  const nodesets::ParseOptions& options_;
  Topology& out_;
  std::uint64_t named_ = 0;  // the names of the hostlists read so far
};

template <typename ReadLines>
std::optional<errors::Error> Read(const std::string& file, Topology& out,
                                  const nodesets::ParseOptions& options, const ReadLines& read) {
  Topology topology{file, {}};
  SwitchReader reader(options, topology);
  if (std::optional<errors::Error> err =
          read([&](const detail::ConfigLine& line) { return reader.Line(line); })) {
    return err;
  }
  out = std::move(topology);
  return std::nullopt;
}

}  // namespace

std::optional<errors::Error> ReadTopologyConf(const std::string& path, Topology& out,
                                              const nodesets::ParseOptions& options) {
  return Read(path, out, options, [&](const detail::LineHandler& each) {
    return detail::ReadConfigFile(path, ErrBadTopologyConf, each);
  });
}

std::optional<errors::Error> ReadTopologyConfText(std::string_view text, const std::string& file,
                                                  Topology& out,
                                                  const nodesets::ParseOptions& options) {
  return Read(file, out, options, [&](const detail::LineHandler& each) {
    return detail::ReadConfigText(text, file, ErrBadTopologyConf, each);
  });
}

}  // namespace nodepart::layouts
