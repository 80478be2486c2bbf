// SPDX-License-Identifier: MIT
#include "group_resolver.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "../text/python.hpp"
#include "expression.hpp"
#include "notation_rules.hpp"

namespace nodepart::nodesets {

// ---- GroupSource ----

GroupSource::GroupSource(std::string name) : name_(std::move(name)) {}

void GroupSource::SetGroup(std::string group, std::string nodes) {
  if (const auto found = index_.find(group); found != index_.end()) {
    groups_[found->second].second = std::move(nodes);
    return;
  }
  index_.emplace(group, groups_.size());
  groups_.emplace_back(std::move(group), std::move(nodes));
}

void GroupSource::SetAll(std::string nodes) { all_ = std::move(nodes); }

std::string_view GroupSource::Name() const noexcept { return name_; }

std::optional<errors::Error> GroupSource::Map(std::string_view group, std::string& out) {
  const auto found = index_.find(group);
  out = found == index_.end() ? std::string() : groups_[found->second].second;
  return std::nullopt;
}

std::optional<errors::Error> GroupSource::List(std::string& out) {
  std::string names;
  for (const auto& [group, nodes] : groups_) names.append(group).push_back('\n');
  out = std::move(names);
  return std::nullopt;
}

std::optional<errors::Error> GroupSource::All(std::string& out) {
  if (!all_) return ErrNoUpcall;
  out = *all_;
  return std::nullopt;
}

bool GroupSource::HasReverse() const noexcept { return false; }

std::optional<errors::Error> GroupSource::Reverse(std::string_view /*node*/, std::string& /*out*/) {
  return ErrNoUpcall;
}

// ---- GroupResolver ----

namespace {

// The words joined with ',', as ClusterShell hands a group's nodes to its parser.
std::string Joined(std::string_view text) {
  std::string joined;
  for (const std::string_view word : text::Split(text)) {
    if (!joined.empty()) joined.push_back(',');
    joined.append(word);
  }
  return joined;
}

// ClusterShell's ILLEGAL_GROUP_CHARS: no group name a source lists may hold them.
constexpr std::string_view kIllegalGroupCharacters = "@,!&^*";

std::optional<errors::Error> CheckGroupName(std::string_view source, std::string_view name) {
  const std::size_t bad = name.find_first_of(kIllegalGroupCharacters);
  if (bad == std::string_view::npos) return std::nullopt;
  std::string text(ErrIllegalGroupName.text());
  text.append(" of source \"").append(source).append("\": '");
  text.push_back(name[bad]);
  text.append("' in \"").append(name).append("\"");
  return errors::Error(ErrIllegalGroupName, std::move(text));
}

// Where a link of the chain reads: a group, or the source's whole set of nodes ("@*").
struct Link {
  std::size_t source;
  std::optional<std::string> group;  // none: All
  // The source "" means inside the text: its own, or the default one (none when there is none).
  std::optional<std::size_t> nested;

  // The same reading: the same group of the same source.
  [[nodiscard]] bool Reads(const Link& other) const {
    return source == other.source && group == other.group;
  }
};

std::string Reference(std::string_view source, const std::optional<std::string>& group) {
  std::string text("@");
  text.append(source).push_back(':');
  text.append(group ? std::string_view(*group) : std::string_view("*"));
  return text;
}

// A hash for string keys that also takes a string_view, so lookups need no copy.
struct StringHash {
  using is_transparent = void;
  [[nodiscard]] std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

// The groups of one source by node, for NodeGroups without a reverse: each node name once, and
// for each the places in `groups` of the groups holding it, ascending (GroupList's order).
struct ReverseIndex {
  std::vector<std::string> groups;
  std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> ids;
  std::vector<std::uint32_t> starts;   // node id -> first of its entries in `holders`; one more
  std::vector<std::uint32_t> holders;  // group places, by node id
};

}  // namespace

struct GroupResolver::State {
  std::vector<std::unique_ptr<SourceBackend>> sources;
  std::optional<std::size_t> defaultSource;
  // The groups being read, outermost first.
  std::vector<Link> chain;
  // What the groups read since the outermost query began gave, dropped when it ends, so that a
  // group named many times over is read once, and a source's later answers are asked afresh.
  std::map<std::pair<std::size_t, std::string>, NodeSet> groupsRead;
  std::map<std::pair<std::size_t, bool>, NodeSet> allRead;  // by source and AllWords::kJoined
  std::vector<std::optional<ReverseIndex>> reverse;  // by source, built at the first NodeGroups
  // The queries that failed so far, so that a text's reading tells its own syntax errors from
  // the failures of the groups it names.
  std::size_t failures = 0;

  template <typename Query>
  [[nodiscard]] std::optional<errors::Error> Counted(Query query) {
    auto err = query();
    if (err) ++failures;
    return err;
  }

  [[nodiscard]] std::optional<std::size_t> Find(std::string_view name) const {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (sources[i]->Name() == name) return i;
    }
    return std::nullopt;
  }

  // The source a query names: "" is the source of the group being read, or the default one.
  [[nodiscard]] std::optional<errors::Error> Source(std::string_view name, std::size_t& out) const {
    if (name.empty()) {
      const std::optional<std::size_t> meant = chain.empty() ? defaultSource : chain.back().nested;
      if (!meant) return errors::Error(ErrUnknownSource, "no default group source");
      out = *meant;
      return std::nullopt;
    }
    const auto found = Find(name);
    if (!found) {
      std::string text(ErrUnknownSource.text());
      text.append(": \"").append(name).append("\"");
      return errors::Error(ErrUnknownSource, std::move(text));
    }
    out = *found;
    return std::nullopt;
  }

  [[nodiscard]] std::string_view NameOf(std::size_t source) const {
    return sources[source]->Name();
  }

  // Adds `link` to the chain, or says why it cannot be read.
  [[nodiscard]] std::optional<errors::Error> Enter(Link link) {
    const auto first =
        std::find_if(chain.begin(), chain.end(), [&](const Link& l) { return l.Reads(link); });
    const bool cycle = first != chain.end();
    if (cycle || chain.size() >= kMaxGroupDepth) {
      std::string text(cycle ? ErrGroupCycle.text() : ErrGroupsTooDeep.text());
      text.append(": ");
      if (cycle) {
        for (auto at = first; at != chain.end(); ++at) {
          text.append(Reference(NameOf(at->source), at->group)).append(" -> ");
        }
        text.append(Reference(NameOf(link.source), link.group));
      } else {
        text.append("more than ").append(std::to_string(kMaxGroupDepth)).append(" from ");
        text.append(Reference(NameOf(chain.front().source), chain.front().group));
      }
      return errors::Error(cycle ? ErrGroupCycle : ErrGroupsTooDeep, std::move(text));
    }
    chain.push_back(std::move(link));
    return std::nullopt;
  }

  void Leave() {
    chain.pop_back();
    if (chain.empty()) {
      groupsRead.clear();
      allRead.clear();
    }
  }

  // Reads `text`, a source's answer for the last link of the chain, into `out`: the words joined
  // when `joined`, otherwise each word on its own and their union (as ClusterShell reads the
  // nodes of All).
  [[nodiscard]] std::optional<errors::Error> Read(GroupResolver& resolver, std::string_view text,
                                                  bool joined, NodeSet& out) {
    ParseOptions options;
    options.groups = &resolver;
    NodeSet nodes;
    const auto parse = [&](std::string_view words, NodeSet& into) -> std::optional<errors::Error> {
      const std::size_t failed = failures;
      if (auto err = Parse(words, into, options)) {
        // A group it names failed: that error names its own group.
        if (failures != failed || err->cause() == nullptr) return err;
        // A syntax error of this very text: its offset is in the group's text, not the caller's.
        std::string located(err->text());
        located.append(" in ").append(Reference(NameOf(chain.back().source), chain.back().group));
        return errors::Error(*err->cause(), std::move(located));
      }
      return std::nullopt;
    };
    if (joined) {
      const std::string words = Joined(text);
      if (!words.empty()) {
        if (auto err = parse(words, nodes)) return err;
      }
    } else {
      for (const std::string_view word : text::Split(text)) {
        NodeSet one;
        if (auto err = parse(word, one)) return err;
        nodes.Apply(Op::kUnion, std::move(one));
      }
    }
    out = std::move(nodes);
    return std::nullopt;
  }
};

GroupResolver::GroupResolver() : state_(std::make_unique<State>()) {}
GroupResolver::GroupResolver(GroupResolver&&) noexcept = default;
GroupResolver& GroupResolver::operator=(GroupResolver&&) noexcept = default;
GroupResolver::~GroupResolver() = default;

std::optional<errors::Error> GroupResolver::AddSource(std::unique_ptr<SourceBackend> source) {
  if (state_->Find(source->Name())) {
    std::string text(ErrSourceCollision.text());
    text.append(": \"").append(source->Name()).append("\"");
    return errors::Error(ErrSourceCollision, std::move(text));
  }
  if (!state_->defaultSource) state_->defaultSource = state_->sources.size();
  state_->sources.push_back(std::move(source));
  state_->reverse.emplace_back();
  return std::nullopt;
}

std::optional<errors::Error> GroupResolver::SetDefault(std::string_view source) {
  const auto found = state_->Find(source);
  if (!found) {
    std::string text(ErrUnknownSource.text());
    text.append(": \"").append(source).append("\"");
    return errors::Error(ErrUnknownSource, std::move(text));
  }
  state_->defaultSource = *found;
  return std::nullopt;
}

std::vector<std::string> GroupResolver::Sources() const {
  std::vector<std::string> names;
  if (state_->defaultSource) names.emplace_back(state_->NameOf(*state_->defaultSource));
  for (std::size_t i = 0; i < state_->sources.size(); ++i) {
    if (i != state_->defaultSource) names.emplace_back(state_->NameOf(i));
  }
  return names;
}

std::optional<std::string> GroupResolver::DefaultSource() const {
  if (!state_->defaultSource) return std::nullopt;
  return std::string(state_->NameOf(*state_->defaultSource));
}

bool GroupResolver::HasReverse(std::string_view source) const {
  std::size_t at = 0;
  return !state_->Source(source, at) && state_->sources[at]->HasReverse();
}

std::optional<errors::Error> GroupResolver::GroupNodes(std::string_view source,
                                                       std::string_view group, NodeSet& out,
                                                       Nesting nesting) {
  return state_->Counted([&]() -> std::optional<errors::Error> {
    State& state = *state_;
    std::size_t at = 0;
    if (auto err = state.Source(source, at)) return err;
    // Only a group read inside another is kept, and inside a text "" means its own source: what
    // was kept was read with its own source.
    std::pair<std::size_t, std::string> key(at, group);
    const bool own = nesting == Nesting::kOwnSource;
    if (const auto read = state.groupsRead.find(key); own && read != state.groupsRead.end()) {
      out = read->second;
      return std::nullopt;
    }
    std::string text;
    if (auto err = state.sources[at]->Map(group, text)) return err;
    if (auto err = state.Enter(Link{at, std::string(group), own ? at : state.defaultSource})) {
      return err;
    }
    NodeSet nodes;
    auto err = state.Read(*this, text, true, nodes);
    if (!err && own && state.chain.size() > 1) state.groupsRead.emplace(std::move(key), nodes);
    state.Leave();
    if (err) return err;
    out = std::move(nodes);
    return std::nullopt;
  });
}

std::optional<errors::Error> GroupResolver::AllNodes(std::string_view source, NodeSet& out,
                                                     AllWords words) {
  return state_->Counted([&]() -> std::optional<errors::Error> {
    State& state = *state_;
    std::size_t at = 0;
    if (auto err = state.Source(source, at)) return err;
    const bool joined = words == AllWords::kJoined;
    const std::pair<std::size_t, bool> key(at, joined);
    if (const auto read = state.allRead.find(key); read != state.allRead.end()) {
      out = read->second;
      return std::nullopt;
    }
    std::string text;
    auto err = state.sources[at]->All(text);
    std::vector<std::string> groups;
    if (err && *err == ErrNoUpcall) {
      // As ClusterShell: the words of all the groups, when the source can list them.
      if (auto listed = GroupList(state.NameOf(at), groups)) {
        if (*listed != ErrNoUpcall) return listed;
        std::string why("group source \"");
        why.append(state.NameOf(at)).append("\" can tell neither all its nodes nor its groups");
        return errors::Error(ErrNoUpcall, std::move(why));
      }
    } else if (err) {
      return err;
    }
    const bool fromGroups = err.has_value();
    if (auto entered = state.Enter(Link{at, std::nullopt, at})) return entered;
    NodeSet nodes;
    err = std::nullopt;
    if (!fromGroups) {
      err = state.Read(*this, text, joined, nodes);
    } else if (joined) {
      text.clear();
      std::string words;
      for (const std::string& group : groups) {
        if ((err = state.sources[at]->Map(group, words))) break;
        text.append(words).push_back('\n');
      }
      if (!err) err = state.Read(*this, text, true, nodes);
    } else {
      // Each group's words read under its own name, so that a cycle names the group.
      for (const std::string& group : groups) {
        if ((err = state.sources[at]->Map(group, text))) break;
        if ((err = state.Enter(Link{at, group, at}))) break;
        NodeSet one;
        err = state.Read(*this, text, false, one);
        state.Leave();
        if (err) break;
        nodes.Apply(Op::kUnion, std::move(one));
      }
    }
    if (!err && state.chain.size() > 1) state.allRead.emplace(key, nodes);
    state.Leave();
    if (err) return err;
    out = std::move(nodes);
    return std::nullopt;
  });
}

std::optional<errors::Error> GroupResolver::GroupList(std::string_view source,
                                                      std::vector<std::string>& out) {
  return state_->Counted([&]() -> std::optional<errors::Error> {
    std::size_t at = 0;
    if (auto err = state_->Source(source, at)) return err;
    std::string text;
    if (auto err = state_->sources[at]->List(text)) return err;
    const std::string_view name = state_->NameOf(at);
    SetBuilder names;
    for (const std::string_view word : text::Split(text)) {
      if (auto err = CheckGroupName(name, word)) return err;
      if (auto err = names.Add(word)) {
        std::string why("group source \"");
        why.append(name).append("\" lists \"").append(word).append("\": ").append(err->text());
        return errors::Error(ErrIllegalGroupName, std::move(why));
      }
    }
    out = names.Take().Names();
    return std::nullopt;
  });
}

std::optional<errors::Error> GroupResolver::NodeGroups(std::string_view source,
                                                       std::string_view node,
                                                       std::vector<std::string>& out) {
  return state_->Counted([&]() -> std::optional<errors::Error> {
    State& state = *state_;
    std::size_t at = 0;
    if (auto err = state.Source(source, at)) return err;
    SourceBackend& backend = *state.sources[at];
    if (backend.HasReverse()) {
      std::string text;
      if (auto err = backend.Reverse(node, text)) return err;
      std::vector<std::string> groups;
      for (const std::string_view word : text::Split(text)) {
        if (auto err = CheckGroupName(backend.Name(), word)) return err;
        groups.emplace_back(word);
      }
      out = std::move(groups);
      return std::nullopt;
    }
    if (!state.reverse[at]) {
      ReverseIndex index;
      if (auto err = GroupList(backend.Name(), index.groups)) return err;
      std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // (node id, group place)
      for (std::size_t g = 0; g < index.groups.size(); ++g) {
        NodeSet nodes;
        if (auto err =
                GroupNodes(backend.Name(), index.groups[g], nodes, Nesting::kDefaultSource)) {
          return err;
        }
        nodes.ForEachName([&](std::string_view name) {
          auto found = index.ids.find(name);
          if (found == index.ids.end()) {
            found =
                index.ids.emplace(std::string(name), static_cast<std::uint32_t>(index.ids.size()))
                    .first;
          }
          pairs.emplace_back(found->second, static_cast<std::uint32_t>(g));
        });
      }
      // A counting sort by node keeps each node's groups in the order they were met.
      index.starts.assign(index.ids.size() + 1, 0);
      for (const auto& [id, g] : pairs) ++index.starts[id + 1];
      for (std::size_t i = 1; i < index.starts.size(); ++i) index.starts[i] += index.starts[i - 1];
      index.holders.resize(pairs.size());
      std::vector<std::uint32_t> next(index.starts.begin(), index.starts.end() - 1);
      for (const auto& [id, g] : pairs) index.holders[next[id]++] = g;
      state.reverse[at] = std::move(index);
    }
    const ReverseIndex& index = *state.reverse[at];
    std::vector<std::string> groups;
    if (const auto found = index.ids.find(node); found != index.ids.end()) {
      for (std::uint32_t i = index.starts[found->second]; i < index.starts[found->second + 1];
           ++i) {
        groups.push_back(index.groups[index.holders[i]]);
      }
    }
    out = std::move(groups);
    return std::nullopt;
  });
}

std::optional<std::string> GroupResolver::DefaultSourceName() const { return DefaultSource(); }

std::optional<errors::Error> GroupResolver::NodesOfGroup(std::string_view source,
                                                         std::string_view group, NodeSet& out) {
  return GroupNodes(source, group, out);
}

std::optional<errors::Error> GroupResolver::NodesOfSource(std::string_view source, NodeSet& out) {
  return AllNodes(source, out);
}

std::optional<errors::Error> GroupResolver::GroupNamesOfSource(std::string_view source,
                                                               std::uint64_t limit, NodeSet& out) {
  std::vector<std::string> groups;
  if (auto err = GroupList(source, groups)) return err;
  SetBuilder builder(ParseOptions{limit});
  for (const std::string& group : groups) {
    if (auto err = builder.Add(group)) return err;
  }
  out = builder.Take();
  return std::nullopt;
}

}  // namespace nodepart::nodesets
