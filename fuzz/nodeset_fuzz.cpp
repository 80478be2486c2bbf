// SPDX-License-Identifier: MIT
// Node-set expressions: no crash, no leak; an accepted expression folds to a text that parses
// back to the same set, whose names are those of the ordered expansion; a refused one is
// refused by every entry point alike and leaves the outputs untouched. A negative number in a
// range makes a name that prints as a plain name does (n[-5] and n-5 are two names, as in
// nodeset): there the fold reads back to the same name texts, not the same set.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../internal/nodesets/expression.hpp"
#include "../internal/text/python.hpp"
#include "fuzz_check.hpp"

namespace {

using nodepart::fuzz::Fail;
using nodepart::nodesets::NodeSet;

// Small enough that one input costs little, large enough for several groups to multiply.
constexpr nodepart::nodesets::ParseOptions kOptions{20'000};

// Whether `input` writes a negative number inside brackets: a '-' that follows '[', ',' or
// another '-' (Python's white space between them aside, as the notation takes it).
bool HasNegativeNumber(std::string_view input) {
  std::size_t depth = 0;
  char previous = 0;  // the last byte inside brackets that is not white space
  for (std::size_t at = 0; at < input.size(); ++at) {
    const char c = input[at];
    if (c == '[') {
      ++depth;
      previous = '[';
      continue;
    }
    if (depth == 0) continue;
    if (c == ']') {
      --depth;
      continue;
    }
    if (const std::size_t space = nodepart::text::SpaceAt(input, at); space != 0) {
      at += space - 1;
      continue;
    }
    if (c == '-' && (previous == '[' || previous == ',' || previous == '-')) return true;
    previous = c;
  }
  return false;
}

std::set<std::string> Texts(const NodeSet& set) {
  const std::vector<std::string> names = set.Names();
  return {names.begin(), names.end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  NodeSet set;
  const auto err = nodepart::nodesets::Parse(input, set, kOptions);
  if (err) {
    if (err->text().find(" at offset ") == std::string_view::npos) Fail("no offset", err->text());
    if (!set.empty()) Fail("failed parse changed its output", input);
    std::vector<std::string> names;
    if (!nodepart::nodesets::Expand(input, names, kOptions)) Fail("expand accepts", input);
    if (!names.empty()) Fail("failed expand changed its output", input);
    return 0;
  }
  const std::string folded = set.Fold();
  NodeSet again;
  if (const auto foldErr = nodepart::nodesets::Parse(folded, again, kOptions)) {
    Fail("fold does not parse", folded);
  }
  const bool negative = HasNegativeNumber(input);
  if (negative) {
    if (Texts(again) != Texts(set)) Fail("fold reads back to other names", folded);
  } else {
    if (!(again == set)) Fail("fold parses to another set", folded);
    if (again.Fold() != folded) Fail("fold is not stable", folded);
  }

  const std::vector<std::string> names = set.Names();
  if (names.size() != set.Count()) Fail("count differs from the names", folded);
  for (std::size_t i = 1; i < names.size() && !negative; ++i) {
    if (names[i] == names[i - 1]) Fail("name twice", names[i]);
  }
  for (const std::string& name : names) {
    if (!negative && !set.Contains(name)) Fail("name not contained", name);
  }
  std::string joined;
  set.AppendNames(joined, "\n");
  std::string expected;
  for (const std::string& name : names) expected.append(expected.empty() ? "" : "\n").append(name);
  if (names.size() > 1 && joined != expected) Fail("AppendNames differs from Names", joined);

  // Without set operators the ordered expansion holds exactly the set's names.
  std::vector<std::string> expanded;
  if (!nodepart::nodesets::Expand(input, expanded, kOptions)) {
    if (std::set<std::string>(expanded.begin(), expanded.end()) !=
        std::set<std::string>(names.begin(), names.end())) {
      Fail("expansion and set differ", input);
    }
  }
  return 0;
}
