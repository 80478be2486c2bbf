// SPDX-License-Identifier: MIT
// The NodeSet class, with NameSink and FoldOptions, which its operations take: the lower half of
// node_set.hpp, apart so that the module's detail/ (which holds and builds sets) needs nothing
// above it. Its order, representation, text, ownership and thread safety are those node_set.hpp
// states; include node_set.hpp.
#ifndef NODEPART_INTERNAL_NODESETS_NODE_SET_TYPE_HPP_
#define NODEPART_INTERNAL_NODESETS_NODE_SET_TYPE_HPP_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "../errors/error.hpp"
#include "nodesets.hpp"
#include "notation_rules.hpp"

namespace nodepart::nodesets {

// A non-owning reference to a callable that takes a std::string_view, called once per name. It
// must not outlive the callable it refers to (pass it straight to the call that uses it).
class NameSink {
 public:
  // Implicit, so that a lambda can be passed where a NameSink is taken; the constraint keeps it
  // from hiding the copy and move constructors.
  // NOLINTBEGIN(google-explicit-constructor,bugprone-forwarding-reference-overload): see above
  template <typename F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, NameSink> &&
           std::is_invocable_v<F&, std::string_view>) NameSink(F&& sink)
  noexcept
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(sink)))),
        call_([](void* object, std::string_view name) {
          (*static_cast<std::remove_reference_t<F>*>(object))(name);
        }) {}
  // NOLINTEND(google-explicit-constructor,bugprone-forwarding-reference-overload)

  void operator()(std::string_view name) const { call_(object_, name); }

 private:
  void* object_;
  void (*call_)(void*, std::string_view);
};

// How Fold writes a set, when not in the canonical way (the options of ClusterShell's fold).
struct FoldOptions {
  // Numbers in one step (n1,n3,n5) are written lo-hi/step ("n[1-5/2]") once a run of them
  // holds at least `autostep` numbers, as ClusterShell folds with its autostep (a value below 2
  // folds every run of two). None: never, the canonical fold.
  std::optional<std::int64_t> autostep;
  // The numbers of a name (from 0; negative from the last: -1 is the last) along which the set
  // folds; along the others each number is written apart, as ClusterShell's fold_axis. Values
  // outside the numbers of a pattern are left out for it. None: along every number.
  std::optional<std::vector<std::int64_t>> axes;
};

namespace detail {
struct Pattern;  // detail/pattern.hpp
struct Access;   // the module's own sources build sets through it
}  // namespace detail

class NodeSet {
 public:
  NodeSet() noexcept;
  NodeSet(const NodeSet&);
  NodeSet(NodeSet&&) noexcept;
  NodeSet& operator=(const NodeSet&);
  NodeSet& operator=(NodeSet&&) noexcept;
  ~NodeSet();

  // The set of the given names, each taken as one name (no notation). Fails with a fresh
  // ErrNotAName error for the first name that is not one, its offset() that name's index in
  // `names`, and leaves `out` unchanged.
  [[nodiscard]] static std::optional<errors::Error> FromNames(std::span<const std::string> names,
                                                              NodeSet& out);

  // Adds one name (no notation). Fails as FromNames does, leaving the set unchanged.
  [[nodiscard]] std::optional<errors::Error> Add(std::string_view name);

  [[nodiscard]] bool empty() const noexcept;

  // The number of names, computed from the ranges. Saturates at UINT64_MAX (reachable only by
  // unions of sets that each passed the parse limit).
  [[nodiscard]] std::uint64_t Count() const noexcept;

  // Whether `name` is in the set. A text that is not a single name is in no set.
  [[nodiscard]] bool Contains(std::string_view name) const;

  // The set operations, as new sets (`*this op other`).
  [[nodiscard]] NodeSet Union(const NodeSet& other) const;
  [[nodiscard]] NodeSet Intersection(const NodeSet& other) const;
  [[nodiscard]] NodeSet Difference(const NodeSet& other) const;
  [[nodiscard]] NodeSet SymmetricDifference(const NodeSet& other) const;

  // The set becomes `*this op other`, in place: the names of a pattern that `other` has none of
  // are kept as they are, not copied, so an operation costs the patterns the two sets share, not
  // the whole set. Every set operation is this one. A union into an empty set takes the names
  // of an rvalue `other` rather than copying them.
  void Apply(Op op, const NodeSet& other);
  void Apply(Op op, NodeSet&& other);

  // Apply, by the name of each operation.
  void Update(const NodeSet& other);
  void IntersectionUpdate(const NodeSet& other);
  void DifferenceUpdate(const NodeSet& other);
  void SymmetricDifferenceUpdate(const NodeSet& other);

  // The names found in an odd number of the sets (for two, their symmetric difference), merged
  // pairwise in a balanced order: k sets of n ranges in all cost n log k.
  [[nodiscard]] static NodeSet SymmetricDifferenceOf(std::vector<NodeSet> sets);

  // The bytes of all the names together, nothing between them, computed from the ranges
  // (saturates at UINT64_MAX): what an expansion writes besides its separators.
  [[nodiscard]] std::uint64_t TextSize() const noexcept;

  // The canonical folded text (see above); "" for the empty set.
  [[nodiscard]] std::string Fold() const;
  // Appends Fold() to `out`.
  void AppendFold(std::string& out) const;
  // The folded text with options. Without any it is AppendFold(out), the canonical text. With
  // them, names of several numbers fold along the first number first (the canonical text may
  // be shorter), each product's numbers written as `options` says.
  void AppendFold(std::string& out, const FoldOptions& options) const;

  // Every name in order, each once.
  [[nodiscard]] std::vector<std::string> Names() const;
  // Appends every name in order to `out`, with `separator` between two names (nothing before
  // the first or after the last). The fast path for writing a large expansion.
  void AppendNames(std::string& out, std::string_view separator) const;
  // Calls `sink` with every name in order.
  void ForEachName(NameSink sink) const;

  friend bool operator==(const NodeSet& a, const NodeSet& b);

 private:
  friend struct detail::Access;
  [[nodiscard]] NodeSet Applied(Op op, const NodeSet& other) const;

  std::vector<detail::Pattern> patterns_;  // sorted by pattern key, none empty
};

}  // namespace nodepart::nodesets

#endif  // NODEPART_INTERNAL_NODESETS_NODE_SET_TYPE_HPP_
