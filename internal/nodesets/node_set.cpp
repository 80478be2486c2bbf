// SPDX-License-Identifier: MIT
#include "node_set.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "expression.hpp"
#include "pattern.hpp"
#include "ranges.hpp"
#include "space.hpp"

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

// The most names of one pattern folded as nodeset folds them too. For 500 names of three numbers
// scattered at random in [0-30]^3, its merge costs 23 million instructions, as much as the rest
// of the fold (callgrind, one Parse and Fold of them: 50 million against 27 million without it,
// 1.5 ms more); it grows as the cube of the names at worst.
constexpr std::uint64_t kMostNamesFoldedAsNodeset = 500;

// Several numbers fold along the first number first; folding along the last one first can be
// shorter (a[1-3]b1,a1b2 rather than a1b[1-2],a[2-3]b1), and so can nodeset's own merge of the
// names one by one (a[11-14]b1,a13b[10-13],a10b12 rather than a10b12,a[11-12,14]b1,
// a13b[1,10-13], both folds of one set). The three are tried (nodeset's for a few names only)
// and the shortest text is kept, the first of equals: a function of the set alone, as each
// candidate is.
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
  std::string best;
  AppendProducts(best, pattern.texts, forward);
  std::string other;
  AppendProducts(other, pattern.texts, reversed);
  if (other.size() < best.size()) best.swap(other);
  if (Count(pattern.names, depth) <= kMostNamesFoldedAsNodeset) {
    other.clear();
    AppendProducts(other, pattern.texts, NodesetProducts(pattern.names, depth));
    if (other.size() < best.size()) best.swap(other);
  }
  out.append(best);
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
      if constexpr (requires { emit.Range(name, base, width, lo, hi); }) {
        emit.Range(name, base, width, lo, hi);
      } else {
        EmitRange(name, base, width, lo, hi, emit);
      }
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

// Appends names to a text, with a separator between two. A range of names of one width is
// written straight into the text, sized once for a block of names: appending the separator and
// the name one by one cost 270 instructions a name for 500,000 ranges of two names (callgrind,
// BM_Expand/gaps/100000/nodepart), mostly in memcpy and string growth.
class NameWriter {
 public:
  NameWriter(std::string& out, std::string_view separator) : out_(out), separator_(separator) {}

  void operator()(std::string_view name) {
    if (!first_) out_.append(separator_);
    first_ = false;
    out_.append(name);
  }

  // The names lo..hi whose digits are at name[at, at + width), the rest of `name` as it is.
  void Range(std::string& name, std::size_t at, std::uint64_t width, std::uint64_t lo,
             std::uint64_t hi) {
    static constexpr std::uint64_t kBlock = 4096;
    char* const digits = name.data() + at;
    WriteDigits(digits, width, lo);
    const std::size_t length = name.size();
    const std::size_t gap = separator_.size();
    for (std::uint64_t from = lo;;) {
      const std::uint64_t to = hi - from < kBlock ? hi : from + kBlock - 1;
      const auto count = static_cast<std::size_t>(to - from + 1);
      const std::size_t end = out_.size();
      out_.resize(end + count * (length + gap) - (first_ ? gap : 0));
      char* p = out_.data() + end;
      for (std::uint64_t value = from;; ++value) {
        if (!first_) p = std::copy_n(separator_.data(), gap, p);
        first_ = false;
        p = std::copy_n(name.data(), length, p);
        if (value == to) break;
        std::uint64_t i = width;
        while (digits[i - 1] == '9') {
          digits[i - 1] = '0';
          --i;
        }
        ++digits[i - 1];
      }
      if (to == hi) return;
      from = to + 1;
      std::uint64_t i = width;  // the first name of the next block
      while (digits[i - 1] == '9') {
        digits[i - 1] = '0';
        --i;
      }
      ++digits[i - 1];
    }
  }

 private:
  std::string& out_;
  std::string_view separator_;
  bool first_ = true;
};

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

// The patterns of `a op b`. With `a` an rvalue, its patterns are moved rather than copied, so
// that an operation in place builds anew only the patterns the two sets share and copies only
// those of `b` it adds.
template <typename Patterns>
std::vector<Pattern> CombinePatterns(Patterns&& a, const std::vector<Pattern>& b, Op op) {
  constexpr bool kMove = !std::is_lvalue_reference_v<Patterns>;
  const auto take = [](auto& p) -> Pattern {
    if constexpr (kMove) {
      return std::move(p);
    } else {
      return p;
    }
  };
  std::vector<Pattern> out;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    const bool takeA = j == b.size() || (i < a.size() && a[i].key < b[j].key);
    const bool takeB = i == a.size() || (j < b.size() && b[j].key < a[i].key);
    if (takeA) {
      if (op != Op::kIntersection) out.push_back(take(a[i]));
      ++i;
    } else if (takeB) {
      if (op == Op::kUnion || op == Op::kSymmetricDifference) out.push_back(b[j]);
      ++j;
    } else {
      auto& x = a[i++];
      const Pattern& y = b[j++];
      if (x.Depth() == 0) {
        if (op == Op::kUnion || op == Op::kIntersection) out.push_back(take(x));
        continue;
      }
      Tree names = Combine(x.names, y.names, x.Depth(), op);
      if (names.entries.empty()) continue;
      if constexpr (kMove) {
        x.names = std::move(names);
        out.push_back(std::move(x));
      } else {
        out.push_back(Pattern{x.key, x.texts, std::move(names)});
      }
    }
  }
  return out;
}

// The bytes the numbers of the names of `tree` take, all names together (saturating).
std::uint64_t NumberBytes(const Tree& tree, std::size_t depth) noexcept {
  std::uint64_t bytes = 0;
  for (const Entry& entry : tree.entries) {
    std::uint64_t digits = 0;
    for (const Range& r : entry.keys) {
      const Key n = r.hi - r.lo + 1;
      const std::uint64_t count = n > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(n);
      digits = SaturatingAdd(digits, SaturatingMul(WidthOf(r.lo), count));
    }
    if (depth == 1) {
      bytes = SaturatingAdd(bytes, digits);
      continue;
    }
    bytes = SaturatingAdd(bytes, SaturatingMul(digits, Count(entry.sub, depth - 1)));
    bytes =
        SaturatingAdd(bytes, SaturatingMul(Count(entry.keys), NumberBytes(entry.sub, depth - 1)));
  }
  return bytes;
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

// A text the notation writes as itself: one name, which parses back as that very name.
bool IsSingleName(std::string_view name) {
  if (name.empty() || SpaceAt(name, 0) != 0 || SpaceBefore(name, name.size()) != 0) return false;
  // A table lookup a byte: find_first_of tries each of the six bytes in turn, about 100 of the
  // 735 instructions a name of BM_Fold/contiguous/100000/nodepart_names (callgrind).
  static constexpr auto kNotInAName = [] {
    std::array<bool, 256> table{};
    for (const char c : {'[', ']', ',', '!', '&', '^', '@', '*', '?'}) {
      table[static_cast<unsigned char>(c)] = true;
    }
    return table;
  }();
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return kNotInAName[static_cast<unsigned char>(c)]; });
}

// Whether the name holds at most kMostNumbers numbers, each of which fits in 64 bits.
bool NumbersFit(std::string_view name) {
  std::size_t numbers = 0;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t end = detail::DigitRunEnd(name, at);
    if (end == at) {
      ++at;
      continue;
    }
    std::uint64_t value = 0;
    if (++numbers > kMostNumbers) return false;
    if (end - at >= 20 && !detail::DigitsValue(name.substr(at, end - at), value)) return false;
    at = end;
  }
  return true;
}

errors::Error NotAName(std::string_view name) {
  std::string text(ErrNotAName.text());
  text.append(": ").append(name);
  return errors::Error(std::move(text));
}

}  // namespace

std::optional<errors::Error> NodeSet::FromNames(std::span<const std::string> names, NodeSet& out) {
  for (const std::string& name : names) {
    if (!IsSingleName(name) || !NumbersFit(name)) return NotAName(name);
  }
  out = detail::FromSingleNames(names);
  return std::nullopt;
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
  // No pattern of any set has more numbers: such a name is in none.
  if (!detail::SplitName(name, texts, keys) || keys.size() > kMostNumbers) return false;
  const std::string key = detail::PatternKey(texts);
  const auto it =
      std::lower_bound(patterns_.begin(), patterns_.end(), key,
                       [](const Pattern& p, const std::string& k) { return p.key < k; });
  if (it == patterns_.end() || it->key != key) return false;
  return keys.empty() || detail::Contains(it->names, keys.data(), keys.size());
}

namespace {

// The set `a op b`: every set operation is this one merge of the two pattern lists.
NodeSet Combined(const NodeSet& a, const NodeSet& b, Op op) {
  NodeSet out;
  detail::Access::Patterns(out) =
      detail::CombinePatterns(detail::Access::Patterns(a), detail::Access::Patterns(b), op);
  return out;
}

// `set` becomes `set op other`, its own patterns moved, not copied.
void CombineInPlace(NodeSet& set, const NodeSet& other, Op op) {
  std::vector<Pattern>& patterns = detail::Access::Patterns(set);
  patterns = detail::CombinePatterns(std::move(patterns), detail::Access::Patterns(other), op);
}

}  // namespace

NodeSet NodeSet::Union(const NodeSet& other) const { return Combined(*this, other, Op::kUnion); }

NodeSet NodeSet::Intersection(const NodeSet& other) const {
  return Combined(*this, other, Op::kIntersection);
}

NodeSet NodeSet::Difference(const NodeSet& other) const {
  return Combined(*this, other, Op::kDifference);
}

NodeSet NodeSet::SymmetricDifference(const NodeSet& other) const {
  return Combined(*this, other, Op::kSymmetricDifference);
}

void NodeSet::Update(const NodeSet& other) { CombineInPlace(*this, other, Op::kUnion); }
void NodeSet::IntersectionUpdate(const NodeSet& other) {
  CombineInPlace(*this, other, Op::kIntersection);
}
void NodeSet::DifferenceUpdate(const NodeSet& other) {
  CombineInPlace(*this, other, Op::kDifference);
}
void NodeSet::SymmetricDifferenceUpdate(const NodeSet& other) {
  CombineInPlace(*this, other, Op::kSymmetricDifference);
}

NodeSet NodeSet::SymmetricDifferenceOf(std::vector<NodeSet> sets) {
  if (sets.empty()) return NodeSet();
  // Pairwise, in a balanced order: k sets of n names in all cost n log k, where folding them in
  // one by one costs up to n k.
  for (std::size_t width = 1; width < sets.size(); width *= 2) {
    for (std::size_t i = 0; i + width < sets.size(); i += 2 * width) {
      sets[i].SymmetricDifferenceUpdate(sets[i + width]);
      sets[i + width] = NodeSet();
    }
  }
  return std::move(sets.front());
}

std::uint64_t NodeSet::TextSize() const noexcept {
  std::uint64_t bytes = 0;
  for (const Pattern& pattern : patterns_) {
    std::uint64_t texts = 0;
    for (const std::string& text : pattern.texts) texts += text.size();
    if (pattern.Depth() == 0) {
      bytes = detail::SaturatingAdd(bytes, texts);
      continue;
    }
    const std::uint64_t names = detail::Count(pattern.names, pattern.Depth());
    bytes = detail::SaturatingAdd(bytes, detail::SaturatingMul(names, texts));
    bytes = detail::SaturatingAdd(bytes, detail::NumberBytes(pattern.names, pattern.Depth()));
  }
  return bytes;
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
  detail::NameWriter writer(out, separator);
  detail::EmitAll(patterns_, writer);
}

void NodeSet::ForEachName(NameSink sink) const { detail::EmitAll(patterns_, sink); }

bool operator==(const NodeSet& a, const NodeSet& b) { return a.patterns_ == b.patterns_; }

}  // namespace nodepart::nodesets
