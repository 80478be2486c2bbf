// SPDX-License-Identifier: MIT
#include "node_set.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "expression.hpp"
#include "pattern.hpp"
#include "ranges.hpp"

namespace nodepart::nodesets {
namespace detail {

std::string PatternKey(const std::vector<std::string>& texts) {
  std::string key;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) key.append("%s");
    for (const char c : texts[i]) {
      if (c == '%') key.push_back('%');
      key.push_back(c);
    }
  }
  return key;
}

std::size_t DigitRunEnd(std::string_view text, std::size_t at) noexcept {
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at;
}

bool DigitsValue(std::string_view digits, std::uint64_t& value) noexcept {
  std::uint64_t v = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

bool SplitName(std::string_view name, std::vector<std::string>& texts, std::vector<Key>& keys) {
  texts.assign(1, std::string());
  keys.clear();
  std::size_t at = 0;
  while (at < name.size()) {
    const std::size_t end = DigitRunEnd(name, at);
    if (end == at) {
      texts.back().push_back(name[at++]);
      continue;
    }
    std::uint64_t value = 0;
    if (!DigitsValue(name.substr(at, end - at), value)) return false;
    keys.push_back(MakeKey(end - at, value));
    texts.emplace_back();
    at = end;
  }
  return true;
}

std::vector<Pattern> UnionAll(std::vector<Pattern> patterns) {
  std::stable_sort(patterns.begin(), patterns.end(),
                   [](const Pattern& x, const Pattern& y) { return x.key < y.key; });
  std::vector<Pattern> out;
  std::size_t i = 0;
  while (i < patterns.size()) {
    std::size_t j = i + 1;
    while (j < patterns.size() && patterns[j].key == patterns[i].key) ++j;
    Pattern merged = std::move(patterns[i]);
    if (merged.Depth() > 0 && j - i > 1) {
      std::vector<Tree> trees;
      trees.reserve(j - i);
      trees.push_back(std::move(merged.names));
      for (std::size_t k = i + 1; k < j; ++k) trees.push_back(std::move(patterns[k].names));
      merged.names = UnionAll(std::move(trees), merged.Depth());
    }
    if (merged.Depth() == 0 || !merged.names.entries.empty()) out.push_back(std::move(merged));
    i = j;
  }
  return out;
}

namespace {

// The text of one product: the texts with each number's set between them, in brackets when it
// holds more than one number.
void AppendProduct(std::string& out, const std::vector<std::string>& texts,
                   const std::vector<RangeSet>& product) {
  out.append(texts[0]);
  for (std::size_t d = 0; d < product.size(); ++d) {
    const bool several = Count(product[d]) > 1;
    if (several) out.push_back('[');
    AppendFolded(out, product[d]);
    if (several) out.push_back(']');
    out.append(texts[d + 1]);
  }
}

void AppendProducts(std::string& out, const std::vector<std::string>& texts,
                    const std::vector<std::vector<RangeSet>>& products) {
  for (std::size_t i = 0; i < products.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendProduct(out, texts, products[i]);
  }
}

// Several numbers fold along the first number first; folding along the last one first can be
// shorter (a[1-3]b1,a1b2 rather than a1b[1-2],a[2-3]b1), so both are tried and the shorter
// text is kept.
void AppendPatternFold(std::string& out, const Pattern& pattern) {
  const std::size_t depth = pattern.Depth();
  if (depth == 0) {
    out.append(pattern.texts[0]);
    return;
  }
  const std::vector<std::vector<RangeSet>> forward = Products(pattern.names, depth);
  if (depth == 1 || forward.size() == 1) {
    AppendProducts(out, pattern.texts, forward);
    return;
  }
  std::vector<std::vector<RangeSet>> reversed = forward;
  for (std::vector<RangeSet>& product : reversed) std::reverse(product.begin(), product.end());
  reversed = Products(FromProducts(reversed, depth), depth);
  for (std::vector<RangeSet>& product : reversed) std::reverse(product.begin(), product.end());
  std::string a;
  std::string b;
  AppendProducts(a, pattern.texts, forward);
  AppendProducts(b, pattern.texts, reversed);
  out.append(b.size() < a.size() ? b : a);
}

// Emits the names of `tree` in order: `name` holds the texts and numbers before number `dim`.
template <typename Emit>
void EmitNames(const Tree& tree, std::size_t depth, const std::vector<std::string>& texts,
               std::size_t dim, std::string& name, Emit& emit) {
  struct Piece {
    Range range;
    const Tree* sub;
  };
  std::vector<Piece> pieces;
  for (const Entry& entry : tree.entries) {
    for (const Range& r : entry.keys) pieces.push_back({r, &entry.sub});
  }
  if (tree.entries.size() > 1) {
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& x, const Piece& y) { return x.range.lo < y.range.lo; });
  }
  const std::size_t base = name.size();
  for (const Piece& piece : pieces) {
    const std::uint64_t width = WidthOf(piece.range.lo);
    const std::uint64_t lo = ValueOf(piece.range.lo);
    const std::uint64_t hi = ValueOf(piece.range.hi);
    if (depth == 1) {
      name.resize(base + width);
      name.append(texts[dim + 1]);
      EmitRange(name, base, width, lo, hi, emit);
    } else {
      for (std::uint64_t value = lo;; ++value) {
        name.resize(base + width);
        WriteDigits(name.data() + base, width, value);
        name.append(texts[dim + 1]);
        EmitNames(*piece.sub, depth - 1, texts, dim + 1, name, emit);
        if (value == hi) break;
      }
    }
    name.resize(base);
  }
}

template <typename Emit>
void EmitAll(const std::vector<Pattern>& patterns, Emit& emit) {
  std::string name;
  for (const Pattern& pattern : patterns) {
    if (pattern.Depth() == 0) {
      emit(std::string_view(pattern.texts[0]));
      continue;
    }
    name.assign(pattern.texts[0]);
    EmitNames(pattern.names, pattern.Depth(), pattern.texts, 0, name, emit);
  }
}

std::vector<Pattern> CombinePatterns(const std::vector<Pattern>& a, const std::vector<Pattern>& b,
                                     Op op) {
  std::vector<Pattern> out;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    const bool takeA = j == b.size() || (i < a.size() && a[i].key < b[j].key);
    const bool takeB = i == a.size() || (j < b.size() && b[j].key < a[i].key);
    if (takeA) {
      if (op != Op::kIntersection) out.push_back(a[i]);
      ++i;
    } else if (takeB) {
      if (op == Op::kUnion || op == Op::kSymmetricDifference) out.push_back(b[j]);
      ++j;
    } else {
      const Pattern& x = a[i++];
      const Pattern& y = b[j++];
      if (x.Depth() == 0) {
        if (op == Op::kUnion || op == Op::kIntersection) out.push_back(x);
        continue;
      }
      Tree names = Combine(x.names, y.names, x.Depth(), op);
      if (!names.entries.empty()) out.push_back(Pattern{x.key, x.texts, std::move(names)});
    }
  }
  return out;
}

}  // namespace
}  // namespace detail

using detail::Op;
using detail::Pattern;

NodeSet::NodeSet() noexcept = default;
NodeSet::NodeSet(const NodeSet&) = default;
NodeSet::NodeSet(NodeSet&&) noexcept = default;
NodeSet& NodeSet::operator=(const NodeSet&) = default;
NodeSet& NodeSet::operator=(NodeSet&&) noexcept = default;
NodeSet::~NodeSet() = default;

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A text the notation writes as itself: one name, which parses back as that very name.
bool IsSingleName(std::string_view name) {
  if (name.empty() || IsSpace(name.front()) || IsSpace(name.back())) return false;
  return name.find_first_of("[],!&^") == std::string_view::npos;
}

errors::Error NotAName(std::string_view name) {
  std::string text(ErrNotAName.text());
  text.append(": ").append(name);
  return errors::Error(std::move(text));
}

}  // namespace

std::optional<errors::Error> NodeSet::FromNames(std::span<const std::string> names, NodeSet& out) {
  std::string expression;
  for (const std::string& name : names) {
    std::vector<std::string> texts;
    std::vector<detail::Key> keys;
    if (!IsSingleName(name) || !detail::SplitName(name, texts, keys)) return NotAName(name);
    if (!expression.empty()) expression.push_back(',');
    expression.append(name);
  }
  // Checked above: every name parses as itself, and the names are counted as given.
  return Parse(expression, out, ParseOptions{UINT64_MAX});
}

std::optional<errors::Error> NodeSet::Add(std::string_view name) {
  const std::string one(name);
  NodeSet single;
  if (auto err = FromNames(std::span<const std::string>(&one, 1), single)) return err;
  Update(single);
  return std::nullopt;
}

bool NodeSet::empty() const noexcept { return patterns_.empty(); }

std::uint64_t NodeSet::Count() const noexcept {
  std::uint64_t count = 0;
  for (const Pattern& pattern : patterns_) {
    const std::uint64_t names =
        pattern.Depth() == 0 ? 1 : detail::Count(pattern.names, pattern.Depth());
    count = detail::SaturatingAdd(count, names);
  }
  return count;
}

bool NodeSet::Contains(std::string_view name) const {
  if (!IsSingleName(name)) return false;
  std::vector<std::string> texts;
  std::vector<detail::Key> keys;
  if (!detail::SplitName(name, texts, keys)) return false;
  const std::string key = detail::PatternKey(texts);
  const auto it =
      std::lower_bound(patterns_.begin(), patterns_.end(), key,
                       [](const Pattern& p, const std::string& k) { return p.key < k; });
  if (it == patterns_.end() || it->key != key) return false;
  return keys.empty() || detail::Contains(it->names, keys.data(), keys.size());
}

NodeSet NodeSet::Union(const NodeSet& other) const {
  NodeSet out;
  out.patterns_ = detail::CombinePatterns(patterns_, other.patterns_, Op::kUnion);
  return out;
}

NodeSet NodeSet::Intersection(const NodeSet& other) const {
  NodeSet out;
  out.patterns_ = detail::CombinePatterns(patterns_, other.patterns_, Op::kIntersection);
  return out;
}

NodeSet NodeSet::Difference(const NodeSet& other) const {
  NodeSet out;
  out.patterns_ = detail::CombinePatterns(patterns_, other.patterns_, Op::kDifference);
  return out;
}

NodeSet NodeSet::SymmetricDifference(const NodeSet& other) const {
  NodeSet out;
  out.patterns_ = detail::CombinePatterns(patterns_, other.patterns_, Op::kSymmetricDifference);
  return out;
}

void NodeSet::Update(const NodeSet& other) { *this = Union(other); }
void NodeSet::IntersectionUpdate(const NodeSet& other) { *this = Intersection(other); }
void NodeSet::DifferenceUpdate(const NodeSet& other) { *this = Difference(other); }
void NodeSet::SymmetricDifferenceUpdate(const NodeSet& other) {
  *this = SymmetricDifference(other);
}

std::string NodeSet::Fold() const {
  std::string out;
  AppendFold(out);
  return out;
}

void NodeSet::AppendFold(std::string& out) const {
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (i > 0) out.push_back(',');
    detail::AppendPatternFold(out, patterns_[i]);
  }
}

std::vector<std::string> NodeSet::Names() const {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(Count(), 1u << 20)));
  auto emit = [&names](std::string_view name) { names.emplace_back(name); };
  detail::EmitAll(patterns_, emit);
  return names;
}

void NodeSet::AppendNames(std::string& out, std::string_view separator) const {
  bool first = true;
  auto emit = [&](std::string_view name) {
    if (!first) out.append(separator);
    first = false;
    out.append(name);
  };
  detail::EmitAll(patterns_, emit);
}

void NodeSet::ForEachName(NameSink sink) const { detail::EmitAll(patterns_, sink); }

bool operator==(const NodeSet& a, const NodeSet& b) { return a.patterns_ == b.patterns_; }

}  // namespace nodepart::nodesets
