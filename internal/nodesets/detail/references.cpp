// SPDX-License-Identifier: MIT
#include "references.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "access.hpp"
#include "expansion.hpp"
#include "gatherer.hpp"
#include "slots.hpp"

namespace nodepart::nodesets::detail {
namespace {

// The names the item's brackets give, in the order written.
std::vector<std::string> NamesOf(const Scanned& scanned, const Item& item) {
  std::vector<std::string> names;
  if (item.Plain()) {
    names.emplace_back(item.text);
    return names;
  }
  std::vector<Part> parts;
  PartsOf(item, parts);
  std::string name;
  auto emit = [&names](std::string_view n) { names.emplace_back(n); };
  EmitItem(scanned, parts, 0, name, emit);
  return names;
}

// Keeps the resolver's error for ToError, with the reference and the item's offset added.
ParseFailure QueryFailed(Scanned& scanned, const Item& item, std::string_view reference,
                         const errors::Error& err) {
  std::string text(err.text());
  text.append(" (in \"").append(reference).append("\")");
  AppendAtOffset(text, item.offset);
  scanned.error.emplace(err.CauseOr(ErrGroupQuery), std::move(text), item.offset);
  return At(ErrGroupQuery, item.offset);
}

// The source "@:g" and "@@" name: the default one, even inside a group of another source.
std::string DefaultOf(const GroupQueries& resolver) {
  return resolver.DefaultSourceName().value_or(std::string());
}

// The set one reference "@..." names (see references.hpp). A source "" is the resolver's: the
// source of the group being read, or the default one.
std::optional<errors::Error> Lookup(GroupQueries& resolver, std::string_view reference,
                                    std::uint64_t limit, NodeSet& out) {
  const std::string_view written = reference.substr(1);
  std::string_view group = written;
  std::string source;
  if (const std::size_t colon = written.find(':'); colon != std::string_view::npos) {
    source = colon == 0 ? DefaultOf(resolver) : std::string(written.substr(0, colon));
    group = written.substr(colon + 1);
  }
  if (group == "*") return resolver.NodesOfSource(source, out);
  if (!group.empty() && group.front() == kGroupMark) {
    const std::string_view listed = written.substr(1);
    return resolver.GroupNamesOfSource(listed.empty() ? DefaultOf(resolver) : std::string(listed),
                                       limit, out);
  }
  return resolver.NodesOfGroup(source, group, out);
}

// A byte past a character's lead: the rest of its UTF-8 sequence.
bool Continues(char c) noexcept { return (static_cast<unsigned char>(c) & 0xc0U) == 0x80U; }

// Where the character that starts at `at` ends: one byte, or a UTF-8 sequence.
std::size_t NextCharacter(std::string_view text, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xf0U) {
    length = 4;
  } else if (lead >= 0xe0U) {
    length = 3;
  } else if (lead >= 0xc0U) {
    length = 2;
  }
  std::size_t end = at + 1;
  while (end < text.size() && end - at < length && Continues(text[end])) ++end;
  return end;
}

}  // namespace

bool MatchesMask(std::string_view mask, std::string_view name) noexcept {
  std::size_t m = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;  // the last '*' met, and where its match ends
  std::size_t mark = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      mark = n;
    } else if (m < mask.size() && mask[m] == '?') {
      ++m;
      n = NextCharacter(name, n);
    } else if (m < mask.size() && mask[m] == name[n]) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      mark = NextCharacter(name, mark);
      n = mark;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

Failure Resolve(Scanned& scanned, Item& item, const ParseOptions& options, std::uint64_t limit) {
  GroupQueries& resolver = *options.groups;
  if (item.text.front() == kGroupMark) {
    item.refers = Refers::kGroups;
  } else if (item.text.find_first_of(kWildcards) != std::string_view::npos) {
    item.refers = Refers::kWildcards;
  } else {
    return std::nullopt;  // a name with '@' in it
  }
  // The references or masks the brackets write count too, before any is made.
  if (item.count > limit) return At(ErrLimit, item.offset);
  const std::vector<std::string> names = NamesOf(scanned, item);
  item.firstSet = scanned.sets.size();
  std::uint64_t count = 0;
  const auto take = [&](NodeSet&& set) -> Failure {
    count = SaturatingAdd(count, set.Count());
    scanned.sets.push_back(std::move(set));
    item.lastSet = scanned.sets.size();
    item.count = count;
    if (count > limit) return At(ErrLimit, item.offset);
    return std::nullopt;
  };
  if (item.refers == Refers::kGroups) {
    for (const std::string& reference : names) {
      NodeSet set;
      if (auto err = Lookup(resolver, reference, limit - count, set)) {
        return QueryFailed(scanned, item, reference, *err);
      }
      if (auto failure = take(std::move(set))) return failure;
    }
    return std::nullopt;
  }
  NodeSet all;
  if (auto err = resolver.NodesOfSource("", all)) {
    return QueryFailed(scanned, item, item.text, *err);
  }
  Gatherer matched;
  all.ForEachName([&](std::string_view node) {
    const bool matches = std::any_of(names.begin(), names.end(), [node](const std::string& mask) {
      return MatchesMask(mask, node);
    });
    if (matches) matched.AddName(node);
  });
  NodeSet set;
  Access::Patterns(set) = matched.Take();
  return take(std::move(set));
}

}  // namespace nodepart::nodesets::detail
