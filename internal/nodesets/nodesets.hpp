// SPDX-License-Identifier: MIT
// Shared declarations of the node sets module: the parse options, the causes of a parse error
// and the module's limits.
//
// A node-set expression is hostlist notation as cluster tools write it: items such as
// "n[01-10/2]" joined by operators (expression.hpp), bracket groups of ranges whose written width
// is kept, several groups in one item their product. Every maximal run of digits in a name is a
// number of at most 64 bits; the rest is the name's pattern. The grammar in full:
// docs/nodeset.md.
//
// Errors: every parse failure is a fresh errors::Error "<cause> at offset <N>", the cause one of
// the sentinels below and N the byte offset of the offending part; cause and offset are values
// (`err.cause() == &ErrBadRange`, `err.offset()`).
//
// Thread safety: everything here is an immutable value.
#ifndef NODEPART_INTERNAL_NODESETS_NODESETS_HPP_
#define NODEPART_INTERNAL_NODESETS_NODESETS_HPP_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "../errors/error.hpp"

namespace nodepart::nodesets {

class NodeSet;  // node_set.hpp (declared in node_set_type.hpp)

// What the parser asks for the group references and wildcards it reads: GroupResolver
// (group_resolver.hpp) answers. The parser calls through this base, so that it needs nothing of
// the resolver's implementation, which reads the groups' texts with the parser in turn. Each
// query fills `out` and returns nothing, or returns the error and leaves `out` as it was; a
// `source` of "" is the default one (or, while a group's text is read, that group's source).
class GroupQueries {
 public:
  GroupQueries() = default;
  GroupQueries(const GroupQueries&) = delete;
  GroupQueries& operator=(const GroupQueries&) = delete;
  virtual ~GroupQueries() = default;

  // The name of the default source, if there is one.
  [[nodiscard]] virtual std::optional<std::string> DefaultSourceName() const = 0;
  // The nodes of `group` ("@g", "@src:g").
  [[nodiscard]] virtual std::optional<errors::Error> NodesOfGroup(std::string_view source,
                                                                  std::string_view group,
                                                                  NodeSet& out) = 0;
  // Every node of the source ("@*", and what wildcards are matched against).
  [[nodiscard]] virtual std::optional<errors::Error> NodesOfSource(std::string_view source,
                                                                   NodeSet& out) = 0;
  // The names of the source's groups as node names ("@@src"), each read as an expression
  // without groups ("rack[1-3]" gives three), within `limit` names.
  [[nodiscard]] virtual std::optional<errors::Error> GroupNamesOfSource(std::string_view source,
                                                                        std::uint64_t limit,
                                                                        NodeSet& out) = 0;

 protected:
  GroupQueries(GroupQueries&&) noexcept = default;
  GroupQueries& operator=(GroupQueries&&) noexcept = default;
};

// The limits of the module, in one place: each bounds what one input may cost.
//
// kDefaultLimit: the names an expression may denote (ParseOptions::limit), unless the caller
// says otherwise, so that a short text cannot ask for unbounded memory.
inline constexpr std::uint64_t kDefaultLimit = 10'000'000;

// kMaxNumbers: the numbers one name may hold, and the bracket groups one item may hold (a group
// writes a number or a part of one, as in "n0[0]"). Names of several numbers are trees one level
// a number, walked by recursion, and the expansion recurses once a group; without a bound a long
// enough name overflowed the stack. At this bound the deepest walk stays far inside a thread's
// usual stack, ASan's larger frames included. Node names hold a handful.
inline constexpr std::size_t kMaxNumbers = 256;

// kMaxGroupDepth: the longest chain of groups read one inside another (group_resolver.hpp), for
// nodeset's groups and nodepart-partitions' group files alike. Each level is a GroupNodes, a
// Parse and its frames on the stack; at this depth a chain stays far inside a thread's usual
// stack, ASan's larger frames included. ClusterShell stops at Python's recursion limit.
inline constexpr std::size_t kMaxGroupDepth = 100;

// kMaxNumberMagnitude: the magnitude of a number of a NumberSet (number_set.hpp): 2^62, as the
// numbers are held in 64 bits (ClusterShell's bound is 10^100).
inline constexpr std::uint64_t kMaxNumberMagnitude = std::uint64_t{1} << 62;

namespace detail {

// kMaxNamesFoldedAsNodeset: the most names of one pattern folded as nodeset folds them too
// (detail/pattern.cpp). Its merge grows as the cube of the names at worst; at this bound it
// costs about as much as the rest of the fold.
inline constexpr std::uint64_t kMaxNamesFoldedAsNodeset = 500;

// kMaxProductsMerged: the most products of a fold merged where they differ in one number only
// (detail/tree.cpp): the merge is quadratic in the products, so done only for the few a folded
// text is read from.
inline constexpr std::size_t kMaxProductsMerged = 256;

}  // namespace detail

struct ParseOptions {
  // The most names the expression may denote, counted with duplicates, as the written ranges
  // give them. An expression past it is refused from the counts of its items, before anything
  // is built for the item that passes it (see expression.hpp).
  std::uint64_t limit = kDefaultLimit;
  // The resolver of group references ("@g") and wildcards ("n*"); without one they are refused.
  // The caller keeps it valid for the call.
  GroupQueries* groups = nullptr;
};

// The causes of a parse error (see above for the text of the error returned), each with the
// byte its offset names.
//
// The text: an item that is empty or all white space, at its first byte (after the operator);
// a reserved byte ('@', '*', '?': node groups and wildcards in nodeset's notation, never part
// of a name) outside the groups of an item, at the first one; an operator in an expression
// read in order, at the operator.
inline constexpr errors::Sentinel ErrEmptyItem{"empty item"};
inline constexpr errors::Sentinel ErrReservedCharacter{
    "reserved character: '@', '*' and '?' are not part of node names"};
inline constexpr errors::Sentinel ErrOperatorInExpansion{
    "set operator in an expression expanded in order"};

// A group query (a group's nodes, a source's nodes or its groups) failed, at the first byte of
// the item that made it. The error keeps the resolver's cause (ErrUnknownSource, say) and its
// text, with the item and the offset added; this is its cause when the resolver's has none.
inline constexpr errors::Sentinel ErrGroupQuery{"group query failed"};

// The brackets, at the offending bracket; two groups side by side, at the second.
inline constexpr errors::Sentinel ErrUnbalancedOpen{"unbalanced bracket: '[' is never closed"};
inline constexpr errors::Sentinel ErrUnbalancedClose{"unbalanced bracket: ']' without '['"};
inline constexpr errors::Sentinel ErrNestedBracket{"nested bracket"};
inline constexpr errors::Sentinel ErrAdjacentGroups{"adjacent bracket groups"};

// A range of a group, at the range's first byte (white space skipped); a step of 0, at the step;
// a number past 64 bits, at the number.
inline constexpr errors::Sentinel ErrEmptyRange{"empty range"};
inline constexpr errors::Sentinel ErrBadRange{"bad range: expected N, N-M or N-M/STEP"};
inline constexpr errors::Sentinel ErrReversedRange{"reversed range: start is after end"};
inline constexpr errors::Sentinel ErrPaddingMismatch{
    "padding mismatch: a zero-padded range needs bounds of equal width"};
inline constexpr errors::Sentinel ErrZeroStep{"step of 0"};
inline constexpr errors::Sentinel ErrStepWithoutRange{"step without a range"};
inline constexpr errors::Sentinel ErrNumberTooLarge{"number too large for 64 bits"};
// A negative number zero-padded, at the range; a group holding a negative number with digits
// on either side of it ("n1[-2]"), at the group's bracket.
inline constexpr errors::Sentinel ErrNegativePadding{"zero padding in a negative range"};
inline constexpr errors::Sentinel ErrNegativeBesideDigits{
    "a negative number beside digits outside its brackets"};

// The limits, at the item that passes them. The number in the second text is kMaxNumbers.
inline constexpr errors::Sentinel ErrLimit{"expression expands past the limit of names"};
inline constexpr errors::Sentinel ErrTooManyNumbers{
    "more than 256 numbers or bracket groups in one name"};

}  // namespace nodepart::nodesets

#endif  // NODEPART_INTERNAL_NODESETS_NODESETS_HPP_
