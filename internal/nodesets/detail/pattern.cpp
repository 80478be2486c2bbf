// SPDX-License-Identifier: MIT
#include "pattern.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace nodepart::nodesets::detail {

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

Failure CheckNumbers(std::string_view name) noexcept {
  std::size_t numbers = 0;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t end = DigitRunEnd(name, at);
    if (end == at) {
      ++at;
      continue;
    }
    if (++numbers > kMaxNumbers) return At(ErrTooManyNumbers, 0);
    if (!ReadDigits(name, at).fits) return At(ErrNumberTooLarge, at);
    at = end;
  }
  return std::nullopt;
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
    const Digits digits = ReadDigits(name, at);
    if (!digits.fits) return false;
    keys.push_back(MakeKey(end - at, digits.value));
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

std::size_t Size(const std::vector<Pattern>& patterns) noexcept {
  std::size_t size = 0;
  for (const Pattern& pattern : patterns) size += 1 + Size(pattern.names);
  return size;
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
// shorter (a[1-3]b1,a1b2 rather than a1b[1-2],a[2-3]b1), and so can nodeset's own merge of the
// names one by one (a[11-14]b1,a13b[10-13],a10b12 rather than a10b12,a[11-12,14]b1,
// a13b[1,10-13], both folds of one set). The three are tried (nodeset's for at most
// kMaxNamesFoldedAsNodeset names, nodesets.hpp) and the shortest text is kept, the first of
// equals: a function of the set alone, as each candidate is.
}  // namespace

void AppendFold(std::string& out, const Pattern& pattern) {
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
  if (Count(pattern.names, depth) <= kMaxNamesFoldedAsNodeset) {
    other.clear();
    AppendProducts(other, pattern.texts, NodesetProducts(pattern.names, depth));
    if (other.size() < best.size()) best.swap(other);
  }
  out.append(best);
}

namespace {

// The patterns of `a op b`. With `a` an rvalue, its patterns are moved rather than copied, so
// that an operation in place builds anew only the patterns the two sets share and copies only
// those of `b` it adds.
template <typename Patterns>
std::vector<Pattern> CombineLists(Patterns&& a, const std::vector<Pattern>& b, Op op) {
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

}  // namespace

std::vector<Pattern> Combine(const std::vector<Pattern>& a, const std::vector<Pattern>& b, Op op) {
  return CombineLists(a, b, op);
}

std::vector<Pattern> Combine(std::vector<Pattern>&& a, const std::vector<Pattern>& b, Op op) {
  return CombineLists(std::move(a), b, op);
}

namespace {

// The bytes the numbers of the names of `tree` take, all names together (saturating).
std::uint64_t NumberBytes(const Tree& tree, std::size_t depth) noexcept {
  std::uint64_t bytes = 0;
  for (const Entry& entry : tree.entries) {
    std::uint64_t digits = 0;
    for (const Range& r : entry.keys) digits = SaturatingAdd(digits, WrittenBytes(r));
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

std::uint64_t Count(const Pattern& pattern) noexcept {
  return pattern.Depth() == 0 ? 1 : Count(pattern.names, pattern.Depth());
}

std::uint64_t TextSize(const Pattern& pattern) noexcept {
  std::uint64_t texts = 0;
  for (const std::string& text : pattern.texts) texts += text.size();
  if (pattern.Depth() == 0) return texts;
  const std::uint64_t names = Count(pattern.names, pattern.Depth());
  return SaturatingAdd(SaturatingMul(names, texts), NumberBytes(pattern.names, pattern.Depth()));
}

}  // namespace nodepart::nodesets::detail
