// SPDX-License-Identifier: MIT
#include "run.hpp"

#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/node_set.hpp>

#include <algorithm>
#include <charconv>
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

// The lines of an argument. A line break is one of the ASCII breaks Python's splitlines()
// knows, "\r\n" counting as one.
std::vector<Unit> ArgumentLines(std::string_view text) {
  std::vector<Unit> units;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    const char c = end ? '\n' : text[i];
    if (c != '\n' && c != '\r' && c != '\v' && c != '\f' && c != '\x1c' && c != '\x1d' &&
        c != '\x1e') {
      continue;
    }
    if (i > start) units.push_back(Unit{text.substr(start, i - start), start, 0});
    if (!end && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return units;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' ||
         (c >= '\x1c' && c <= '\x1f');
}

// The whitespace-separated words of standard input, comments left out.
std::vector<Unit> InputWords(std::string_view text) {
  std::vector<Unit> units;
  std::size_t line = 1;
  bool comment = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++line;
      comment = false;
      ++i;
    } else if (comment || IsSpace(c)) {
      ++i;
    } else if (c == '#') {
      comment = true;
      ++i;
    } else {
      const std::size_t start = i;
      while (i < text.size() && !IsSpace(text[i]) && text[i] != '#') ++i;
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

// A parse error split into its cause and its offset ("<cause> at offset <N>").
struct ParseFailure {
  std::string_view cause;
  std::optional<std::size_t> offset;
};

ParseFailure Split(std::string_view error) {
  static constexpr std::string_view kAt = " at offset ";
  if (const std::size_t at = error.rfind(kAt); at != std::string_view::npos) {
    const std::string_view digits = error.substr(at + kAt.size());
    std::size_t offset = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
    if (ec == std::errc() && end == digits.data() + digits.size()) {
      return {error.substr(0, at), offset};
    }
  }
  return {error, std::nullopt};
}

// The message for a failure at `offset` in `unit` (none: the unit as a whole): the offset in
// the whole argument or input, and where that is.
std::string Located(std::string_view cause, std::optional<std::size_t> offset, const Unit& unit,
                    const Step& step) {
  std::string text(cause);
  if (offset) {
    text += " at offset ";
    text += std::to_string((step.fromStdin ? 0 : step.offset) + unit.offset + *offset);
  }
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
// nodepart-nodeset does not have: refused rather than taken for names. Adjacent bracket groups
// ("n[1-2][3-4]"), which nodeset refuses too and whose names would be ambiguous.
std::optional<std::string> Unsupported(const Unit& unit, const Step& step) {
  if (const std::size_t at = unit.text.find('@'); at != std::string_view::npos) {
    return Located("node groups (@) are not supported", at, unit, step);
  }
  if (const std::size_t at = unit.text.find_first_of("*?"); at != std::string_view::npos) {
    return Located("wildcards (* and ?) are not supported", at, unit, step);
  }
  if (const std::size_t at = unit.text.find("]["); at != std::string_view::npos) {
    return Located("adjacent bracket groups", at + 1, unit, step);
  }
  return std::nullopt;
}

bool HasOperator(std::string_view text) {
  return text.find_first_of("!&^") != std::string_view::npos;
}

// Builds the operand of `step`: the union of its units. Returns the error message on failure.
//
// The units without set operators are read as one expression, joined by ',': the parser
// gathers the names of a run of unions per pattern and sorts them once, where a union per unit
// merges into the whole set each time. Folding 10^6 shuffled names from standard input takes
// 0.97 s that way, and did not finish in a minute with a union per name (the sorted names:
// 2.9 s). A unit with operators is read alone, since they apply from left to right.
std::optional<std::string> Operand(const Step& step, std::string_view text, const Limits& limits,
                                   NodeSet& out) {
  const std::vector<Unit> units = step.fromStdin ? InputWords(text) : ArgumentLines(text);
  const nodesets::ParseOptions parseOptions{.limit = limits.names};
  std::string joined;
  std::vector<std::size_t> starts;  // of each joined unit in `joined`
  std::vector<const Unit*> members;
  NodeSet part;
  const auto add = [&out, &part] {
    if (out.empty()) {
      out = std::move(part);
    } else {
      out.Update(part);
    }
  };
  const auto flush = [&]() -> std::optional<std::string> {
    if (members.empty()) return std::nullopt;
    if (const std::optional<errors::Error> err = nodesets::Parse(joined, part, parseOptions)) {
      const ParseFailure failure = Split(err->text());
      const std::size_t at = failure.offset.value_or(0);
      const std::size_t k = static_cast<std::size_t>(
          std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1);
      if (!failure.offset) return Located(failure.cause, std::nullopt, *members[k], step);
      return Located(failure.cause, at - starts[k], *members[k], step);
    }
    add();
    joined.clear();
    starts.clear();
    members.clear();
    return std::nullopt;
  };
  for (const Unit& unit : units) {
    if (unit.text.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (std::optional<std::string> err = Unsupported(unit, step)) return err;
    if (!HasOperator(unit.text)) {
      if (!members.empty()) joined += ',';
      starts.push_back(joined.size());
      members.push_back(&unit);
      joined += unit.text;
      continue;
    }
    if (std::optional<std::string> err = flush()) return err;
    if (const std::optional<errors::Error> err = nodesets::Parse(unit.text, part, parseOptions)) {
      const ParseFailure failure = Split(err->text());
      return Located(failure.cause, failure.offset, unit, step);
    }
    add();
  }
  return flush();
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

Outcome Failure(std::string message) {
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
