// SPDX-License-Identifier: MIT
// Node groups: named node sets kept by group sources, and the resolver that reads node-set
// expressions with them, as ClusterShell's NodeSet does through its GroupResolver. A source
// answers Map(group), List(), All() and Reverse(node) with text in the notation; GroupSource
// holds groups given as values, other sources implement SourceBackend. GroupResolver turns the
// texts into node sets (a group's text may name groups, read again; a cycle is ErrGroupCycle, a
// chain deeper than kMaxGroupDepth ErrGroupsTooDeep), and NodeGroups answers from an index built
// at the first question, which keeps the source's answers of that time. In full:
// docs/nodeset.md.
//
// Ownership: a GroupResolver owns its sources. ParseOptions::groups is a plain pointer the caller
// keeps valid for the call.
//
// Threads: a GroupResolver and its sources are used by one thread at a time (sources may cache
// their answers; the resolver keeps the chain of groups being read).
#ifndef NODEPART_INTERNAL_NODESETS_GROUP_RESOLVER_HPP_
#define NODEPART_INTERNAL_NODESETS_GROUP_RESOLVER_HPP_

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../errors/error.hpp"
#include "node_set.hpp"
#include "nodesets.hpp"

namespace nodepart::nodesets {

// The causes of a group error.
inline constexpr errors::Sentinel ErrNoUpcall{"the group source cannot answer this query"};
inline constexpr errors::Sentinel ErrUnknownSource{"no such group source"};
inline constexpr errors::Sentinel ErrGroupCycle{"a group names itself"};
inline constexpr errors::Sentinel ErrSourceCollision{"a group source of this name exists"};
inline constexpr errors::Sentinel ErrIllegalGroupName{"illegal character in a group name"};
inline constexpr errors::Sentinel ErrGroupsTooDeep{"groups nested too deep"};

// What one source answers. Each query fills `out` and returns nothing, or returns the error and
// leaves `out` as it was.
class SourceBackend {
 public:
  SourceBackend() = default;
  SourceBackend(const SourceBackend&) = delete;
  SourceBackend& operator=(const SourceBackend&) = delete;
  virtual ~SourceBackend() = default;

  [[nodiscard]] virtual std::string_view Name() const noexcept = 0;
  // The node-set text of `group`; "" for a group the source does not have.
  [[nodiscard]] virtual std::optional<errors::Error> Map(std::string_view group,
                                                         std::string& out) = 0;
  [[nodiscard]] virtual std::optional<errors::Error> List(std::string& out) = 0;
  [[nodiscard]] virtual std::optional<errors::Error> All(std::string& out) = 0;
  [[nodiscard]] virtual bool HasReverse() const noexcept = 0;
  [[nodiscard]] virtual std::optional<errors::Error> Reverse(std::string_view node,
                                                             std::string& out) = 0;
};

// A source whose groups are values: each group a name and its node-set text, kept in the order
// set (List gives them in that order), and optionally the text of All.
class GroupSource final : public SourceBackend {
 public:
  explicit GroupSource(std::string name);

  // Sets the text of `group` (a group set again keeps its place and takes the new text).
  void SetGroup(std::string group, std::string nodes);
  // Sets what All answers; without it All fails with ErrNoUpcall.
  void SetAll(std::string nodes);

  [[nodiscard]] std::string_view Name() const noexcept override;
  [[nodiscard]] std::optional<errors::Error> Map(std::string_view group, std::string& out) override;
  [[nodiscard]] std::optional<errors::Error> List(std::string& out) override;
  [[nodiscard]] std::optional<errors::Error> All(std::string& out) override;
  [[nodiscard]] bool HasReverse() const noexcept override;
  [[nodiscard]] std::optional<errors::Error> Reverse(std::string_view node,
                                                     std::string& out) override;

 private:
  std::string name_;
  std::vector<std::pair<std::string, std::string>> groups_;
  std::map<std::string, std::size_t, std::less<>> index_;  // group name -> its place in groups_
  std::optional<std::string> all_;
};

class GroupResolver final : public GroupQueries {
 public:
  GroupResolver();
  GroupResolver(GroupResolver&&) noexcept;
  GroupResolver& operator=(GroupResolver&&) noexcept;
  ~GroupResolver() override;

  // Adds a source; the first one added is the default until SetDefault says otherwise. Fails
  // with ErrSourceCollision for a name already held.
  [[nodiscard]] std::optional<errors::Error> AddSource(std::unique_ptr<SourceBackend> source);
  // Fails with ErrUnknownSource.
  [[nodiscard]] std::optional<errors::Error> SetDefault(std::string_view source);
  // The names of the sources, the default first, then the others in the order added.
  [[nodiscard]] std::vector<std::string> Sources() const;
  [[nodiscard]] std::optional<std::string> DefaultSource() const;

  // Whether NodeGroups of `source` asks the source's own Reverse (false for an unknown source).
  [[nodiscard]] bool HasReverse(std::string_view source) const;

  // Where "@g" and the wildcards inside a group's text are looked up: in the group's own source,
  // as Parse reads "@src:g", or in the default source, as ClusterShell's NodeSet.groups() and
  // regroup() read the groups they find (and NodeGroups' index reads them). The two differ only
  // for a source that is not the default.
  enum class Nesting { kOwnSource, kDefaultSource };

  // The queries, `source` "" meaning the default one (ErrUnknownSource when there is none), or,
  // asked while a group's text is read, the source that text's references mean.
  [[nodiscard]] std::optional<errors::Error> GroupNodes(std::string_view source,
                                                        std::string_view group, NodeSet& out,
                                                        Nesting nesting = Nesting::kOwnSource);
  // How AllNodes reads the words of the source's answer (All's, or those of all its groups in
  // GroupList's order): each word on its own and their union, as ClusterShell's `nodeset -a`
  // and its wildcards read them, or all joined with ',' into one expression, as it reads "@*".
  // The two differ only when a word holds an operator ("n2!n1" takes n1 from every word before
  // it when joined).
  enum class AllWords { kEach, kJoined };
  [[nodiscard]] std::optional<errors::Error> AllNodes(std::string_view source, NodeSet& out,
                                                      AllWords words = AllWords::kEach);
  [[nodiscard]] std::optional<errors::Error> GroupList(std::string_view source,
                                                       std::vector<std::string>& out);
  [[nodiscard]] std::optional<errors::Error> NodeGroups(std::string_view source,
                                                        std::string_view node,
                                                        std::vector<std::string>& out);

  // What the parser asks (nodesets.hpp): DefaultSource, GroupNodes and AllNodes as above, with
  // their default readings, and GroupList's names read as node names.
  [[nodiscard]] std::optional<std::string> DefaultSourceName() const override;
  [[nodiscard]] std::optional<errors::Error> NodesOfGroup(std::string_view source,
                                                          std::string_view group,
                                                          NodeSet& out) override;
  [[nodiscard]] std::optional<errors::Error> NodesOfSource(std::string_view source,
                                                           NodeSet& out) override;
  [[nodiscard]] std::optional<errors::Error> GroupNamesOfSource(std::string_view source,
                                                                std::uint64_t limit,
                                                                NodeSet& out) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nodepart::nodesets

#endif  // NODEPART_INTERNAL_NODESETS_GROUP_RESOLVER_HPP_
