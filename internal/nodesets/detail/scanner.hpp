// SPDX-License-Identifier: MIT
// Internal to the nodesets module: the scanner and the grammar. An expression is checked whole
// and split into its items, with their operators and bracket groups (the grammar, the limit and
// the errors are in nodesets.hpp).
//
// Thread safety: pure functions; `scanned` is the caller's.
#ifndef NODEPART_INTERNAL_NODESETS_DETAIL_SCANNER_HPP_
#define NODEPART_INTERNAL_NODESETS_DETAIL_SCANNER_HPP_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../nodesets.hpp"
#include "../notation_rules.hpp"
#include "range_set.hpp"
#include "references.hpp"
#include "scanned.hpp"

namespace nodepart::nodesets::detail {

// Reads the groups of `item` (its text and offset set, white space trimmed) into `scanned`. An
// item whose names pass `limit` is refused before its numbers are checked against 64 bits, which
// visits them one by one.
[[nodiscard]] Failure ParseItem(Scanned& scanned, Item& item, std::uint64_t limit);

// Checks the whole expression and splits it into items, each with its operator, passed to
// consume(scanned, item) as each is read and checked; `scanned` (which comes in empty) holds the
// groups of the items. With options.groups, an item that refers to groups or wildcards is
// resolved as it is read (references.hpp), and its sets are in `scanned` too. Once an item has
// failed, or would pass the limit, no more are passed, and the error is returned at the end: a
// caller that builds as items come throws it away.
//
// Items are passed as they come rather than stored, which would move them all through memory
// once more.
//
// One pass: the brackets are checked as they come, and a bad bracket anywhere is the error even
// after a bad item (the first bad item is kept, and only the brackets are checked past it). Runs
// of plain text are skipped by a table lookup a byte, rather than a pass of their own for the
// brackets and then a split at operators byte by byte.
template <typename Consume>
Failure Scan(std::string_view expression, const ParseOptions& options, bool ordered,
             Scanned& scanned, Consume&& consume) {
  if (IsAllSpace(expression)) return std::nullopt;
  const std::size_t size = expression.size();
  Failure failure;  // the first bad item
  std::uint64_t total = 0;
  std::size_t start = 0;
  std::size_t open = std::string_view::npos;
  bool brackets = false;  // whether the current item has any
  bool reserved = false;  // whether it holds '@', '*' or '?' outside them (with a resolver)
  Op op = Op::kUnion;
  const auto notInName = [expression](std::size_t at) {
    return static_cast<unsigned>(IsNotInName(expression[at]));
  };
  for (std::size_t i = 0;; ++i) {
    // Four bytes a test while all four are of a name, as words.hpp does.
    while (size - i >= 4 &&
           (notInName(i) | notInName(i + 1) | notInName(i + 2) | notInName(i + 3)) == 0) {
      i += 4;
    }
    while (i < size && !IsNotInName(expression[i])) ++i;
    const char c = i < size ? expression[i] : '\0';
    if (c == '[') {
      if (open != std::string_view::npos) return At(ErrNestedBracket, i);
      open = i;
      brackets = true;
      continue;
    }
    if (c == ']') {
      if (open == std::string_view::npos) return At(ErrUnbalancedClose, i);
      open = std::string_view::npos;
      continue;
    }
    if (i == size && open != std::string_view::npos) return At(ErrUnbalancedOpen, open);
    if (i < size && open != std::string_view::npos) continue;  // an operator inside a group
    if (i < size && IsReserved(c)) {
      if (options.groups != nullptr) {
        reserved = true;
      } else if (!failure) {
        failure = At(ErrReservedCharacter, i);
      }
      continue;
    }
    if (!failure) {
      const auto [first, end] = TrimSpace(expression, start, i);
      if (first == end) {
        failure = At(ErrEmptyItem, first);
      } else if (ordered && op != Op::kUnion) {
        failure = At(ErrOperatorInExpansion, start - 1);
      } else {
        Item item;
        item.op = op;
        item.offset = first;
        item.text = expression.substr(first, end - first);
        item.firstGroup = item.lastGroup = scanned.groups.size();
        // A short item without brackets is a plain name that fits: nothing to read.
        if (brackets || item.text.size() >= 20) {
          failure = ParseItem(scanned, item, options.limit - total);
        }
        if (!failure && reserved) failure = Resolve(scanned, item, options, options.limit - total);
        if (!failure) {
          total = SaturatingAdd(total, item.count);
          if (total > options.limit) {
            failure = At(ErrLimit, first);
          } else {
            consume(static_cast<const Scanned&>(scanned), item);
          }
        }
      }
    }
    if (i == size) return failure;
    op = *OperatorOf(c);
    start = i + 1;
    brackets = false;
    reserved = false;
  }
}

// Scan, keeping the items in scanned.items.
[[nodiscard]] Failure ScanItems(std::string_view expression, const ParseOptions& options,
                                bool ordered, Scanned& scanned);

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_DETAIL_SCANNER_HPP_
