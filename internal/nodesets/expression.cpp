// SPDX-License-Identifier: MIT
#include "expression.hpp"

#include <algorithm>
#include <utility>

#include "detail/access.hpp"
#include "detail/applier.hpp"
#include "detail/expansion.hpp"
#include "detail/gatherer.hpp"
#include "detail/pattern.hpp"
#include "detail/scanned.hpp"
#include "detail/scanner.hpp"
#include "detail/words.hpp"
#include "notation_rules.hpp"

namespace nodepart::nodesets {
namespace {

// The error returned for a failure: "<cause> at offset <N>", with its cause and offset; for a
// failed group query, the error kept in `scanned`.
errors::Error ToError(const detail::Scanned& scanned, const detail::ParseFailure& failure) {
  if (failure.cause == &ErrGroupQuery && scanned.error) return *scanned.error;
  std::string text(failure.cause->text());
  AppendAtOffset(text, failure.offset);
  return errors::Error(*failure.cause, std::move(text), failure.offset);
}

// Checks `expression` whole into `scanned`, then calls emit(name) with each of its names in the
// order written.
template <typename Emit>
std::optional<errors::Error> EmitExpression(std::string_view expression,
                                            const ParseOptions& options, Emit& emit) {
  detail::Scanned scanned;
  if (auto err = detail::ScanItems(expression, options, true, scanned)) {
    return ToError(scanned, *err);
  }
  detail::EmitScanned(scanned, emit);
  return std::nullopt;
}

}  // namespace

std::optional<errors::Error> Parse(std::string_view expression, NodeSet& out,
                                   const ParseOptions& options) {
  detail::Scanned scanned;
  detail::Applier applier;
  const auto add = [&applier](const detail::Scanned& s, const detail::Item& item) {
    applier.Add(s, item);
  };
  if (auto err = detail::Scan(expression, options, false, scanned, add)) {
    return ToError(scanned, *err);
  }
  out = applier.Take();
  return std::nullopt;
}

std::optional<errors::Error> CountNames(std::string_view expression, std::uint64_t& out,
                                        const ParseOptions& options) {
  detail::Scanned scanned;
  std::uint64_t count = 0;
  const auto add = [&count](const detail::Scanned&, const detail::Item& item) {
    count = detail::SaturatingAdd(count, item.count);
  };
  if (auto err = detail::Scan(expression, options, true, scanned, add)) {
    return ToError(scanned, *err);
  }
  out = count;
  return std::nullopt;
}

namespace {

// Expand, with the set of the same items when `set` is given.
std::optional<errors::Error> ExpandInto(std::string_view expression, std::vector<std::string>& out,
                                        NodeSet* set, const ParseOptions& options) {
  // Scanned once: a second scan would ask the resolver again.
  detail::Scanned scanned;
  if (auto err = detail::ScanItems(expression, options, true, scanned)) {
    return ToError(scanned, *err);
  }
  std::uint64_t count = 0;
  for (const detail::Item& item : scanned.items) count = detail::SaturatingAdd(count, item.count);
  if (set != nullptr) {
    // Only unions here: the set the applier makes of them is Parse's.
    detail::Applier applier;
    for (const detail::Item& item : scanned.items) applier.Add(scanned, item);
    *set = applier.Take();
  }
  // Grown as push_back grows it: a reserve of just what this expansion needs would move every
  // name already there at each call, and a caller appending one line after another pays for the
  // square of the names.
  const std::size_t needed = out.size() + static_cast<std::size_t>(count);
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
  auto emit = [&out](std::string_view name) { out.emplace_back(name); };
  detail::EmitScanned(scanned, emit);
  return std::nullopt;
}

}  // namespace

std::optional<errors::Error> Expand(std::string_view expression, std::vector<std::string>& out,
                                    const ParseOptions& options) {
  return ExpandInto(expression, out, nullptr, options);
}

std::optional<errors::Error> Expand(std::string_view expression, std::vector<std::string>& out,
                                    NodeSet& set, const ParseOptions& options) {
  return ExpandInto(expression, out, &set, options);
}

std::optional<errors::Error> AppendExpansion(std::string_view expression, std::string& out,
                                             std::string_view separator,
                                             const ParseOptions& options) {
  bool first = true;
  auto emit = [&](std::string_view name) {
    if (!first) out.append(separator);
    first = false;
    out.append(name);
  };
  return EmitExpression(expression, options, emit);
}

std::optional<errors::Error> ForEachExpanded(std::string_view expression, NameSink sink,
                                             const ParseOptions& options) {
  return EmitExpression(expression, options, sink);
}

namespace {

// Merges of the sets of expressions with operators wait for this many patterns at least.
constexpr std::size_t kMergeFrom = 1024;

}  // namespace

struct SetBuilder::State {
  ParseOptions options;
  detail::Scanned scanned;
  detail::Gatherer unions;  // the expressions without operators
  // The patterns of the sets of those with operators, merged once they have doubled since the
  // last merge: a union into one set per expression copied that set each time.
  std::vector<detail::Pattern> operated;
  std::size_t sinceMerge = 0;  // patterns added to `operated` since its last merge
  std::size_t mergeAt = kMergeFrom;
  std::uint64_t limit = 0;  // for the names counted since the last Recount or Take
  std::uint64_t added = 0;  // names counted since the last Recount or Take (at most limit)
};

SetBuilder::SetBuilder(const ParseOptions& options) : state_(std::make_unique<State>()) {
  state_->options = options;
  state_->limit = options.limit;
}
SetBuilder::SetBuilder(SetBuilder&&) noexcept = default;
SetBuilder& SetBuilder::operator=(SetBuilder&&) noexcept = default;
SetBuilder::~SetBuilder() = default;

std::optional<errors::Error> SetBuilder::Add(std::string_view expression) {
  State& state = *state_;
  state.scanned.clear();
  ParseOptions remaining = state.options;
  remaining.limit = state.limit - state.added;
  if (auto err = detail::ScanItems(expression, remaining, false, state.scanned)) {
    return ToError(state.scanned, *err);
  }
  for (const detail::Item& item : state.scanned.items) {
    state.added = detail::SaturatingAdd(state.added, item.count);
  }
  const bool unions = std::all_of(
      state.scanned.items.begin(), state.scanned.items.end(),
      [](const detail::Item& item) { return item.op == Op::kUnion && !item.Resolved(); });
  if (unions) {
    for (const detail::Item& item : state.scanned.items) state.unions.Add(state.scanned, item);
    return std::nullopt;
  }
  detail::Applier applier;
  for (const detail::Item& item : state.scanned.items) applier.Add(state.scanned, item);
  NodeSet set = applier.Take();
  std::vector<detail::Pattern>& patterns = detail::Access::Patterns(set);
  state.sinceMerge += patterns.size();
  for (detail::Pattern& pattern : patterns) state.operated.push_back(std::move(pattern));
  if (state.sinceMerge >= state.mergeAt) {
    state.operated = detail::UnionAll(std::move(state.operated));
    state.mergeAt = std::max(kMergeFrom, detail::Size(state.operated));
    state.sinceMerge = 0;
  }
  return std::nullopt;
}

std::optional<WordsFailure> SetBuilder::AddWords(std::string_view text) {
  State& state = *state_;
  std::optional<WordsFailure> failure;
  detail::ForEachWord(text, [&](std::string_view word, std::size_t offset, bool plain) {
    // A single name, read as the scanner reads a plain item (one name, counted once; a long one
    // has its numbers checked against 64 bits) and gathered at once.
    if (plain && state.added < state.limit &&
        (word.size() < 20 || !detail::CheckNumbers(word).has_value())) {
      ++state.added;
      state.unions.AddName(word);
      return true;
    }
    std::optional<errors::Error> err = Add(word);
    if (!err) return true;
    const auto line =
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
    failure.emplace(
        WordsFailure{std::move(*err), word, offset, static_cast<std::size_t>(line) + 1});
    return false;
  });
  return failure;
}

void SetBuilder::Recount(std::uint64_t limit) {
  state_->limit = limit;
  state_->added = 0;
}

std::uint64_t SetBuilder::Counted() const noexcept { return state_->added; }

NodeSet SetBuilder::Take() {
  State& state = *state_;
  state.limit = state.options.limit;
  state.added = 0;
  NodeSet set;
  std::vector<detail::Pattern>& patterns = detail::Access::Patterns(set);
  patterns = state.unions.Take();
  if (!state.operated.empty()) {
    for (detail::Pattern& pattern : state.operated) patterns.push_back(std::move(pattern));
    patterns = detail::UnionAll(std::move(patterns));
    state.operated.clear();
    state.sinceMerge = 0;
    state.mergeAt = kMergeFrom;
  }
  return set;
}

struct Operands::State {
  explicit State(const ParseOptions& options) : builder(options) {}

  // Hands the operand in the builder, if any, to the applier.
  void Close() {
    if (!open) return;
    open = false;
    applier.AddSet(op, builder.Take());
  }

  detail::Applier applier;
  SetBuilder builder;
  Op op = Op::kUnion;
  bool open = false;  // whether the builder holds an operand under `op`
};

Operands::Operands(const ParseOptions& options) : state_(std::make_unique<State>(options)) {}
Operands::Operands(Operands&&) noexcept = default;
Operands& Operands::operator=(Operands&&) noexcept = default;
Operands::~Operands() = default;

SetBuilder& Operands::Next(Op op) {
  State& state = *state_;
  // The applier would apply a run of unions, or of differences, as the union of its operands:
  // that union is gathered in the builder, a set a run rather than a set an operand.
  const bool gathered = op == Op::kUnion || op == Op::kDifference;
  if (!(gathered && state.open && op == state.op)) state.Close();
  state.op = op;
  state.open = true;
  return state.builder;
}

void Operands::Add(Op op, NodeSet operand) {
  state_->Close();
  state_->applier.AddSet(op, std::move(operand));
}

bool Operands::empty() {
  state_->Close();
  return state_->applier.empty();
}

NodeSet Operands::Take() {
  state_->Close();
  return state_->applier.Take();
}

std::vector<InputWord> InputWords(std::string_view text) {
  std::vector<InputWord> words;
  std::size_t line = 1;
  std::size_t counted = 0;  // the bytes of `text` whose line feeds are in `line`
  detail::ForEachWord(text, [&](std::string_view word, std::size_t offset, bool /*plain*/) {
    line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                                                text.begin() + static_cast<std::ptrdiff_t>(offset),
                                                '\n'));
    counted = offset;
    words.push_back(InputWord{word, offset, line});
    return true;
  });
  return words;
}

}  // namespace nodepart::nodesets
