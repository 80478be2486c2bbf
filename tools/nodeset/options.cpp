// SPDX-License-Identifier: MIT
#include "options.hpp"

#include <nodepart/nodesets/slicing.hpp>
#include <nodepart/text/python.hpp>
#include <nodepart/text/python_format.hpp>
#include <nodepart/text/utf8.hpp>

#include <array>
#include <bitset>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace nodepart::nodeset_command {

namespace {

// Turns the program's arguments into one Parsed value: help, version, a usage error, a failure, or
// a run with its Options. ParseCommandLine walks the arguments once, first the options, which it
// looks up in the two tables and hands to a Collector, then the sets and the operations between
// them, which it queues as steps. Collector::Finish must come last: it checks the combinations,
// decodes the separator and puts the steps in the order in which they apply. Sets stay as text
// here, each with the argument and byte offset it came from. The state of a parse lives in that
// one Collector.
constexpr std::string_view kHelp =
    R"(Usage: nodepart-nodeset COMMAND [OPTIONS] [SET [-i|-x|-X SET | -]...]

Expands, folds and counts node sets written in hostlist notation (nid[0001-0128,0130],
rack[1-4]-n[01-16]), with the command line of ClusterShell's nodeset. The sets given as
arguments are joined; with none, whitespace-separated sets are read from standard input
(a # starts a comment to the end of the line). A SET of - reads standard input.

Commands (exactly one):
  -e, --expand            print each node name, in sorted order
                            nodepart-nodeset -e 'nid[08-10]'         -> nid08 nid09 nid10
  -f, --fold              print the set folded into hostlist notation
                            nodepart-nodeset -f nid3 nid1 nid2 nid10 -> nid[1-3,10]
  -c, --count             print the number of nodes
                            nodepart-nodeset -c 'rack[1-4]-n[01-16]' -> 64
  -l, --list              list the node groups of the source (-ll: with their nodes, -lll:
                          and their counts); with sets given, the groups that hold their nodes
                            nodepart-nodeset -ll -s rack
  -L, --list-all          list the node groups of every source (-LL, -LLL as for -l)
                            nodepart-nodeset -L
  -r, --regroup           fold the set with the names of the node groups that it holds whole
                            nodepart-nodeset -r 'nid[0001-0128]'
  --list-sources, --groupsources
                          list the group sources, the default one first
                            nodepart-nodeset --list-sources

Operations, applied in order (as options before the sets: all -i, then all -x, then all -X,
on the set read from standard input):
  -x, --exclude=SET       remove the nodes of SET
                            nodepart-nodeset -f 'n[1-10]' -x n5      -> n[1-4,6-10]
  -i, --intersection=SET  keep only the nodes also in SET
                            nodepart-nodeset -f 'n[1-10]' -i 'n[8-12]' -> n[8-10]
  -X, --xor=SET           keep the nodes in exactly one of the set and SET
                            nodepart-nodeset -f 'n[1-4]' -X 'n[3-6]' -> n[1-2,5-6]

Node groups:
  -s, --groupsource=SOURCE  read @group from SOURCE, the default source for this run
                            nodepart-nodeset -s rack -e @rack1
  --groupsconf=FILE       read the group sources from FILE in place of groups.conf
                            nodepart-nodeset --groupsconf ./groups.conf -f @compute
  -a, --all               start from all the nodes of the group source
                            nodepart-nodeset -f -a -x @down
  -G, --groupbase         write groups without their source (@group, not @source:group)
                            nodepart-nodeset -r -G -s rack 'nid[0001-0128]'

Options:
  -S, --separator=SEP     put SEP between expanded names (default: a space); \n, \t and the
                          other escapes of a Python string are decoded, all but \N{NAME}
                            nodepart-nodeset -e -S '\n' 'n[1-3]'     -> one name per line
  -O, --output-format=FORMAT  write each name (-e), each set (-f) or count (-c) through
                          FORMAT, a Python %-format (default: %s)
                            nodepart-nodeset -e -O '%s-ib' 'n[1-2]'  -> n1-ib n2-ib
  --autostep=N            fold numbers in step as a-b/step once N or more are in step; N is a
                          count, a percentage of the set's names (50%), or auto
                            nodepart-nodeset -f --autostep=3 n1 n3 n5 -> n[1-5/2]
  -R, --rangeset          the sets are range sets of numbers (1-5,9), not node sets
                            nodepart-nodeset -R -f 1 2 3 7           -> 1-3,7
  -I, --slice=RANGESET    keep the names at these places (from 0) of the sorted set
                            nodepart-nodeset -I 0-1 -e 'n[5-9]'      -> n5 n6
  --split=N               write the set as N sets (at most), one a line
                            nodepart-nodeset --split=2 -f 'n[1-4]'   (n[1-2], then n[3-4])
  --contiguous            write the set as its runs of consecutive names, one a line
                            nodepart-nodeset --contiguous -f n1 n2 n5 (n[1-2], then n5)
  --axis=RANGESET         fold names with several numbers along these numbers only (from 1;
                          -1 is the last)
                            nodepart-nodeset --axis=1 -f 'r[1-2]n[1-2]' -> r[1-2]n1,r[1-2]n2
  --pick=N                keep N names of the set, picked at random
                            nodepart-nodeset --pick=1 -e 'n[1-9]'
  -d, --debug             write what the run does on standard error (the node-group
                          sources' commands; nothing for the other options)
                            nodepart-nodeset -d -f n1 n2             -> n[1-2]
  -q, --quiet             no warnings
                            sinfo -h -o %N | nodepart-nodeset -q -f -x n1
  -h, --help              print this help and exit
  --version               print the version and exit

Exit status: 0 on success, 1 for a malformed node set, range set (-R, -I, --axis) or
separator, a -O format Python refuses, an operation with no set after it, a set past the
limits, unreadable input, an unreadable or malformed group configuration, an unknown group
source or a failed group command, output that could not be written, or memory exhausted (the
message on standard error names the problem and its byte offset; nothing is printed on
standard output), 2 for a bad command line.
)";

// The value of one hex digit, 0 to 15. The -1 for other characters lies outside that range, so
// DecodeSeparator can use the same value for the end of the text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every option of nodeset's command line.
enum class Id {
  kAll,
  kAutostep,
  kAxis,
  kContiguous,
  kCount,
  kDebug,
  kExclude,
  kExpand,
  kFold,
  kGroupBase,
  kGroupsConf,
  kGroupSource,
  kHelp,
  kIntersection,
  kList,
  kListAll,
  kListSources,
  kOutputFormat,
  kPick,
  kQuiet,
  kRangeset,
  kRegroup,
  kSeparator,
  kSlice,
  kSplit,
  kVersion,
  kXor,
};

// Decides how ParseCommandLine reads an option: with true, the rest of the argument or the next
// argument is its value. An option left out here falls to the default and counts as a flag, so its
// `--name=value` form would be refused.
bool TakesValue(Id id) {
  switch (id) {
    case Id::kAutostep:
    case Id::kAxis:
    case Id::kExclude:
    case Id::kGroupsConf:
    case Id::kGroupSource:
    case Id::kIntersection:
    case Id::kOutputFormat:
    case Id::kPick:
    case Id::kSeparator:
    case Id::kSlice:
    case Id::kSplit:
    case Id::kXor:
      return true;
    default:
      return false;
  }
}

// `name` has no leading dashes. The entries view string literals, so pointers to them and their
// names stay valid for the whole run.
struct LongOption {
  std::string_view name;
  Id id;
};

// Sorted by name, the order in which optparse lists the options an ambiguous prefix names.
// --groupsources and --list-sources are one option.
constexpr std::array<LongOption, 28> kLongOptions{{
    {"all", Id::kAll},
    {"autostep", Id::kAutostep},
    {"axis", Id::kAxis},
    {"contiguous", Id::kContiguous},
    {"count", Id::kCount},
    {"debug", Id::kDebug},
    {"exclude", Id::kExclude},
    {"expand", Id::kExpand},
    {"fold", Id::kFold},
    {"groupbase", Id::kGroupBase},
    {"groupsconf", Id::kGroupsConf},
    {"groupsource", Id::kGroupSource},
    {"groupsources", Id::kListSources},
    {"help", Id::kHelp},
    {"intersection", Id::kIntersection},
    {"list", Id::kList},
    {"list-all", Id::kListAll},
    {"list-sources", Id::kListSources},
    {"output-format", Id::kOutputFormat},
    {"pick", Id::kPick},
    {"quiet", Id::kQuiet},
    {"rangeset", Id::kRangeset},
    {"regroup", Id::kRegroup},
    {"separator", Id::kSeparator},
    {"slice", Id::kSlice},
    {"split", Id::kSplit},
    {"version", Id::kVersion},
    {"xor", Id::kXor},
}};

struct ShortOption {
  char name;
  Id id;
};

// Options without a letter (--autostep, --axis, --contiguous, --groupsconf, --list-sources,
// --pick, --split, --version) have no entry. Keep the array size equal to the number of entries: a
// larger one would add zeroed entries with the id kAll.
constexpr std::array<ShortOption, 19> kShortOptions{{
    {'G', Id::kGroupBase}, {'I', Id::kSlice},        {'L', Id::kListAll}, {'O', Id::kOutputFormat},
    {'R', Id::kRangeset},  {'S', Id::kSeparator},    {'X', Id::kXor},     {'a', Id::kAll},
    {'c', Id::kCount},     {'d', Id::kDebug},        {'e', Id::kExpand},  {'f', Id::kFold},
    {'h', Id::kHelp},      {'i', Id::kIntersection}, {'l', Id::kList},    {'q', Id::kQuiet},
    {'r', Id::kRegroup},   {'s', Id::kGroupSource},  {'x', Id::kExclude},
}};

// Case matters: -x and -X, or -s and -S, are different options. An unknown letter gives null, and
// `c` may be any byte.
const ShortOption* FindShort(char c) {
  for (const ShortOption& option : kShortOptions) {
    if (option.name == c) return &option;
  }
  return nullptr;
}

// The long option `name` names, exactly or as an unambiguous prefix.
const LongOption* FindLong(std::string_view name, std::string* error) {
  // Holds the last prefix match, so it means something only when `matches` ends at 1.
  const LongOption* found = nullptr;
  int matches = 0;
  for (const LongOption& option : kLongOptions) {
    // An exact name wins at once, even when longer names start with it: --list is also a prefix of
    // --list-all and --list-sources, and --groupsource of --groupsources. Without this test both
    // would be ambiguous.
    if (option.name == name) return &option;
    // `exp` matches expand alone, `ex` matches exclude and expand. An empty name, from an argument
    // such as `--=x`, is a prefix of all the names and ends up ambiguous.
    if (option.name.starts_with(name)) {
      found = &option;
      ++matches;
    }
  }
  if (matches == 1) return found;
  if (matches == 0) {
    *error = "no such option: --" + std::string(name);
  } else {
    *error = "ambiguous option: --" + std::string(name) + " (";
    // Empty before the first name and ", " after it, so `--ex` gives "ambiguous option: --ex
    // (--exclude, --expand)".
    const char* comma = "";
    for (const LongOption& option : kLongOptions) {
      if (!option.name.starts_with(name)) continue;
      *error += comma;
      *error += "--";
      *error += option.name;
      comma = ", ";
    }
    *error += ")";
  }
  return nullptr;
}

// The name of an option for a message: its short name and the first of its long names
// ("-x/--exclude"), or its long name alone when it has no short one.
std::string OptionName(Id id) {
  std::string name;
  for (const ShortOption& option : kShortOptions) {
    if (option.id == id) name = std::string{'-', option.name} + "/";
  }
  for (const LongOption& option : kLongOptions) {
    // Returning at the first match picks the alphabetically first name when an option has two,
    // because the table is sorted.
    if (option.id == id) return name + "--" + std::string(option.name);
  }
  return name;
}

// --autostep as ClusterShell's option parser reads it: a percentage when the text holds a '%'
// (all but its last character read as a float), an integer, or 'auto'.
std::optional<Autostep> ParseAutostep(std::string_view text) {
  if (text.find('%') != std::string_view::npos) {
    const std::optional<double> percent = text::PythonFloat(text.substr(0, text.size() - 1));
    if (percent) return Autostep{Autostep::Kind::kFraction, 0, *percent / 100.0};
  } else if (const std::optional<std::int64_t> count = text::PythonInt(text, 10)) {
    return Autostep{Autostep::Kind::kCount, *count, 0};
  }
  if (text == "auto") return Autostep{Autostep::Kind::kAuto, 0, 0};
  return std::nullopt;
}

// An integer option as optparse reads it: "0x.." hexadecimal, "0b.." binary, "0.." octal,
// anything else decimal.
std::optional<std::int64_t> OptparseInt(std::string_view text) {
  const std::string_view head = text.substr(0, 2);
  if (head == "0x" || head == "0X") return text::PythonInt(text, 16);
  if (head == "0b" || head == "0B")
    return text::PythonInt(text.size() == 2 ? "0" : text.substr(2), 2);
  if (head.starts_with('0')) return text::PythonInt(text, 8);
  return text::PythonInt(text, 10);
}

// `argument` counts from 1; `offset` is where the operand starts in it.
Step MakeStep(Operation operation, std::string_view operand, std::size_t argument,
              std::size_t offset = 0) {
  // An operand of exactly "-" becomes a step flagged to read standard input, with empty text. Any
  // other operand is copied as written and is not checked here.
  if (operand == "-") return Step{operation, true, {}, argument, offset};
  return Step{operation, false, std::string(operand), argument, offset};
}

// The operation an argument after the node sets names, if it names one.
std::optional<Operation> OperationWord(std::string_view arg) {
  // Only these exact spellings count. Forms that work in front of the sets, such as `-xn5`,
  // `--exclude=n5` or `--exc`, are not operations here, and ParseCommandLine then refuses them as
  // misplaced options unless a `--` came before.
  if (arg == "-i" || arg == "--intersection") return Operation::kIntersection;
  if (arg == "-x" || arg == "--exclude") return Operation::kDifference;
  if (arg == "-X" || arg == "--xor") return Operation::kSymmetricDifference;
  return std::nullopt;
}

constexpr std::string_view kCommands = "-e, -f, -c, -l, -L, -r, --list-sources";

// Collects the options in front of the node sets.
class Collector {
 public:
  // Applies option `id`, written `written` ("-s", or the whole long name "--groupsource");
  // `value` is its value when it takes one, found in argument `argument` (counted from 1) at
  // byte `offset`. Returns the usage error of a value nodeset's option parser refuses.
  std::optional<std::string> Apply(Id id, std::string_view written, std::string_view value,
                                   std::size_t argument, std::size_t offset) {
    Options& o = options_;
    switch (id) {
      case Id::kCount:
        return AddCommand(Command::kCount);
      case Id::kExpand:
        return AddCommand(Command::kExpand);
      case Id::kFold:
        return AddCommand(Command::kFold);
      case Id::kRegroup:
        return AddCommand(Command::kRegroup);
      case Id::kListSources:
        return AddCommand(Command::kListSources);
      case Id::kList:
        ++lists_;
        return AddCommand(Command::kList);
      case Id::kListAll:
        ++listAlls_;
        return AddCommand(Command::kListAll);
      case Id::kQuiet:
        o.quiet = true;
        break;
      case Id::kAll:
        o.allNodes = true;
        break;
      case Id::kGroupBase:
        o.groupBase = true;
        break;
      case Id::kDebug:
        o.debug = true;
        break;
      case Id::kRangeset:
        o.rangeset = true;
        break;
      case Id::kContiguous:
        o.contiguous = true;
        break;
      case Id::kIntersection:
        intersections_.push_back(MakeStep(Operation::kIntersection, value, argument, offset));
        break;
      case Id::kExclude:
        exclusions_.push_back(MakeStep(Operation::kDifference, value, argument, offset));
        break;
      case Id::kXor:
        xors_.push_back(MakeStep(Operation::kSymmetricDifference, value, argument, offset));
        break;
      case Id::kSeparator:
        separator_ = std::string(value);
        break;
      case Id::kGroupSource:
        if (value.empty() || value.starts_with('-')) {
          return "option " + std::string(written) + ": invalid value: " + text::PythonRepr(value);
        }
        o.groupSource = std::string(value);
        break;
      case Id::kGroupsConf:
        o.groupsConf = std::string(value);
        break;
      case Id::kAutostep:
        o.autostep = ParseAutostep(value);
        if (!o.autostep) {
          return "option " + std::string(written) + ": invalid value: " + text::PythonRepr(value) +
                 ", should be node count, node percentage or 'auto'";
        }
        break;
      case Id::kSplit:
      case Id::kPick: {
        const std::optional<std::int64_t> number = OptparseInt(value);
        if (!number) {
          return "option " + std::string(written) +
                 ": invalid integer value: " + text::PythonRepr(value);
        }
        (id == Id::kSplit ? o.split : o.pick) = number;
        break;
      }
      case Id::kOutputFormat:
        o.outputFormat = std::string(value);
        break;
      // nodeset takes an empty slice or axis for none.
      case Id::kSlice:
        o.slice = value.empty() ? std::nullopt : std::optional<std::string>(value);
        break;
      case Id::kAxis:
        o.axis = value.empty() ? std::nullopt : std::optional<std::string>(value);
        break;
      case Id::kHelp:
      case Id::kVersion:
        break;
    }
    return std::nullopt;
  }

  // Checks and assembles in a fixed order: usage errors, then a failure noted by Fail, then the
  // separator, then the steps. `anySet` says whether any argument followed the options. The
  // collected options and steps are moved out, so call it once and use the collector for nothing
  // afterwards.
  Parsed Finish(std::vector<Step> trailing, bool anySet) {
    Options& o = options_;
    if (commands_.none()) return Error("no command given: choose one of " + std::string(kCommands));
    // The bits count distinct commands: `-f -f` is one command and passes, `-e -f` is two and is
    // refused.
    if (commands_.count() > 1) {
      return Error("multiple commands given: choose one of " + std::string(kCommands));
    }
    // Exactly one bit is set by now, and its position is the value of the command.
    for (std::size_t c = 0; c < commands_.size(); ++c) {
      if (commands_.test(c)) o.command = static_cast<Command>(c);
    }
    // Only one of the two counters can be above zero here, since -l together with -L was refused
    // as two commands. The sum is therefore the count of whichever was given, and 0 for the other
    // commands.
    o.listLevel = lists_ + listAlls_;
    if (o.rangeset && (o.allNodes || o.command == Command::kRegroup)) {
      return Error("-a/-r only supported in NodeSet mode");
    }
    // Presence is tested, not the number, so --split conflicts with --contiguous whatever its
    // value.
    if (o.split && o.contiguous) return Error("incompatible splitting options (split, contiguous)");
    if (o.axis && (o.command != Command::kFold || o.rangeset)) {
      return Error("--axis option is only supported when folding nodeset");
    }
    // The three commands that print groups or sources. They need no separator and do not fall back
    // to standard input when no set is given.
    const bool listing = o.command == Command::kList || o.command == Command::kListAll ||
                         o.command == Command::kListSources;
    // --list-sources lists before it reads a set, and the listings write no separator.
    if (!failure_.empty() && o.command != Command::kListSources) return Failed(failure_);
    if (!listing) {
      // Receives the reason from DecodeSeparator, which sets it when the result is empty.
      std::string why;
      std::optional<std::string> separator = DecodeSeparator(separator_, &why);
      if (!separator) return Failed("invalid separator: " + why);
      o.separator = std::move(*separator);
    }
    // With none given, the sets are read from standard input, but for -a (all the nodes) and
    // the listings.
    o.startsFromStdin = !anySet && !o.allNodes && !listing;
    // This step has to come first, so that the operations given as options act on the set that was
    // read. Its argument number is 0, which no real argument has since they count from 1.
    if (o.startsFromStdin) o.steps.push_back(Step{Operation::kUnion, true, {}, 0, 0});
    // The order of this list is the order in which the operations apply. For `-x n5 -f n1` the
    // steps become: remove n5, then add n1, with one leading operation.
    for (auto* group : {&intersections_, &exclusions_, &xors_}) {
      for (Step& step : *group) o.steps.push_back(std::move(step));
    }
    // The sizes are still right after the loop above: it moved the steps, not the vectors. The
    // step for standard input is not counted.
    o.leadingOperations = intersections_.size() + exclusions_.size() + xors_.size();
    for (Step& step : trailing) o.steps.push_back(std::move(step));
    Parsed parsed;
    parsed.action = Parsed::Action::kRun;
    parsed.options = std::move(options_);
    return parsed;
  }

  // Public and static so that ParseCommandLine can stop at a bad option without going through
  // Finish. main turns this action into exit status 2.
  static Parsed Error(std::string text) {
    Parsed parsed;
    parsed.action = Parsed::Action::kUsageError;
    parsed.error = std::move(text);
    return parsed;
  }

  // A failure found while the node sets are read, returned by Finish unless a usage error comes
  // first (`nodeset` checks its options before it reads the sets).
  void Fail(std::string text) {
    // The first failure is kept and later ones are dropped.
    if (failure_.empty()) failure_ = std::move(text);
  }

 private:
  // Same shape as Error but with the action that main turns into exit status 1 and prints without
  // the hint to --help.
  static Parsed Failed(std::string text) {
    Parsed parsed = Error(std::move(text));
    parsed.action = Parsed::Action::kFailure;
    return parsed;
  }

  // Has no error to report; it returns an empty optional so that the cases of Apply can return the
  // call directly. Setting a bit twice changes nothing, so a repeated command is accepted.
  std::optional<std::string> AddCommand(Command command) {
    commands_.set(static_cast<std::size_t>(command));
    return std::nullopt;
  }

  Options options_;
  // Needs a bit for each value of Command: set() throws std::out_of_range for a value of 7 or
  // more.
  std::bitset<7> commands_;  // the distinct commands given, by their value
  // How often -l was given, with `listAlls_` the same for -L. Finish adds them up to the list
  // level.
  int lists_ = 0;
  int listAlls_ = 0;
  // Used when no -S is given. It goes through the same decoding as a given one.
  std::string separator_ = " ";
  // Empty means that no failure was noted.
  std::string failure_;
  std::vector<Step> intersections_;
  std::vector<Step> exclusions_;
  std::vector<Step> xors_;
};

}  // namespace

// Two loops share the index `i`: the first stops at the first set, at "-" or after "--", and the
// second goes on from there. Errors and --help take effect where they stand, so `--help --bogus`
// prints the help while `--bogus --help` is a usage error.
Parsed ParseCommandLine(std::span<const std::string_view> args) {
  Collector collector;
  std::size_t i = 0;
  bool endOfOptions = false;
  // Help and version end the parse on the spot, before Finish, so they need no command and hide
  // whatever follows them.
  const auto terminal = [](Id id) -> std::optional<Parsed::Action> {
    if (id == Id::kHelp) return Parsed::Action::kHelp;
    if (id == Id::kVersion) return Parsed::Action::kVersion;
    return std::nullopt;
  };
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      endOfOptions = true;
      // The break skips the loop's own increment, so the "--" has to be stepped over here or it
      // would be read as a set.
      ++i;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') break;  // the first node set, or "-"
    if (arg.starts_with("--")) {
      // The first '=' splits name from value, so a value may hold more of them:
      // `--output-format=a=b` has the value `a=b`.
      const std::size_t eq = arg.find('=');
      const std::string_view name = arg.substr(2, eq == std::string_view::npos ? eq : eq - 2);
      std::string error;
      const LongOption* option = FindLong(name, &error);
      if (option == nullptr) return Collector::Error(error);
      // Messages show the full name even when a prefix was typed: `--exc` is reported as
      // --exclude.
      const std::string written = "--" + std::string(option->name);
      std::string_view value;
      std::size_t offset = 0;
      if (TakesValue(option->id)) {
        if (eq != std::string_view::npos) {
          // `--separator=` gives an empty value, which is not the same as a missing one. The
          // offset points just past the '=', where the value starts in its argument.
          value = arg.substr(eq + 1);
          offset = eq + 1;
        } else if (i + 1 < args.size()) {
          // The next argument is taken whole, even if it starts with '-'. Advancing `i` also makes
          // the `i + 1` passed to Apply the number of the argument that holds the value: in `-f
          // --exclude n5` it is 3.
          value = args[++i];
        } else {
          return Collector::Error(written + " option requires a value");
        }
      } else if (eq != std::string_view::npos) {
        return Collector::Error(written + " option does not take a value");
      }
      // Comes after the value checks, so `--help=x` is a usage error and not a request for help.
      if (const auto action = terminal(option->id)) return Parsed{*action, {}, {}};
      if (auto err = collector.Apply(option->id, written, value, i + 1, offset)) {
        return Collector::Error(std::move(*err));
      }
      continue;
    }
    // One argument can hold several letters. In `-fxn5`, f is a flag, x takes a value, and the
    // rest, "n5", is that value at offset 3.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const ShortOption* option = FindShort(arg[k]);
      if (option == nullptr) return Collector::Error("no such option: -" + std::string(1, arg[k]));
      const std::string written{'-', arg[k]};
      if (TakesValue(option->id)) {
        std::string_view value;
        std::size_t offset = 0;
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
          offset = k + 1;
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return Collector::Error(OptionName(option->id) + " option requires a value");
        }
        if (auto err = collector.Apply(option->id, written, value, i + 1, offset)) {
          return Collector::Error(std::move(*err));
        }
        // The value used up the rest of the argument or the next one, so no letters are left to
        // read here.
        break;
      }
      if (const auto action = terminal(option->id)) return Parsed{*action, {}, {}};
      if (auto err = collector.Apply(option->id, written, {}, i + 1, 0)) {
        return Collector::Error(std::move(*err));
      }
    }
  }

  // The node sets, and the operations between them.
  std::vector<Step> trailing;
  // True for any argument left over, including "-" and a lone operation word, so standard input is
  // then read only where a "-" asks for it.
  const bool anySet = i < args.size();
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Tested before the check for a leading dash and whatever `endOfOptions` says, so -i, -x and
    // -X stay operations even after "--".
    if (const std::optional<Operation> operation = OperationWord(arg)) {
      if (i + 1 == args.size()) {
        // Noted and not returned, because a usage error found by Finish, such as a missing
        // command, has to win over it.
        collector.Fail(std::string(arg) + " needs a node set after it");
        break;
      }
      // The operand is taken as it stands, so `-x -` removes the nodes read from standard input.
      // It sits at index i + 1, which is argument i + 2 when counting from 1.
      trailing.push_back(MakeStep(*operation, args[i + 1], i + 2));
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-' && !endOfOptions) {
      return Collector::Error("option " + std::string(arg) +
                              " after the node sets: options go before them");
    } else {
      // A plain argument joins its nodes to the set. A lone "-" also lands here and reads standard
      // input, as does an argument with a leading dash after "--".
      trailing.push_back(MakeStep(Operation::kUnion, arg, i + 1));
    }
  }
  return collector.Finish(std::move(trailing), anySet);
}

std::optional<std::string> DecodeSeparator(std::string_view text, std::string* error) {
  std::string out;
  out.reserve(text.size());
  std::size_t escape = 0;  // where the escape being read starts
  // The escape as written up to `end`: its backslash, letter and hex digits, all printable.
  const auto malformed = [&](std::size_t end, std::string_view what) -> std::optional<std::string> {
    if (error != nullptr) {
      *error = std::string(text.substr(escape, end - escape));
      nodesets::AppendAtOffset(*error, escape);
      error->append(" ").append(what);
    }
    return std::nullopt;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    escape = i;
    // In `nodeset`, a backslash at the end escapes the quote that closes the text.
    if (i + 1 == text.size()) return malformed(i + 1, "escapes nothing: a backslash ends the text");
    const char e = text[++i];
    switch (e) {
      case '\n':
        break;
      case '\\':
      case '\'':
      case '"':
        out.push_back(e);
        break;
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case 'x':
      case 'u':
      case 'U': {
        const std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        std::uint32_t cp = 0;
        for (std::size_t d = 0; d < digits; ++d) {
          const int v = i + 1 + d < text.size() ? HexValue(text[i + 1 + d]) : -1;
          if (v < 0) {
            return malformed(i + 1 + d,  // up to the bad digit: only hex digits are shown
                             e == 'x'   ? "needs 2 hex digits (\\xhh)"
                             : e == 'u' ? "needs 4 hex digits (\\uhhhh)"
                                        : "needs 8 hex digits (\\Uhhhhhhhh)");
          }
          cp = cp * 16 + static_cast<std::uint32_t>(v);
        }
        i += digits;
        if (cp > 0x10FFFF) return malformed(i + 1, "is past U+10FFFF");
        if (cp >= 0xD800 && cp <= 0xDFFF) {
          return malformed(i + 1, "is a surrogate, which UTF-8 cannot write");
        }
        text::AppendUtf8(out, cp);
        break;
      }
      case 'N':
        return malformed(
            i + 1,
            "names a character: names are not supported, write the character itself or its \\u "
            "escape");
      default:
        if (e >= '0' && e <= '7') {
          auto cp = static_cast<std::uint32_t>(e - '0');
          for (int d = 0; d < 2 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
               ++d) {
            cp = cp * 8 + static_cast<std::uint32_t>(text[++i] - '0');
          }
          text::AppendUtf8(out, cp);
        } else {
          out.push_back('\\');
          out.push_back(e);
        }
        break;
    }
  }
  return out;
}

// The view is of a string literal, so it stays valid for the whole run.
std::string_view HelpText() { return kHelp; }

}  // namespace nodepart::nodeset_command
