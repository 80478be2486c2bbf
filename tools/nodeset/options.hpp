// SPDX-License-Identifier: MIT
// The command line of nodepart-nodeset, parsed into what the run does.
//
// The conventions are those of ClusterShell's `nodeset`, so that scripts written for it work
// unchanged:
//   - options come before the node sets; the first argument that is not an option (or `--`)
//     ends them;
//   - exactly one command: -e/--expand, -f/--fold, -c/--count, -l/--list (counted: -ll, -lll),
//     -L/--list-all (counted too), -r/--regroup or --list-sources/--groupsources; a command given
//     twice is still one;
//   - the values nodeset's option parser checks are checked here, with its rules: --autostep (a
//     count, a percentage or 'auto'), --split and --pick (integers, as optparse reads them: 0x1f,
//     0b101, 017), -s (not empty, not starting with '-'); the others are kept as written and read
//     by the run, where nodeset reads them (-I, --axis, -O, --groupsconf);
//   - then the conflicts nodeset refuses, in its order: -R with -a or -r, --split with
//     --contiguous, --axis without -f or with -R;
//   - the set starts empty; with no node-set argument at all it is read from standard input;
//   - the operations given as options (-i, -x, -X SET) apply next, all intersections first,
//     then all exclusions, then all symmetric differences, each kind in the order given;
//   - then the arguments apply left to right: a node set is added (union), `-` adds what
//     standard input holds, and `-i SET`, `-x SET`, `-X SET` (SET may be `-`) operate on the
//     set built so far;
//   - short options may be clustered (`-eS,`), their values attached (`-xn1`) or separate;
//     long options take `--name=VALUE` or `--name VALUE`, and any unambiguous prefix of their
//     name (`--exp`).
// An argument after the node sets that looks like an option (other than -i, -x, -X and `-`) is
// refused, where `nodeset` would take it for a node name.
//
// Parsing reads nothing but the arguments and keeps no state. The result owns its strings.
#ifndef NODEPART_TOOLS_NODESET_OPTIONS_HPP_
#define NODEPART_TOOLS_NODESET_OPTIONS_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nodepart/command/command.hpp>
#include <nodepart/nodesets/notation_rules.hpp>

namespace nodepart::nodeset_command {

enum class Command { kExpand, kFold, kCount, kList, kListAll, kRegroup, kListSources };

// The value of --autostep: fold a-b/step once at least `count` numbers are in step; a percentage
// of the names of the set (`fraction`, "50%" is 0.5), or 'auto', are turned into a count by the
// run, once the set is known.
struct Autostep {
  enum class Kind { kCount, kFraction, kAuto };
  Kind kind = Kind::kCount;
  std::int64_t count = 0;  // kCount: as given, saturated to 64 bits (a larger one folds no step)
  double fraction = 0;     // kFraction

  friend bool operator==(const Autostep&, const Autostep&) = default;
};

// The operation of a step: the notation's own set operations.
using Operation = nodesets::Op;

// One operation on the set being built. The operand is node-set text, or standard input.
struct Step {
  Operation operation = Operation::kUnion;
  bool fromStdin = false;
  std::string operand;       // empty when fromStdin
  std::size_t argument = 0;  // where the operand was given: its index in the arguments, from 1
  std::size_t offset = 0;    // and where in that argument it starts ("-xSET": 2)

  friend bool operator==(const Step&, const Step&) = default;
};

struct Options {
  Command command = Command::kFold;
  std::string separator = " ";  // between expanded names, escapes already decoded
  bool quiet = false;           // no warnings
  // The steps in the order they apply, to a set that starts empty.
  std::vector<Step> steps;
  // How many of the first steps come from options (after the initial read of standard input,
  // when there is one): applied to an empty set, they deserve a warning.
  std::size_t leadingOperations = 0;
  bool startsFromStdin = false;  // steps[0] reads standard input because no set was given

  // Node groups: -s, --groupsconf, the count of -l or of -L, -a, -G.
  std::optional<std::string> groupSource;
  std::optional<std::string> groupsConf;
  int listLevel = 0;
  bool allNodes = false;
  bool groupBase = false;

  std::optional<Autostep> autostep;
  bool debug = false;
  bool rangeset = false;              // -R: the sets are range sets ("1-5,9")
  std::string outputFormat = "%s";    // -O, as written: a Python %-format of one value
  std::optional<std::string> slice;   // -I, as written: a range set of indexes
  std::optional<std::int64_t> split;  // --split, saturated to 64 bits
  bool contiguous = false;
  std::optional<std::string> axis;   // --axis, as written: a range set of axes, or "-N"
  std::optional<std::int64_t> pick;  // --pick, saturated to 64 bits

  friend bool operator==(const Options&, const Options&) = default;
};

// What the command line asks for. Exactly one of `options` and `error` is set when `action` is
// kRun, or kUsageError or kFailure, respectively.
//
// A usage error (exit status 2) is a command line `nodeset`'s option parser refuses. A failure
// (exit status 1, as `nodeset` fails) is a command line it reads but cannot run: an operation
// at the end with no set after it (`-f n1 -x`, but with --list-sources, which reads no set), or
// a separator with a malformed escape (but with -l, -L and --list-sources, which never write
// one); the usage errors are found first.
struct Parsed {
  using Action = command::Action;
  Action action = Action::kUsageError;
  Options options;
  std::string error;  // for kUsageError and kFailure: one line, without the program name
};

// `args` are the arguments after the program name.
[[nodiscard]] Parsed ParseCommandLine(std::span<const std::string_view> args);

// Decodes the escapes of a separator as `nodeset` reads them (a Python string literal): \n, \t,
// \\, \', \", \a, \b, \f, \r, \v, \ooo, \xhh, \uhhhh, \Uhhhhhhhh (written as UTF-8), a
// backslash before a newline dropping both; any other backslash stays as it is. Returns nothing
// for a malformed escape (`\x4`, a code point past U+10FFFF or a surrogate, a backslash at the
// end) and for a named character (`\N{EM DASH}`: there is no table of names here), and then
// sets `*error`, when given, to which escape it is, its byte offset and what is wrong.
//
// Unlike `nodeset`, which evaluates the text as Python source, quotes are plain characters: a
// separator ending in `'`, or holding `'''`, is taken as written.
[[nodiscard]] std::optional<std::string> DecodeSeparator(std::string_view text,
                                                         std::string* error = nullptr);

// The text of --help.
[[nodiscard]] std::string_view HelpText();

}  // namespace nodepart::nodeset_command

#endif  // NODEPART_TOOLS_NODESET_OPTIONS_HPP_
