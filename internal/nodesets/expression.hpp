// SPDX-License-Identifier: MIT
// Reading node-set expressions: as a set (Parse: sorted, each name once) or as the ordered list
// of the names written (Expand: text order, duplicates kept). The grammar, the limit and the
// errors are in nodesets.hpp; the operators ',' '!' '&' '^' apply strictly from left to right as
// nodeset's do (Expand refuses them); groups and wildcards are read only with
// ParseOptions::groups. SetBuilder gathers many expressions into one set, sorted and coalesced
// once, at Take; Operands applies whole sets, each under its operator. In full: docs/nodeset.md.
//
// Every function checks the whole expression and the limit; on failure it returns the error and
// leaves its output exactly as it was. Parse builds items as ranges, never name by name.
//
// Thread safety: the functions keep no state; calls on distinct outputs may run at once. A
// SetBuilder or an Operands is a plain value with no sharing: one thread at a time.
#ifndef NODEPART_INTERNAL_NODESETS_EXPRESSION_HPP_
#define NODEPART_INTERNAL_NODESETS_EXPRESSION_HPP_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../errors/error.hpp"
#include "node_set.hpp"
#include "nodesets.hpp"

namespace nodepart::nodesets {

// Reads `expression` as a set into `out` (replacing what `out` held).
[[nodiscard]] std::optional<errors::Error> Parse(std::string_view expression, NodeSet& out,
                                                 const ParseOptions& options = {});

// The number of names `expression` writes, duplicates counted, as checked against the limit;
// nothing is built. Fails as Expand does (the limit included).
[[nodiscard]] std::optional<errors::Error> CountNames(std::string_view expression,
                                                      std::uint64_t& out,
                                                      const ParseOptions& options = {});

// Appends the names of `expression` in the order written, duplicates kept, to `out`, whose
// capacity grows as push_back grows it (appending many expansions to one vector costs linear time).
[[nodiscard]] std::optional<errors::Error> Expand(std::string_view expression,
                                                  std::vector<std::string>& out,
                                                  const ParseOptions& options = {});

// Expand, and the same names as a set in `set` (replacing what it held), both from one reading
// of `expression`: for a caller that needs the names in order and the set. Fails as Expand does,
// and then leaves `out` and `set` as they were.
[[nodiscard]] std::optional<errors::Error> Expand(std::string_view expression,
                                                  std::vector<std::string>& out, NodeSet& set,
                                                  const ParseOptions& options = {});

// Appends the names of `expression` in the order written to `out`, with `separator` between two
// names: the fast path for writing a large expansion. On failure `out` keeps its old size.
[[nodiscard]] std::optional<errors::Error> AppendExpansion(std::string_view expression,
                                                           std::string& out,
                                                           std::string_view separator,
                                                           const ParseOptions& options = {});

// Calls `sink` with each name of `expression` in the order written. The expression is checked
// whole first: on failure `sink` is never called.
[[nodiscard]] std::optional<errors::Error> ForEachExpanded(std::string_view expression,
                                                           NameSink sink,
                                                           const ParseOptions& options = {});

// Where SetBuilder::AddWords stopped: the word, where it is in the text given, and the error Add
// returns for it (its offset in the word).
struct WordsFailure {
  errors::Error error;
  std::string_view word;  // a view of the text given
  std::size_t wordOffset = 0;
  std::size_t line = 0;  // of the word, from 1: one more than the '\n' before it
};

// A word of a text read as SetBuilder::AddWords reads it: its bytes, its offset in the text and
// its line, from 1.
struct InputWord {
  std::string_view text;  // a view of the text given
  std::size_t offset = 0;
  std::size_t line = 0;
};

// The words of `text` in order, as SetBuilder::AddWords reads them (white space and '#'
// comments), for a reader of words that are not node sets (range sets, say).
[[nodiscard]] std::vector<InputWord> InputWords(std::string_view text);

// The union of many expressions, each read as Parse reads it (its own operators applied from
// left to right within it), with the groups of the options it was made with.
class SetBuilder {
 public:
  explicit SetBuilder(const ParseOptions& options = {});
  SetBuilder(SetBuilder&&) noexcept;
  SetBuilder& operator=(SetBuilder&&) noexcept;
  ~SetBuilder();

  // Adds the names of `expression`, checked whole. The limit applies to all the expressions
  // added since the last Take or Recount, counted as Parse counts each (so a list of a million
  // words costs no more than one expression of them could). Fails as Parse does; then nothing of
  // it is added, the names added before stay, and the offset is in `expression`.
  [[nodiscard]] std::optional<errors::Error> Add(std::string_view expression);

  // Adds the words of `text` as nodeset reads its standard input (white space and '#' comments:
  // see detail/words.hpp), each word an expression added as Add adds it, counted against the
  // same limit. A word that is a single name goes to the set with no scan of its own; any other
  // (brackets, operators, node groups, wildcards) goes through Add. Stops at the first word that
  // fails: the words before it stay added, nothing of it or after it is. The text is not kept.
  [[nodiscard]] std::optional<WordsFailure> AddWords(std::string_view text);

  // Starts a new count against the limit, which is `limit` from here on: the expressions added
  // after it are counted apart from those before, whose names stay (one count per argument of a
  // command, say). Take starts a new count too, against the builder's own limit.
  void Recount(std::uint64_t limit);

  // The names counted against the limit since the last Recount or Take.
  [[nodiscard]] std::uint64_t Counted() const noexcept;

  // The union of everything added since the last Take; the builder is empty again.
  [[nodiscard]] NodeSet Take();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Sets applied from left to right, each under its operator, from the empty set, as Parse
// applies the items of one expression and through the same applier: a run of operands under one
// operator is applied at once where that gives the same set (a run of unions or differences as
// the union of its operands, of symmetric differences as the names in an odd number of them;
// intersections one by one), where applying each in turn would copy the whole set each time.
// An operand is a set, or the expressions added to a SetBuilder: the operands of a run of unions
// or differences share one, so that their names are gathered and sorted once.
class Operands {
 public:
  // The builders Next gives are made with `options`.
  explicit Operands(const ParseOptions& options = {});
  Operands(Operands&&) noexcept;
  Operands& operator=(Operands&&) noexcept;
  ~Operands();

  // Starts the next operand, under `op`: the union of the expressions added to the builder it
  // returns, until the next call of Next, Add, empty or Take. The builder counts against the
  // limit as SetBuilder does (Recount it for each operand).
  [[nodiscard]] SetBuilder& Next(Op op);

  // Applies `operand` under `op` to the operands before it.
  void Add(Op op, NodeSet operand);

  // Whether the sets added so far make the empty set. It applies the run waiting, so that a
  // run continued after it is applied in two parts: ask only where the answer is needed.
  [[nodiscard]] bool empty();

  // The set of everything added; the operands are empty again.
  [[nodiscard]] NodeSet Take();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nodepart::nodesets

#endif  // NODEPART_INTERNAL_NODESETS_EXPRESSION_HPP_
