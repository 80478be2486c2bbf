// SPDX-License-Identifier: MIT
#include "hostname_checks.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "../nodesets/expression.hpp"
#include "../nodesets/node_set.hpp"
#include "wording.hpp"

namespace nodepart::checks {
namespace {

constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxName = 253;

// Sets rebuilt from a set's own folded text hold no more names than it: no limit of their own.
constexpr nodesets::ParseOptions kUnbounded{std::numeric_limits<std::uint64_t>::max()};

constexpr bool IsUpper(char c) noexcept { return c >= 'A' && c <= 'Z'; }

constexpr bool IsLabelByte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || IsUpper(c) || (c >= '0' && c <= '9') || c == '-';
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (IsUpper(c)) c = static_cast<char>(c + ('a' - 'A'));
  }
  return lowered;
}

// Calls `each` with every item of a folded set ("n[1-3]", "a.b", "r[1-2]-n[01-16]"), the commas
// between items outside brackets.
template <typename Each>
void ForEachItem(std::string_view folded, const Each& each) {
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i <= folded.size(); ++i) {
    if (i == folded.size() || (folded[i] == ',' && depth == 0)) {
      if (i > start) each(folded.substr(start, i - start));
      start = i + 1;
    } else if (folded[i] == '[') {
      ++depth;
    } else if (folded[i] == ']') {
      --depth;
    }
  }
}

// Whether every name, no name or only some of the names an item writes are host names.
enum class Verdict { kAll, kNone, kSome };

struct Span {
  std::size_t least = 0;
  std::size_t most = 0;
};

// The shortest and the longest a number of a bracket is written: its bounds as written
// ("8-12": 1 to 2 bytes; "001-100": 3).
Span Widths(std::string_view ranges) {
  Span widths{std::numeric_limits<std::size_t>::max(), 0};
  ForEachItem(ranges, [&](std::string_view range) {
    range = range.substr(0, range.find('/'));
    const std::size_t dash = range.find('-');
    const std::string_view low = range.substr(0, dash);
    const std::string_view high = dash == std::string_view::npos ? low : range.substr(dash + 1);
    widths.least = std::min(widths.least, low.size());
    widths.most = std::max(widths.most, high.size());
  });
  return widths;
}

// Judges an item by its texts and the widths of its numbers: the bytes and the places of '-' and
// '.' are the same in every name of it (numbers are digits), only lengths vary.
Verdict Judge(std::string_view item) {
  Span label;
  Span name;
  bool someTooLong = false;
  bool allTooLong = false;
  char last = '\0';
  const auto endLabel = [&] {
    if (label.most == 0 || last == '-') return false;
    someTooLong = someTooLong || label.most > kMaxLabel;
    allTooLong = allTooLong || label.least > kMaxLabel;
    label = {};
    return true;
  };
  for (std::size_t i = 0; i < item.size(); ++i) {
    const char c = item[i];
    if (c == '[') {
      const std::size_t close = std::min(item.find(']', i), item.size());
      const Span widths = Widths(item.substr(i + 1, close - i - 1));
      label.least += widths.least;
      label.most += widths.most;
      name.least += widths.least;
      name.most += widths.most;
      last = '0';
      i = close;
      continue;
    }
    ++name.least;
    ++name.most;
    if (c == '.') {
      if (!endLabel()) return Verdict::kNone;
      continue;
    }
    if (!IsLabelByte(c) || (c == '-' && label.most == 0)) return Verdict::kNone;
    ++label.least;
    ++label.most;
    last = c;
  }
  if (!endLabel() || allTooLong || name.least > kMaxName) return Verdict::kNone;
  return someTooLong || name.most > kMaxName ? Verdict::kSome : Verdict::kAll;
}

// The names of a set, whose folded text is `folded`, that are not host names.
nodesets::NodeSet NotHostnames(std::string_view folded) {
  nodesets::NodeSet bad;
  ForEachItem(folded, [&](std::string_view item) {
    const Verdict verdict = Judge(item);
    if (verdict == Verdict::kAll) return;
    nodesets::NodeSet names;
    if (nodesets::Parse(item, names, kUnbounded)) return;  // a set's own fold always parses
    if (verdict == Verdict::kSome) {
      // Only where the widths of its numbers decide, name by name.
      nodesets::NodeSet failing;
      names.ForEachName([&](std::string_view name) {
        if (Judge(name) != Verdict::kAll) (void)failing.Add(name);
      });
      names = std::move(failing);
    }
    bad.Apply(nodesets::Op::kUnion, std::move(names));
  });
  return bad;
}

bool HasCapital(std::string_view text) { return std::any_of(text.begin(), text.end(), IsUpper); }

// The name of `item` whose lower case is `lowered`: the item's texts, the digits of `lowered`
// in its brackets. Within one item lowering is one to one, as only the numbers differ.
std::string Recased(std::string_view item, std::string_view lowered) {
  std::string name;
  std::size_t at = 0;
  for (std::size_t i = 0; i < item.size(); ++i) {
    if (item[i] == '[') {
      i = std::min(item.find(']', i), item.size());
      while (at < lowered.size() && lowered[at] >= '0' && lowered[at] <= '9') name += lowered[at++];
      continue;
    }
    name += item[i];
    ++at;
  }
  return name;
}

// The names of `all` that another name of it equals ignoring case, one by one: for a set of
// little shape, as cheap as any other way.
nodesets::NodeSet CaseCollisionsByName(const nodesets::NodeSet& all) {
  std::unordered_set<std::string> seen;  // the capitalized names lowered
  std::unordered_set<std::string> twice;
  seen.reserve(static_cast<std::size_t>(all.Count()));
  all.ForEachName([&](std::string_view name) {
    if (!HasCapital(name)) return;
    std::string key = Lowered(name);
    if (seen.contains(key)) {
      twice.insert(std::move(key));
    } else {
      seen.insert(std::move(key));
    }
  });
  nodesets::NodeSet colliding;
  all.ForEachName([&](std::string_view name) {
    if (!HasCapital(name) && seen.contains(std::string(name))) {
      (void)colliding.Add(name);
      twice.emplace(name);
    }
  });
  if (twice.empty()) return colliding;
  all.ForEachName([&](std::string_view name) {
    if (HasCapital(name) && twice.contains(Lowered(name))) (void)colliding.Add(name);
  });
  return colliding;
}

// Past this many items with capitals, a set has too little shape for its patterns to pay.
constexpr std::size_t kMostCapitalItems = 1024;

// The names of `all` that another name of it equals ignoring case. Only names with capitals can:
// lowered, they are as many as before unless two of them equal each other, and those equal to a
// name without capitals are the lowered set's intersection with the rest.
nodesets::NodeSet CaseCollisions(const nodesets::NodeSet& all) {
  std::string capitalItems;
  std::size_t items = 0;
  ForEachItem(all.Fold(), [&](std::string_view item) {
    if (!HasCapital(item)) return;
    capitalItems.append(capitalItems.empty() ? "" : ",").append(item);
    ++items;
  });
  if (items > kMostCapitalItems) return CaseCollisionsByName(all);
  nodesets::NodeSet capitals;
  nodesets::NodeSet lowered;
  if (capitalItems.empty() || nodesets::Parse(capitalItems, capitals, kUnbounded) ||
      nodesets::Parse(Lowered(capitalItems), lowered, kUnbounded)) {
    return {};
  }
  // Capitals equal to each other ignoring case.
  if (lowered.Count() != capitals.Count()) return CaseCollisionsByName(all);
  nodesets::NodeSet colliding = lowered.Intersection(all.Difference(capitals));
  if (colliding.empty()) return colliding;
  ForEachItem(capitalItems, [&](std::string_view item) {
    nodesets::NodeSet names;
    if (nodesets::Parse(Lowered(item), names, kUnbounded)) return;
    names.IntersectionUpdate(colliding);
    names.ForEachName([&](std::string_view name) { (void)colliding.Add(Recased(item, name)); });
  });
  return colliding;
}

Finding OnLine(const NodeLine& line, const nodesets::NodeSet& names, std::string_view one,
               std::string_view many) {
  std::string folded = names.Fold();
  std::string text = NodesNamed(names, folded);
  text += ForCount(names, one, many);
  return Finding{kBadHostname, Severity::kWarning, std::move(text),
                 line.where,   line.includedFrom,  {{"nodes", std::move(folded)}}};
}

}  // namespace

bool IsHostname(std::string_view name) noexcept {
  return name.find_first_of("[],") == std::string_view::npos && Judge(name) == Verdict::kAll;
}

void CheckHostnames(std::span<const NodeLine> nodes, std::vector<Finding>& out) {
  bool capitals = false;
  for (const NodeLine& line : nodes) {
    const std::string folded = line.nodes.Fold();
    capitals = capitals || HasCapital(folded);
    if (const nodesets::NodeSet bad = NotHostnames(folded); !bad.empty()) {
      out.push_back(OnLine(line, bad, " is not a valid host name (RFC 1123)",
                           " are not valid host names (RFC 1123)"));
    }
  }
  if (!capitals) return;
  nodesets::NodeSet all;
  for (const NodeLine& line : nodes) all.Update(line.nodes);
  const nodesets::NodeSet colliding = CaseCollisions(all);
  if (colliding.empty()) return;
  for (const NodeLine& line : nodes) {
    if (const nodesets::NodeSet same = line.nodes.Intersection(colliding); !same.empty()) {
      out.push_back(OnLine(line, same,
                           " differs only in case from another node (host names ignore case)",
                           " differ only in case from other nodes (host names ignore case)"));
    }
  }
}

}  // namespace nodepart::checks
