// SPDX-License-Identifier: MIT
#include "run.hpp"

#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/node_set.hpp>
#include <nodepart/nodesets/space.hpp>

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
// its end, and splits the rest at white space (see <nodepart/nodesets/space.hpp>).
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
  text += " at offset ";
  text += std::to_string((step.fromStdin ? 0 : step.offset) + unit.offset + offset);
  if (step.fromStdin) {
    text += " of standard input, line " + std::to_string(unit.line);
  } else {
    text += " of argument " + std::to_string(step.argument);
  }
  text += ": ";
  text += Quoted(unit.text);
  return text;
}

// What `nodeset` reads as node groups and wildcards, resolved through its group sources, which
// nodepart-nodeset does not have: refused rather than taken for names.
std::optional<std::string> Unsupported(const Unit& unit, const Step& step) {
  if (const std::size_t at = unit.text.find('@'); at != std::string_view::npos) {
    return Located("node groups (@) are not supported", at, unit, step);
  }
  if (const std::size_t at = unit.text.find_first_of("*?"); at != std::string_view::npos) {
    return Located("wildcards (* and ?) are not supported", at, unit, step);
  }
  return std::nullopt;
}

// Builds the operand of `step`: the union of its units. Returns the error message on failure.
//
// The units go through one SetBuilder, which collects the names of each pattern and sorts them
// once, where a Parse and a union per unit merge into the whole set each time: folding 10^6
// shuffled names from standard input did not finish in a minute that way. Each unit is checked
// against the limit on its own; -e checks the whole set before it writes.
std::optional<std::string> Operand(const Step& step, std::string_view text, const Limits& limits,
                                   NodeSet& out) {
  const std::vector<Unit> units = step.fromStdin ? InputWords(text) : ArgumentLines(text);
  nodesets::SetBuilder builder(nodesets::ParseOptions{.limit = limits.names});
  for (const Unit& unit : units) {
    if (nodesets::IsAllSpace(unit.text)) continue;
    if (std::optional<std::string> err = Unsupported(unit, step)) return err;
    if (const std::optional<nodesets::ParseError> err = builder.Add(unit.text)) {
      return Located(err->cause->text(), err->offset, unit, step);
    }
  }
  out = builder.Take();
  return std::nullopt;
}

void Apply(Operation operation, NodeSet& set, const NodeSet& operand) {
  switch (operation) {
    case Operation::kUnion:
      set.Update(operand);
      break;
    case Operation::kIntersection:
      set.IntersectionUpdate(operand);
      break;
    case Operation::kDifference:
      set.DifferenceUpdate(operand);
      break;
    case Operation::kSymmetricDifference:
      set.SymmetricDifferenceUpdate(operand);
      break;
  }
}

Outcome Failure(const std::string& message) {
  Outcome outcome;
  outcome.status = 1;
  outcome.err = std::string(kProgramName) + ": " + message + "\n";
  return outcome;
}

}  // namespace

Outcome Execute(const Options& options, const std::function<Input()>& readStdin,
                const Limits& limits) {
  Outcome outcome;
  NodeSet set;
  bool stdinRead = false;
  for (std::size_t i = 0; i < options.steps.size(); ++i) {
    const Step& step = options.steps[i];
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
    NodeSet operand;
    if (std::optional<std::string> err = Operand(
            step, step.fromStdin ? std::string_view(input.data) : step.operand, limits, operand)) {
      return Failure(*err);
    }
    Apply(step.operation, set, operand);
  }

  switch (options.command) {
    case Command::kExpand: {
      const std::uint64_t count = set.Count();
      if (count > limits.names) {
        return Failure("the set has " + std::to_string(count) + " names, more than the " +
                       std::to_string(limits.names) + " that -e writes");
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
  }
  outcome.out += '\n';
  return outcome;
}

}  // namespace nodepart::nodeset_command
