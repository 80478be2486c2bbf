// SPDX-License-Identifier: MIT
#include "run.hpp"

#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/node_set.hpp>
#include <nodepart/nodesets/notation_rules.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nodepart::nodeset_command {

namespace {

using nodesets::NodeSet;

// One set's text and where it was found.
struct Unit {
  std::string_view text;
  std::size_t offset = 0;  // of text in its argument or in standard input
  std::size_t line = 0;    // from 1, for standard input only
};

// The length of the line break at `at` in `text`, 0 when there is none: the breaks Python's
// splitlines() knows, which `nodeset` splits an argument at: \n, \r, \r\n (one break), \v, \f,
// \x1c, \x1d, \x1e, and in UTF-8 U+0085, U+2028, U+2029.
std::size_t LineBreakAt(std::string_view text, std::size_t at) {
  switch (text[at]) {
    case '\r':
      return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    case '\n':
    case '\v':
    case '\f':
    case '\x1c':
    case '\x1d':
    case '\x1e':
      return 1;
    default:
      if (static_cast<unsigned char>(text[at]) < 0x80) return 0;
      break;
  }
  const std::string_view rest = text.substr(at);
  return rest.starts_with("\xc2\x85")                                           ? 2
         : rest.starts_with("\xe2\x80\xa8") || rest.starts_with("\xe2\x80\xa9") ? 3
                                                                                : 0;
}

// The lines of an argument.
std::vector<Unit> ArgumentLines(std::string_view text) {
  std::vector<Unit> units;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size();) {
    const std::size_t length = i == text.size() ? 1 : LineBreakAt(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    if (i > start) units.push_back(Unit{text.substr(start, i - start), start, 0});
    i += length;
    start = i;
  }
  return units;
}

// The words of standard input, comments left out. `nodeset` reads it a line at a time, lines
// ending at '\n' only (Python's standard input on POSIX), drops from the first '#' of a line to
// its end, and splits the rest at white space (see <nodepart/nodesets/notation_rules.hpp>).
std::vector<Unit> InputWords(std::string_view text) {
  std::vector<Unit> units;
  std::size_t line = 1;
  bool comment = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      comment = false;
      ++i;
    } else if (comment) {
      ++i;
    } else if (const std::size_t space = nodesets::SpaceAt(text, i); space != 0) {
      i += space;
    } else if (c == '#') {
      comment = true;
      ++i;
    } else {
      const std::size_t start = i;
      while (i < text.size() && text[i] != '#' &&
             !(nodesets::MayStartSpace(text[i]) && nodesets::SpaceAt(text, i) != 0)) {
        ++i;
      }
      units.push_back(Unit{text.substr(start, i - start), start, line});
    }
  }
  return units;
}

// The text of a unit for a message: quoted, control bytes escaped, cut when long.
std::string Quoted(std::string_view text) {
  static constexpr std::size_t kShown = 60;
  std::string out = "\"";
  const std::size_t shown = text.size() > kShown ? kShown : text.size();
  for (std::size_t i = 0; i < shown; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7f || b == '"' || b == '\\') {
      static constexpr char kHex[] = "0123456789abcdef";
      if (b == '"' || b == '\\') {
        out += '\\';
        out += static_cast<char>(b);
      } else {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
    } else {
      out += static_cast<char>(b);
    }
  }
  if (shown < text.size()) out += "...";
  out += '"';
  return out;
}

// The message for a failure at `offset` in `unit`: the offset in the whole argument or input,
// and where that is.
std::string Located(std::string_view cause, std::size_t offset, const Unit& unit,
                    const Step& step) {
  std::string text(cause);
  nodesets::AppendAtOffset(text, (step.fromStdin ? 0 : step.offset) + unit.offset + offset);
  if (step.fromStdin) {
    text += " of standard input, line " + std::to_string(unit.line);
  } else {
    text += " of argument " + std::to_string(step.argument);
  }
  text += ": ";
  text += Quoted(unit.text);
  return text;
}

// Loads the group sources for a unit that names groups or holds wildcards, which `nodeset`
// resolves through them: the configuration is read at its first use only.
std::optional<std::string> LoadGroupsFor(const Unit& unit, const Step& step, Groups& groups) {
  const auto reserved = std::find_if(unit.text.begin(), unit.text.end(), nodesets::IsReserved);
  if (reserved == unit.text.end()) return std::nullopt;
  if (std::optional<std::string> err = groups.Load()) {
    return Located(*err, static_cast<std::size_t>(reserved - unit.text.begin()), unit, step);
  }
  return std::nullopt;
}

// The text of an error of Parse without the offset, which Located writes in its own place: the
// cause, or for a failed group query what failed and in which reference.
std::string_view WithoutOffset(const errors::Error& err) {
  std::string_view text = err.text();
  if (err.offset()) {
    std::string suffix;
    nodesets::AppendAtOffset(suffix, *err.offset());
    if (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  }
  return text;
}

// The text of the failure of an argument that passes Limits::total.
std::string PastTotal(const Limits& limits) {
  return "the sets together expand past the limit of " + std::to_string(limits.total) + " names";
}

// Adds the units of `step` to `builder`, counted on their own against Limits::names and, with
// the `counted` names of the steps before, against Limits::total. Returns the error message on
// failure.
//
// The units go through a SetBuilder, which collects the names of each pattern and sorts them
// once, where a Parse and a union per unit merge into the whole set each time: folding 10^6
// shuffled names from standard input did not finish in a minute that way. -e checks the whole
// set before it writes.
std::optional<std::string> AddOperand(const Step& step, std::string_view text, const Limits& limits,
                                      std::uint64_t& counted, nodesets::SetBuilder& builder,
                                      Groups& groups) {
  const std::vector<Unit> units = step.fromStdin ? InputWords(text) : ArgumentLines(text);
  const std::uint64_t left = limits.total - std::min(counted, limits.total);
  const bool totalFirst = left < limits.names;
  builder.Recount(totalFirst ? left : limits.names);
  for (const Unit& unit : units) {
    if (nodesets::IsAllSpace(unit.text)) continue;
    if (std::optional<std::string> err = LoadGroupsFor(unit, step, groups)) return err;
    if (const std::optional<errors::Error> err = builder.Add(unit.text)) {
      // Every parse error has its cause and its offset.
      const std::size_t offset = err->offset().value_or(0);
      if (totalFirst && err->cause() == &nodesets::ErrLimit) {
        return Located(PastTotal(limits), offset, unit, step);
      }
      return Located(WithoutOffset(*err), offset, unit, step);
    }
  }
  counted += builder.Counted();
  return std::nullopt;
}

// The bytes -e writes for `set` of `count` names: the names, a separator between two and the
// line break, computed from the ranges (UINT64_MAX when past 64 bits). A set within the limit of
// names can still be gigabytes of text: "x...x[1-10000000]" with a 1,000-byte prefix is 10 GB.
std::uint64_t ExpansionBytes(const NodeSet& set, std::uint64_t count, std::size_t separator) {
  const std::uint64_t gaps = count == 0 ? 0 : count - 1;
  if (separator != 0 && gaps > (UINT64_MAX - 1) / separator) return UINT64_MAX;
  const std::uint64_t rest = gaps * separator + 1;
  const std::uint64_t text = set.TextSize();
  return text > UINT64_MAX - rest ? UINT64_MAX : text + rest;
}

Outcome Failure(const std::string& message) {
  Outcome outcome;
  outcome.status = 1;
  outcome.err = std::string(kProgramName) + ": " + message + "\n";
  return outcome;
}

// What the command line asks for that this run cannot do yet: the shaping of the output.
std::optional<std::string> NotYet(const Options& options) {
  if (options.rangeset || options.autostep || options.slice || options.split ||
      options.contiguous || options.axis || options.pick || options.outputFormat != "%s") {
    return "-R, --autostep, -I, --split, --contiguous, --axis, --pick and -O are not supported "
           "yet";
  }
  return std::nullopt;
}

}  // namespace

Outcome Execute(const Options& options, const std::function<Input()>& readStdin,
                const Limits& limits, const GroupLoader& loadGroups) {
  if (std::optional<std::string> missing = NotYet(options)) return Failure(*missing);
  Outcome outcome;
  Groups groups(loadGroups, options.groupSource);
  NodeSet set;
  if (std::optional<std::string> err = StartGroups(options, groups, set, outcome.out)) {
    return Failure(*err);
  }
  if (options.command == Command::kListSources) return outcome;
  nodesets::SetBuilder builder(
      nodesets::ParseOptions{.limit = limits.names, .groups = groups.resolver()});
  std::vector<NodeSet> xors;  // the operands of a run of -X, each a set of its own
  std::uint64_t counted = 0;  // names, as Limits::total counts them
  // Applies a run of steps of one operation, gathered: unions as one union of all their units,
  // exclusions as one difference with their union, -X as one symmetric difference with the
  // names in an odd number of them (intersections apply step by step, below). Applied one by
  // one, each copied the whole set: 3x10^4 shuffled names given as as many arguments took 31 s
  // (measured 2026-12-21).
  const auto applyRun = [&](Operation operation) {
    if (operation == Operation::kSymmetricDifference) {
      set.Apply(operation, NodeSet::SymmetricDifferenceOf(std::move(xors)));
      xors.clear();
    } else if (operation != Operation::kIntersection) {
      set.Apply(operation, builder.Take());
    }
  };
  bool stdinRead = false;
  for (std::size_t i = 0; i < options.steps.size(); ++i) {
    const Step& step = options.steps[i];
    if (i > 0 && step.operation != options.steps[i - 1].operation) {
      applyRun(options.steps[i - 1].operation);
    }
    if (i == (options.startsFromStdin ? 1 : 0) && options.leadingOperations > 0 && set.empty() &&
        !options.quiet) {
      outcome.err +=
          std::string(kProgramName) + ": warning: empty left operand for set operation\n";
    }
    Input input;
    if (step.fromStdin && !stdinRead) {
      stdinRead = true;
      input = readStdin();
      if (input.error) return Failure("cannot read standard input: " + *input.error);
    }
    if (std::optional<std::string> err =
            AddOperand(step, step.fromStdin ? std::string_view(input.data) : step.operand, limits,
                       counted, builder, groups)) {
      return Failure(*err);
    }
    if (step.operation == Operation::kIntersection) set.Apply(step.operation, builder.Take());
    if (step.operation == Operation::kSymmetricDifference) xors.push_back(builder.Take());
  }
  if (!options.steps.empty()) applyRun(options.steps.back().operation);

  switch (options.command) {
    case Command::kExpand: {
      const std::uint64_t count = set.Count();
      if (count > limits.names) {
        return Failure("the set has " + std::to_string(count) + " names, more than the " +
                       std::to_string(limits.names) + " that -e writes");
      }
      const std::uint64_t bytes = ExpansionBytes(set, count, options.separator.size());
      if (bytes > limits.outputBytes) {
        return Failure("the names of the set take " + std::to_string(bytes) +
                       " bytes, more than the " + std::to_string(limits.outputBytes) +
                       " that -e writes");
      }
      set.AppendNames(outcome.out, options.separator);
      break;
    }
    case Command::kFold:
      set.AppendFold(outcome.out);
      break;
    case Command::kCount:
      outcome.out += std::to_string(set.Count());
      break;
    case Command::kList:
    case Command::kListAll:
      // A line for each group, or nothing at all.
      if (std::optional<std::string> err =
              ListGroups(groups, options, set, outcome.out, outcome.err)) {
        return Failure(*err);
      }
      return outcome;
    case Command::kRegroup:
      if (std::optional<std::string> err = RegroupSet(groups, options, set, outcome.out)) {
        return Failure(*err);
      }
      break;
    case Command::kListSources:
      break;
  }
  outcome.out += '\n';
  return outcome;
}

}  // namespace nodepart::nodeset_command
