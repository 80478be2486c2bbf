// SPDX-License-Identifier: MIT
#include "run.hpp"

#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/node_set.hpp>
#include <nodepart/nodesets/notation_rules.hpp>
#include <nodepart/nodesets/slicing.hpp>
#include <nodepart/text/python.hpp>
#include <nodepart/text/python_format.hpp>
#include <nodepart/text/shown.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace nodepart::nodeset_command {

namespace {

using nodesets::NodeSet;
using text::PercentFormat;
using text::PythonRepr;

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

// The text of a unit for a message: quoted, escaped (text::AppendEscaped), cut when long (never
// inside a character).
std::string QuotedUnit(std::string_view text) {
  static constexpr std::size_t kShown = 60;
  std::size_t shown = std::min(text.size(), kShown);
  for (std::size_t back = 0; back < 3 && shown < text.size() && shown > 0 &&
                             (static_cast<unsigned char>(text[shown]) & 0xc0) == 0x80;
       ++back) {
    --shown;
  }
  std::string out = "\"";
  nodepart::text::AppendEscaped(out, text.substr(0, shown), '"');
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
  text += QuotedUnit(unit.text);
  return text;
}

// Loads the group sources for a unit that names groups or holds wildcards, which `nodeset`
// resolves through them: the configuration is read at its first use only.
std::optional<errors::Error> LoadGroupsFor(const Unit& unit, const Step& step, Groups& groups) {
  const auto reserved = std::find_if(unit.text.begin(), unit.text.end(), nodesets::IsReserved);
  if (reserved == unit.text.end()) return std::nullopt;
  if (std::optional<errors::Error> err = groups.Load()) {
    return errors::Error(
        Located(err->text(), static_cast<std::size_t>(reserved - unit.text.begin()), unit, step));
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
// the `counted` names of the steps before, against Limits::total.
//
// The units go through a SetBuilder, which collects the names of each pattern and sorts them
// once, where a Parse and a union per unit merge into the whole set each time: folding 10^6
// shuffled names from standard input did not finish in a minute that way. -e checks the whole
// set before it writes.
std::optional<errors::Error> AddOperand(const Step& step, std::string_view text,
                                        const Limits& limits, std::uint64_t& counted,
                                        nodesets::SetBuilder& builder, Groups& groups) {
  const std::uint64_t left = limits.total - std::min(counted, limits.total);
  const bool totalFirst = left < limits.names;
  builder.Recount(totalFirst ? left : limits.names);
  const auto failed = [&](const errors::Error& err, const Unit& unit) {
    // Every parse error has its cause and its offset.
    const std::size_t offset = err.offset().value_or(0);
    if (totalFirst && err.cause() == &nodesets::ErrLimit) {
      return errors::Error(Located(PastTotal(limits), offset, unit, step));
    }
    return errors::Error(Located(WithoutOffset(err), offset, unit, step));
  };
  if (step.fromStdin) {
    // The words are added in one call. The group sources are loaded at the first word that
    // names a group or holds a wildcard, as nodeset loads them: until then such a word fails, and
    // once they are loaded the words from it on are added again (those before it stay added).
    std::size_t base = 0;   // where the words being added start in `text`
    std::size_t lines = 0;  // the lines before `base`
    std::size_t retried = std::string_view::npos;
    while (std::optional<nodesets::WordsFailure> failure = builder.AddWords(text.substr(base))) {
      const std::size_t at = base + failure->wordOffset;
      const Unit unit{failure->word, at, lines + failure->line};
      const bool reserved = std::any_of(unit.text.begin(), unit.text.end(), nodesets::IsReserved);
      if (!reserved || retried == at) return failed(failure->error, unit);
      if (std::optional<errors::Error> err = LoadGroupsFor(unit, step, groups)) return err;
      lines = unit.line - 1;
      base = at;
      retried = at;
    }
    counted += builder.Counted();
    return std::nullopt;
  }
  for (const Unit& unit : ArgumentLines(text)) {
    if (nodesets::IsAllSpace(unit.text)) continue;
    if (std::optional<errors::Error> err = LoadGroupsFor(unit, step, groups)) return err;
    if (const std::optional<errors::Error> err = builder.Add(unit.text)) return failed(*err, unit);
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

// Every failure's line, its input text shown as messages show it (text::Shown): a name or a
// value of a group source may hold any byte.
Outcome Failure(std::string_view message) { return command::Failure(kProgramName, 1, message); }
Outcome Failure(const errors::Error& err) { return Failure(err.text()); }

using nodesets::NumberSet;
using nodesets::Places;

// The fold of a run's set, and what -O, --split and --contiguous keep of it (see Shape).
struct Folding {
  std::optional<std::int64_t> autostep;
  std::optional<std::vector<std::int64_t>> axes;
};

// The autostep --autostep gives once the set is known, as nodeset computes it: a count as
// given, 'auto' at least 3 and at least the names of the set, a percentage of the names rounded
// up. Fails as Python fails to make an integer of a percentage that is not a number.
std::optional<errors::Error> EffectiveAutostep(const Autostep& a, std::uint64_t count,
                                               std::optional<std::int64_t>& autostep) {
  switch (a.kind) {
    case Autostep::Kind::kCount:
      autostep = a.count;
      break;
    case Autostep::Kind::kAuto:
      autostep = static_cast<std::int64_t>(std::min<std::uint64_t>(
          std::max<std::uint64_t>(3, count), static_cast<std::uint64_t>(INT64_MAX)));
      break;
    case Autostep::Kind::kFraction: {
      const double value = std::ceil(static_cast<double>(count) * a.fraction);
      if (std::isnan(value)) return errors::Error("cannot convert float NaN to integer");
      if (std::isinf(value)) return errors::Error("cannot convert float infinity to integer");
      autostep = value >= 9.2e18    ? INT64_MAX
                 : value <= -9.2e18 ? INT64_MIN
                                    : static_cast<std::int64_t>(value);
      break;
    }
  }
  return std::nullopt;
}

// --axis as nodeset reads it: a range set of axes counted from 1 (0 and below left out), or one
// negative axis ("-1", the last).
std::optional<errors::Error> Axes(std::string_view text, std::vector<std::int64_t>& axes) {
  if (text.starts_with('-')) {
    const std::optional<std::int64_t> axis = text::PythonInt(text, 10);
    if (!axis) {
      return errors::Error("invalid literal for int() with base 10: " + PythonRepr(text));
    }
    axes.push_back(*axis);
    return std::nullopt;
  }
  NumberSet numbers;
  if (auto err = nodesets::ParseNumbers(text, numbers)) {
    return errors::Error("--axis: " + std::string(err->text()));
  }
  for (const std::int64_t axis : nodesets::Integers(numbers)) {
    if (axis > 0) axes.push_back(axis - 1);
  }
  return std::nullopt;
}

// The sizes and texts of the two kinds of sets, for the shaping below.
std::uint64_t CountOf(const NodeSet& set) { return set.Count(); }
std::uint64_t CountOf(const NumberSet& set) { return set.Count(); }
bool IsEmpty(const NodeSet& set) { return set.empty(); }
bool IsEmpty(const NumberSet& set) { return set.negatives.empty() && set.others.empty(); }

void AppendFolded(std::string& out, const NodeSet& set, const Folding& folding) {
  set.AppendFold(out, nodesets::FoldOptions{folding.autostep, folding.axes});
}
void AppendFolded(std::string& out, const NumberSet& set, const Folding& folding) {
  nodesets::AppendFold(out, set, folding.autostep);
}

void ForEachItem(const NodeSet& set, nodesets::NameSink sink) { set.ForEachName(sink); }
void ForEachItem(const NumberSet& set, nodesets::NameSink sink) {
  nodesets::ForEachNumber(set, sink);
}

// What the command writes of a set shaped by -I, --autostep, --axis, --pick, -O, --split and
// --contiguous, in nodeset's order, each as nodeset applies it:
//   -I keeps the names at the places of its slices (each a run of its numbers: -I 0-2,5);
//   --autostep, computed from the set then; --axis; --pick, with at least as many names as it
//   asks for, picks them;
//   -O, with -f on node names, is applied to each name and the names folded again (without the
//   axes, and without a count of --autostep after -I, as nodeset's new set has none); else it is
//   applied to each name of -e, to each fold (of numbers) and to each count;
//   --split and --contiguous write one line a part (those parts fold without the axes; the
//   parts of --contiguous without the autostep either);
//   -r writes each part folded with the group names of `groups` (which only a range set goes
//   without), then -O.
template <typename Set>
Outcome Shape(Set set, const Options& options, const Limits& limits, Outcome outcome,
              Groups* groups) {
  Folding folding;
  if (options.slice) {
    NumberSet slices;
    if (auto err = nodesets::ParseNumbers(*options.slice, slices)) {
      return Failure("-I: " + std::string(err->text()));
    }
    const std::vector<Places> places = nodesets::SlicePlaces(slices, CountOf(set));
    set = nodesets::Select(set, places);
  }
  if (options.autostep) {
    if (auto err = EffectiveAutostep(*options.autostep, CountOf(set), folding.autostep)) {
      return Failure(*err);
    }
  }
  // A count of --autostep does not reach a set rebuilt after -I: nodeset's new set has none.
  bool autostepKept =
      !(options.slice && options.autostep && options.autostep->kind == Autostep::Kind::kCount);
  if (options.rangeset && !autostepKept) folding.autostep.reset();
  if (options.axis) {
    std::vector<std::int64_t> axes;
    if (auto err = Axes(*options.axis, axes)) return Failure(*err);
    folding.axes = std::move(axes);
  }
  if (options.pick && *options.pick != 0 &&
      (*options.pick < 0 || static_cast<std::uint64_t>(*options.pick) < CountOf(set))) {
    if (*options.pick < 0) return Failure("Sample larger than population or is negative");
    std::mt19937_64 engine{std::random_device{}()};
    set = nodesets::Pick(set, static_cast<std::uint64_t>(*options.pick), engine);
  }
  std::string error;
  const std::string& format = options.outputFormat;
  const bool plain = format == "%s";
  if constexpr (std::is_same_v<Set, NodeSet>) {
    if (options.command == Command::kFold && !plain) {
      // The names gathered and the set built once, not a union a name.
      std::vector<std::string> names;
      std::optional<std::string> failure;
      set.ForEachName([&](std::string_view name) {
        if (failure) return;
        std::optional<std::string> text = PercentFormat(format, name, &error);
        if (!text) {
          failure = error;
          return;
        }
        // nodeset reads the text as one name, the white space around it left out.
        const nodesets::Trimmed trimmed = nodesets::TrimSpace(*text, 0, text->size());
        names.push_back(text->substr(trimmed.first, trimmed.end - trimmed.first));
      });
      if (failure) return Failure(*failure);
      NodeSet formatted;
      if (auto err = NodeSet::FromNames(names, formatted)) {
        return Failure("-O makes a text that is not one node name: " +
                       QuotedUnit(names[err->offset().value_or(0)]));
      }
      set = std::move(formatted);
      folding.axes.reset();
      if (!autostepKept) folding.autostep.reset();
    }
  }
  std::string& out = outcome.out;
  // Writes one part, a line.
  const auto write = [&](const Set& part, const Folding& fold) -> std::optional<errors::Error> {
    switch (options.command) {
      case Command::kExpand: {
        const std::uint64_t count = CountOf(part);
        if (count > limits.names) {
          return errors::Error("the set has " + std::to_string(count) + " names, more than the " +
                               std::to_string(limits.names) + " that -e writes");
        }
        if constexpr (std::is_same_v<Set, NodeSet>) {
          if (plain) {
            const std::uint64_t bytes = ExpansionBytes(part, count, options.separator.size());
            if (bytes >
                limits.outputBytes - std::min<std::uint64_t>(out.size(), limits.outputBytes)) {
              return errors::Error("the names of the set take " + std::to_string(bytes) +
                                   " bytes, more than the " + std::to_string(limits.outputBytes) +
                                   " that -e writes");
            }
            part.AppendNames(out, options.separator);
            break;
          }
        }
        bool first = true;
        std::optional<errors::Error> failure;
        ForEachItem(part, [&](std::string_view name) {
          if (failure) return;
          if (!first) out += options.separator;
          first = false;
          if (plain) {
            out += name;
          } else if (const std::optional<std::string> text = PercentFormat(format, name, &error)) {
            out += *text;
          } else {
            failure = errors::Error(error);
          }
          if (out.size() > limits.outputBytes) {
            failure = errors::Error("the names of the set take more than the " +
                                    std::to_string(limits.outputBytes) + " bytes that -e writes");
          }
        });
        if (failure) return failure;
        break;
      }
      case Command::kFold: {
        if (std::is_same_v<Set, NodeSet> || plain) {
          AppendFolded(out, part, fold);
          break;
        }
        std::string text;
        AppendFolded(text, part, fold);
        const std::optional<std::string> formatted = PercentFormat(format, text, &error);
        if (!formatted) return errors::Error(error);
        out += *formatted;
        break;
      }
      case Command::kRegroup: {
        if constexpr (std::is_same_v<Set, NodeSet>) {
          std::string text;
          if (std::optional<errors::Error> err =
                  RegroupSet(*groups, options, part,
                             nodesets::FoldOptions{fold.autostep, std::nullopt}, text)) {
            return err;
          }
          if (plain) {
            out += text;
            break;
          }
          const std::optional<std::string> formatted = PercentFormat(format, text, &error);
          if (!formatted) return errors::Error(error);
          out += *formatted;
        }
        break;
      }
      default: {  // the count
        const auto count = static_cast<std::int64_t>(
            std::min<std::uint64_t>(CountOf(part), static_cast<std::uint64_t>(INT64_MAX)));
        if (plain) {
          out += std::to_string(count);
          break;
        }
        const std::optional<std::string> formatted = PercentFormat(format, count, &error);
        if (!formatted) return errors::Error(error);
        out += *formatted;
        break;
      }
    }
    out += '\n';
    return std::nullopt;
  };
  if ((options.split.value_or(1) <= 1 && !options.contiguous) || IsEmpty(set)) {
    if (auto failure = write(set, folding)) return Failure(*failure);
    return outcome;
  }
  // The parts are written as they are cut, never held all at once; they fold without the axes,
  // and those of --contiguous without the autostep.
  const Folding partFolding{options.contiguous ? std::nullopt : folding.autostep, std::nullopt};
  std::optional<errors::Error> failure;
  const auto writePart = [&](Set part) {
    if (!failure) failure = write(part, partFolding);
  };
  if (!options.contiguous) {
    nodesets::Split(set, static_cast<std::uint64_t>(*options.split), writePart);
  } else if (!nodesets::Contiguous(set, folding.autostep, writePart) && !failure) {
    failure = errors::Error("Invalid range upper limit (0)");
  }
  if (failure) return Failure(*failure);
  return outcome;
}

// The lines of an argument as Python's splitlines() gives them, the empty ones too (a range set
// refuses them, where a node set takes them for the empty set).
std::vector<Unit> AllArgumentLines(std::string_view text) {
  std::vector<Unit> units;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = LineBreakAt(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    units.push_back(Unit{text.substr(start, i - start), start, 0});
    i += length;
    start = i;
  }
  if (start < text.size()) units.push_back(Unit{text.substr(start), start, 0});
  return units;
}

// The warning nodeset gives at step `step` when the operations given as options applied to an
// empty set: `empty()` says whether the set is empty there, asked only at that step.
template <typename Empty>
void WarnOfEmptyLeftOperand(const Options& options, std::size_t step, const Empty& empty,
                            Outcome& outcome) {
  if (step == (options.startsFromStdin ? 1 : 0) && options.leadingOperations > 0 &&
      !options.quiet && empty()) {
    outcome.err += std::string(kProgramName) + ": warning: empty left operand for set operation\n";
  }
}

// Reads standard input into `input` for a step that takes it, at the first such step only (a
// later one finds it empty); `read` says whether it was read.
std::optional<errors::Error> ReadStandardInput(const Step& step,
                                               const std::function<Input()>& readStdin, bool& read,
                                               Input& input) {
  if (!step.fromStdin || read) return std::nullopt;
  read = true;
  input = readStdin();
  if (input.error) {
    return errors::Error("cannot read standard input: " + std::string(input.error->text()));
  }
  return std::nullopt;
}

// -R: the sets are ClusterShell's range sets, each line of an argument and each word of standard
// input one of them, built step by step as the node sets are.
Outcome ExecuteNumbers(const Options& options, const std::function<Input()>& readStdin,
                       const Limits& limits, Outcome outcome) {
  NumberSet set;
  std::uint64_t counted = 0;  // numbers read in all, against Limits::total
  bool stdinRead = false;
  for (std::size_t i = 0; i < options.steps.size(); ++i) {
    const Step& step = options.steps[i];
    WarnOfEmptyLeftOperand(
        options, i, [&set] { return set.Count() == 0; }, outcome);
    Input input;
    if (std::optional<errors::Error> err = ReadStandardInput(step, readStdin, stdinRead, input)) {
      return Failure(*err);
    }
    const std::string_view text = step.fromStdin ? std::string_view(input.data) : step.operand;
    NumberSet operand;
    std::uint64_t inOperand = 0;  // numbers read for this step, against Limits::names
    std::vector<Unit> units;
    if (step.fromStdin) {
      for (const nodesets::InputWord& word : nodesets::InputWords(text)) {
        units.push_back(Unit{word.text, word.offset, word.line});
      }
    } else {
      units = AllArgumentLines(text);
    }
    for (const Unit& unit : units) {
      const std::uint64_t left = std::min(limits.names - std::min(inOperand, limits.names),
                                          limits.total - std::min(counted, limits.total));
      NumberSet numbers;
      if (auto err = nodesets::ParseNumbers(unit.text, numbers, left)) {
        return Failure(Located(err->text(), 0, unit, step));
      }
      inOperand += numbers.Count();
      counted += numbers.Count();
      operand.Apply(Operation::kUnion, numbers);
    }
    // As for node sets, an operation with an empty standard input applies (nodeset skips it).
    set.Apply(step.operation, operand);
  }
  return Shape(std::move(set), options, limits, std::move(outcome), nullptr);
}

}  // namespace

Outcome Execute(const Options& options, const std::function<Input()>& readStdin,
                const Limits& limits, const GroupLoader& loadGroups) {
  Outcome outcome;
  Groups groups(loadGroups, options.groupSource);
  if (options.groupSource && options.rangeset && !options.quiet) {
    outcome.err += std::string(kProgramName) + ": warning: option group source " +
                   text::Quoted(*options.groupSource) + " ignored\n";
  }
  NodeSet set;
  if (std::optional<errors::Error> err = StartGroups(options, groups, set, outcome.out)) {
    return Failure(*err);
  }
  if (options.command == Command::kListSources) return outcome;
  const bool listing = options.command == Command::kList || options.command == Command::kListAll;
  if (options.rangeset && listing && !options.steps.empty()) {
    // nodeset fails there too (a range set has no groups() to call).
    return Failure("-l and -L take no range sets (-R)");
  }
  if (options.rangeset && !listing) {
    return ExecuteNumbers(options, readStdin, limits, std::move(outcome));
  }
  // Each step's units are one operand; runs of steps of one operation are applied at once.
  nodesets::Operands operands(
      nodesets::ParseOptions{.limit = limits.names, .groups = groups.resolver()});
  if (!set.empty()) operands.Add(Operation::kUnion, std::move(set));
  std::uint64_t counted = 0;  // names, as Limits::total counts them
  bool stdinRead = false;
  for (std::size_t i = 0; i < options.steps.size(); ++i) {
    const Step& step = options.steps[i];
    WarnOfEmptyLeftOperand(
        options, i, [&operands] { return operands.empty(); }, outcome);
    Input input;
    if (std::optional<errors::Error> err = ReadStandardInput(step, readStdin, stdinRead, input)) {
      return Failure(*err);
    }
    nodesets::SetBuilder& builder = operands.Next(step.operation);
    if (std::optional<errors::Error> err =
            AddOperand(step, step.fromStdin ? std::string_view(input.data) : step.operand, limits,
                       counted, builder, groups)) {
      return Failure(*err);
    }
  }
  set = operands.Take();

  if (listing) {
    // A line for each group, or nothing at all.
    if (std::optional<errors::Error> err =
            ListGroups(groups, options, set, outcome.out, outcome.err)) {
      return Failure(*err);
    }
    return outcome;
  }
  return Shape(std::move(set), options, limits, std::move(outcome), &groups);
}

}  // namespace nodepart::nodeset_command
