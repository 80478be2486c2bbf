// SPDX-License-Identifier: MIT
#include "node_set.hpp"

#include <algorithm>
#include <utility>

#include "detail/gatherer.hpp"
#include "detail/listing.hpp"
#include "detail/pattern.hpp"
#include "notation_rules.hpp"

namespace nodepart::nodesets {

using detail::Pattern;

// Implements the set as a vector of patterns sorted by key, each holding the numbers of its names
// as ranges. Names come in through a Gatherer, set operations go through detail::Combine, and
// writing is left to the detail functions. The sorted vector without empty patterns is what the
// rest leans on: empty() looks only at the vector and Contains searches it by halves. The special
// members are defaulted here because the header only declares detail::Pattern, and the vector
// needs the complete type.
NodeSet::NodeSet() noexcept = default;
NodeSet::NodeSet(const NodeSet&) = default;
NodeSet::NodeSet(NodeSet&&) noexcept = default;
NodeSet& NodeSet::operator=(const NodeSet&) = default;
NodeSet& NodeSet::operator=(NodeSet&&) noexcept = default;
NodeSet::~NodeSet() = default;

namespace {

// A text the notation writes as itself: one name, which parses back as that very name.
bool IsSingleName(std::string_view name) {
  // White space is refused here only at the two ends; what may not stand inside a name is left to
  // IsNotInName below.
  if (name.empty() || SpaceAt(name, 0) != 0 || SpaceBefore(name, name.size()) != 0) return false;
  return std::none_of(name.begin(), name.end(), IsNotInName);
}

// The error for names[index].
errors::Error NotAName(std::span<const std::string> names, std::size_t index) {
  std::string text(ErrNotAName.text());
  text.append(": ").append(names[index]);
  return errors::Error(ErrNotAName, std::move(text), index);
}

}  // namespace

std::optional<errors::Error> NodeSet::FromNames(std::span<const std::string> names, NodeSet& out) {
  // Checked as they are gathered: a name of the pattern of the last one is as good a name as the
  // first of that pattern, whose texts it has, so only a pattern's first name is checked whole.
  detail::Gatherer gatherer;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (gatherer.AddToLast(name)) continue;
    if (!IsSingleName(name) || detail::CheckNumbers(name)) return NotAName(names, i);
    gatherer.AddNew(name);
  }
  out.patterns_ = gatherer.Take();
  return std::nullopt;
}

std::optional<errors::Error> NodeSet::Add(std::string_view name) {
  // FromNames wants strings, so the view is copied; the span below points at this local, which
  // outlives the call.
  const std::string one(name);
  NodeSet single;
  if (auto err = FromNames(std::span<const std::string>(&one, 1), single)) return err;
  Update(single);
  return std::nullopt;
}

bool NodeSet::empty() const noexcept { return patterns_.empty(); }

std::uint64_t NodeSet::Count() const noexcept {
  // A name belongs to one pattern only, so adding up the patterns counts no name twice.
  std::uint64_t count = 0;
  for (const Pattern& pattern : patterns_)
    count = detail::SaturatingAdd(count, detail::Count(pattern));
  return count;
}

bool NodeSet::Contains(std::string_view name) const {
  if (!IsSingleName(name)) return false;
  std::vector<std::string> texts;
  std::vector<detail::Key> keys;
  // No pattern of any set has more numbers: such a name is in none.
  if (!detail::SplitName(name, texts, keys) || keys.size() > kMaxNumbers) return false;
  const std::string key = detail::PatternKey(texts);
  const auto it =
      std::lower_bound(patterns_.begin(), patterns_.end(), key,
                       [](const Pattern& p, const std::string& k) { return p.key < k; });
  if (it == patterns_.end() || it->key != key) return false;
  return keys.empty() || detail::Contains(it->names, keys.data(), keys.size());
}

NodeSet NodeSet::Union(const NodeSet& other) const { return Applied(Op::kUnion, other); }
NodeSet NodeSet::Intersection(const NodeSet& other) const {
  return Applied(Op::kIntersection, other);
}
NodeSet NodeSet::Difference(const NodeSet& other) const { return Applied(Op::kDifference, other); }
NodeSet NodeSet::SymmetricDifference(const NodeSet& other) const {
  return Applied(Op::kSymmetricDifference, other);
}

void NodeSet::Update(const NodeSet& other) { Apply(Op::kUnion, other); }
void NodeSet::IntersectionUpdate(const NodeSet& other) { Apply(Op::kIntersection, other); }
void NodeSet::DifferenceUpdate(const NodeSet& other) { Apply(Op::kDifference, other); }
void NodeSet::SymmetricDifferenceUpdate(const NodeSet& other) {
  Apply(Op::kSymmetricDifference, other);
}

NodeSet NodeSet::Applied(Op op, const NodeSet& other) const {
  NodeSet out;
  out.patterns_ = detail::Combine(patterns_, other.patterns_, op);
  return out;
}

void NodeSet::Apply(Op op, const NodeSet& other) {
  patterns_ = detail::Combine(std::move(patterns_), other.patterns_, op);
}

void NodeSet::Apply(Op op, NodeSet&& other) {
  if (op == Op::kUnion && empty()) {
    patterns_ = std::move(other.patterns_);
  } else {
    // `other` has a name and is therefore an lvalue: this calls the const overload, not this
    // function again.
    Apply(op, static_cast<const NodeSet&>(other));
  }
}

NodeSet NodeSet::SymmetricDifferenceOf(std::vector<NodeSet> sets) {
  // front() below is undefined on an empty vector.
  if (sets.empty()) return NodeSet();
  // Pairwise, in a balanced order: k sets of n names in all cost n log k, where folding them in
  // one by one costs up to n k.
  for (std::size_t width = 1; width < sets.size(); width *= 2) {
    // With five sets, width 1 merges set 1 into 0 and 3 into 2, width 2 merges 2 into 0, and width
    // 4 merges 4 into 0. The result always ends up in the first set.
    for (std::size_t i = 0; i + width < sets.size(); i += 2 * width) {
      sets[i].SymmetricDifferenceUpdate(sets[i + width]);
      // Frees the merged set's storage now rather than when the whole vector goes.
      sets[i + width] = NodeSet();
    }
  }
  return std::move(sets.front());
}

std::uint64_t NodeSet::TextSize() const noexcept {
  std::uint64_t bytes = 0;
  for (const Pattern& pattern : patterns_) {
    bytes = detail::SaturatingAdd(bytes, detail::TextSize(pattern));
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
    detail::AppendFold(out, patterns_[i]);
  }
}

void NodeSet::AppendFold(std::string& out, const FoldOptions& options) const {
  // Whether an option is present decides, not its value: an empty list of axes still takes the
  // other path.
  if (!options.autostep && !options.axes) {
    AppendFold(out);
    return;
  }
  detail::AppendFold(patterns_, out, options);
}

std::vector<std::string> NodeSet::Names() const {
  std::vector<std::string> names;
  // Reserves for at most 2^20 (1,048,576) names, as Count() can be as large as UINT64_MAX; past
  // that the vector grows as names arrive.
  names.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(Count(), 1u << 20)));
  auto emit = [&names](std::string_view name) { names.emplace_back(name); };
  detail::ForEachName(patterns_, emit);
  return names;
}

void NodeSet::AppendNames(std::string& out, std::string_view separator) const {
  detail::AppendNames(patterns_, out, separator);
}

void NodeSet::ForEachName(NameSink sink) const { detail::ForEachName(patterns_, sink); }

bool operator==(const NodeSet& a, const NodeSet& b) { return a.patterns_ == b.patterns_; }

}  // namespace nodepart::nodesets
