// SPDX-License-Identifier: MIT
// Test sources for the resolver's tests: a source with the answers a test gives it, standing
// for an external one, and a static source built in one call.
#ifndef NODEPART_INTERNAL_NODESETS_SCRIPTED_SOURCE_TEST_HPP_
#define NODEPART_INTERNAL_NODESETS_SCRIPTED_SOURCE_TEST_HPP_

#include <nodepart/nodesets/group_resolver.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nodepart::nodesets {

// Each query may be missing (ErrNoUpcall); the calls are counted.
class ScriptedSource final : public SourceBackend {
 public:
  explicit ScriptedSource(std::string name) : name_(std::move(name)) {}

  // A group missing here is no error: Map succeeds with an empty text, the same answer as for a
  // group set to "". The transparent std::less<> lets Map look up a string_view without building a
  // string.
  std::map<std::string, std::string, std::less<>> groups;
  // Unset and empty differ: without a value List returns ErrNoUpcall and leaves its output alone,
  // while "" is a success with no text.
  std::optional<std::string> list;
  std::optional<std::string> all;
  // Decides two answers at once: unset, HasReverse is false and Reverse returns ErrNoUpcall; set
  // to an empty map, HasReverse is true and Reverse gives an empty text for a node.
  std::optional<std::map<std::string, std::string, std::less<>>> reverse;
  int mapCalls = 0;
  int reverseCalls = 0;

  [[nodiscard]] std::string_view Name() const noexcept override { return name_; }
  [[nodiscard]] std::optional<errors::Error> Map(std::string_view group,
                                                 std::string& out) override {
    ++mapCalls;
    const auto found = groups.find(group);
    out = found == groups.end() ? "" : found->second;
    return std::nullopt;
  }
  [[nodiscard]] std::optional<errors::Error> List(std::string& out) override {
    if (!list) return ErrNoUpcall;
    out = *list;
    return std::nullopt;
  }
  [[nodiscard]] std::optional<errors::Error> All(std::string& out) override {
    if (!all) return ErrNoUpcall;
    out = *all;
    return std::nullopt;
  }
  [[nodiscard]] bool HasReverse() const noexcept override { return reverse.has_value(); }
  [[nodiscard]] std::optional<errors::Error> Reverse(std::string_view node,
                                                     std::string& out) override {
    // Counted before the check, so a call that ends in ErrNoUpcall counts too.
    ++reverseCalls;
    if (!reverse) return ErrNoUpcall;
    const auto found = reverse->find(node);
    out = found == reverse->end() ? "" : found->second;
    return std::nullopt;
  }

 private:
  std::string name_;
};

// Groups are set in the order of the vector, so a name given twice reaches SetGroup twice, the
// later nodes last.
inline std::unique_ptr<GroupSource> Static(
    std::string name, const std::vector<std::pair<std::string, std::string>>& groups) {
  auto source = std::make_unique<GroupSource>(std::move(name));
  for (const auto& [group, nodes] : groups) source->SetGroup(group, nodes);
  return source;
}

}  // namespace nodepart::nodesets

#endif  // NODEPART_INTERNAL_NODESETS_SCRIPTED_SOURCE_TEST_HPP_
