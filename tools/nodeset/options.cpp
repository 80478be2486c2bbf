// SPDX-License-Identifier: MIT
#include "options.hpp"

#include <array>
#include <cstdint>

namespace nodepart::nodeset_command {

namespace {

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

Operations, applied in order (as options before the sets: all -i, then all -x, then all -X,
on the set read from standard input):
  -x, --exclude=SET       remove the nodes of SET
                            nodepart-nodeset -f 'n[1-10]' -x n5      -> n[1-4,6-10]
  -i, --intersection=SET  keep only the nodes also in SET
                            nodepart-nodeset -f 'n[1-10]' -i 'n[8-12]' -> n[8-10]
  -X, --xor=SET           keep the nodes in exactly one of the set and SET
                            nodepart-nodeset -f 'n[1-4]' -X 'n[3-6]' -> n[1-2,5-6]

Options:
  -S, --separator=SEP     put SEP between expanded names (default: a space); \n, \t and the
                          other escapes of a Python string are decoded, all but \N{NAME}
                            nodepart-nodeset -e -S '\n' 'n[1-3]'     -> one name per line
  -q, --quiet             no warnings
                            sinfo -h -o %N | nodepart-nodeset -q -f -x n1
  -h, --help              print this help and exit
  --version               print the version and exit

Exit status: 0 on success, 1 for a malformed node set or separator, an operation with no set
after it, or an output error (the message on standard error names the problem and its byte
offset; nothing is printed on standard output), 2 for a bad command line.
)";

struct LongOption {
  std::string_view name;
  char shortName;  // the short option it stands for
  bool takesValue;
};

// The short names with a value are x, i, X and S; the others are flags. --version has no
// short name of its own: 'V' stands for it here only.
constexpr std::array<LongOption, 10> kLongOptions{{
    {"count", 'c', false},
    {"exclude", 'x', true},
    {"expand", 'e', false},
    {"fold", 'f', false},
    {"help", 'h', false},
    {"intersection", 'i', true},
    {"quiet", 'q', false},
    {"separator", 'S', true},
    {"version", 'V', false},
    {"xor", 'X', true},
}};

bool ShortTakesValue(char c) { return c == 'x' || c == 'i' || c == 'X' || c == 'S'; }
bool IsShortFlag(char c) { return c == 'c' || c == 'e' || c == 'f' || c == 'h' || c == 'q'; }

// The long option `name` names, exactly or as an unambiguous prefix.
const LongOption* FindLong(std::string_view name, std::string* error) {
  const LongOption* found = nullptr;
  int matches = 0;
  for (const LongOption& option : kLongOptions) {
    if (option.name == name) return &option;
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

std::string OptionName(char c) {
  std::string name = "-";
  name += c;
  for (const LongOption& option : kLongOptions) {
    if (option.shortName == c) {
      name += "/--";
      name += option.name;
    }
  }
  return name;
}

// `argument` counts from 1; `offset` is where the operand starts in it.
Step MakeStep(Operation operation, std::string_view operand, std::size_t argument,
              std::size_t offset = 0) {
  if (operand == "-") return Step{operation, true, {}, argument, offset};
  return Step{operation, false, std::string(operand), argument, offset};
}

// The operation an argument after the node sets names, if it names one.
std::optional<Operation> OperationWord(std::string_view arg) {
  if (arg == "-i" || arg == "--intersection") return Operation::kIntersection;
  if (arg == "-x" || arg == "--exclude") return Operation::kDifference;
  if (arg == "-X" || arg == "--xor") return Operation::kSymmetricDifference;
  return std::nullopt;
}

// Collects the options in front of the node sets.
class Collector {
 public:
  // Applies option `c`; `value` is its value when it takes one, found in argument `argument`
  // (counted from 1) at byte `offset`.
  void Apply(char c, std::string_view value, std::size_t argument, std::size_t offset) {
    switch (c) {
      case 'c':
      case 'e':
      case 'f':
        if (command_ != 0 && command_ != c) multipleCommands_ = true;
        command_ = c;
        break;
      case 'q':
        quiet_ = true;
        break;
      case 'i':
        intersections_.push_back(MakeStep(Operation::kIntersection, value, argument, offset));
        break;
      case 'x':
        exclusions_.push_back(MakeStep(Operation::kDifference, value, argument, offset));
        break;
      case 'X':
        xors_.push_back(MakeStep(Operation::kSymmetricDifference, value, argument, offset));
        break;
      case 'S':
        separator_ = std::string(value);
        break;
      default:
        break;
    }
  }

  Parsed Finish(std::vector<Step> trailing, bool anySet) {
    Parsed parsed;
    if (multipleCommands_) return Error("multiple commands given: choose one of -e, -f, -c");
    if (command_ == 0) return Error("no command given: choose one of -e, -f, -c");
    if (!failure_.empty()) return Failed(failure_);
    std::string why;
    std::optional<std::string> separator = DecodeSeparator(separator_, &why);
    if (!separator) return Failed("invalid separator: " + why);
    Options& o = parsed.options;
    o.command = command_ == 'e'   ? Command::kExpand
                : command_ == 'f' ? Command::kFold
                                  : Command::kCount;
    o.separator = std::move(*separator);
    o.quiet = quiet_;
    o.startsFromStdin = !anySet;
    if (o.startsFromStdin) o.steps.push_back(Step{Operation::kUnion, true, {}, 0, 0});
    for (auto* group : {&intersections_, &exclusions_, &xors_}) {
      for (Step& step : *group) o.steps.push_back(std::move(step));
    }
    o.leadingOperations = intersections_.size() + exclusions_.size() + xors_.size();
    for (Step& step : trailing) o.steps.push_back(std::move(step));
    parsed.action = Parsed::Action::kRun;
    return parsed;
  }

  static Parsed Error(std::string text) {
    Parsed parsed;
    parsed.action = Parsed::Action::kUsageError;
    parsed.error = std::move(text);
    return parsed;
  }

  // A failure found while the node sets are read, returned by Finish unless a usage error comes
  // first (`nodeset` checks its options before it reads the sets).
  void Fail(std::string text) {
    if (failure_.empty()) failure_ = std::move(text);
  }

 private:
  static Parsed Failed(std::string text) {
    Parsed parsed = Error(std::move(text));
    parsed.action = Parsed::Action::kFailure;
    return parsed;
  }

  char command_ = 0;
  bool multipleCommands_ = false;
  bool quiet_ = false;
  std::string separator_ = " ";
  std::string failure_;
  std::vector<Step> intersections_;
  std::vector<Step> exclusions_;
  std::vector<Step> xors_;
};

}  // namespace

Parsed ParseCommandLine(std::span<const std::string_view> args) {
  Collector collector;
  std::size_t i = 0;
  bool endOfOptions = false;
  const auto terminal = [](char c) -> std::optional<Parsed::Action> {
    if (c == 'h') return Parsed::Action::kHelp;
    if (c == 'V') return Parsed::Action::kVersion;
    return std::nullopt;
  };
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      endOfOptions = true;
      ++i;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') break;  // the first node set, or "-"
    if (arg.starts_with("--")) {
      const std::size_t eq = arg.find('=');
      const std::string_view name = arg.substr(2, eq == std::string_view::npos ? eq : eq - 2);
      std::string error;
      const LongOption* option = FindLong(name, &error);
      if (option == nullptr) return Collector::Error(error);
      std::string_view value;
      std::size_t offset = 0;
      if (option->takesValue) {
        if (eq != std::string_view::npos) {
          value = arg.substr(eq + 1);
          offset = eq + 1;
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return Collector::Error("--" + std::string(option->name) + " option requires a value");
        }
      } else if (eq != std::string_view::npos) {
        return Collector::Error("--" + std::string(option->name) + " option does not take a value");
      }
      if (const auto action = terminal(option->shortName)) return Parsed{*action, {}, {}};
      collector.Apply(option->shortName, value, i + 1, offset);
      continue;
    }
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const char c = arg[k];
      if (ShortTakesValue(c)) {
        std::string_view value;
        std::size_t offset = 0;
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
          offset = k + 1;
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return Collector::Error(OptionName(c) + " option requires a value");
        }
        collector.Apply(c, value, i + 1, offset);
        break;
      }
      if (!IsShortFlag(c)) return Collector::Error("no such option: -" + std::string(1, c));
      if (const auto action = terminal(c)) return Parsed{*action, {}, {}};
      collector.Apply(c, {}, i + 1, 0);
    }
  }

  // The node sets, and the operations between them.
  std::vector<Step> trailing;
  const bool anySet = i < args.size();
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (const std::optional<Operation> operation = OperationWord(arg)) {
      if (i + 1 == args.size()) {
        collector.Fail(std::string(arg) + " needs a node set after it");
        break;
      }
      trailing.push_back(MakeStep(*operation, args[i + 1], i + 2));
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-' && !endOfOptions) {
      return Collector::Error("option " + std::string(arg) +
                              " after the node sets: options go before them");
    } else {
      trailing.push_back(MakeStep(Operation::kUnion, arg, i + 1));
    }
  }
  return collector.Finish(std::move(trailing), anySet);
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string* out, std::uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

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
        AppendUtf8(&out, cp);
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
          AppendUtf8(&out, cp);
        } else {
          out.push_back('\\');
          out.push_back(e);
        }
        break;
    }
  }
  return out;
}

std::string_view HelpText() { return kHelp; }

}  // namespace nodepart::nodeset_command
