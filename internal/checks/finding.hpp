// SPDX-License-Identifier: MIT
// A finding of the checker: one thing a configuration gets wrong, or may, with a stable code
// that scripts and editors match on, a severity, the declaration at fault and the fields that
// make it actionable. The codes below are the whole list; a code never changes meaning.
//
// Ownership: a Finding owns its text and fields; codes and field names are constants.
// Thread safety: plain values.
#ifndef NODEPART_INTERNAL_CHECKS_FINDING_HPP_
#define NODEPART_INTERNAL_CHECKS_FINDING_HPP_

#include <string>
#include <string_view>
#include <vector>

#include "../text/place.hpp"

namespace nodepart::checks {

// The codes.
inline constexpr std::string_view kNodeExists = "node-exists";
inline constexpr std::string_view kPartitionExists = "partition-exists";
inline constexpr std::string_view kUndefinedNode = "undefined-node";
inline constexpr std::string_view kDuplicateNode = "duplicate-node";
inline constexpr std::string_view kConflictingNode = "conflicting-node";
inline constexpr std::string_view kUnplacedNode = "unplaced-node";
inline constexpr std::string_view kEmptyPartition = "empty-partition";
inline constexpr std::string_view kUnmatchedFeature = "unmatched-feature";
inline constexpr std::string_view kBadHostname = "bad-hostname";
inline constexpr std::string_view kUnknownSwitchNode = "unknown-switch-node";
inline constexpr std::string_view kUntopologizedNode = "untopologized-node";
inline constexpr std::string_view kUnknownSwitch = "unknown-switch";
inline constexpr std::string_view kSwitchLoop = "switch-loop";
inline constexpr std::string_view kDuplicateSwitch = "duplicate-switch";
inline constexpr std::string_view kBadSwitch = "bad-switch";
inline constexpr std::string_view kMultihomedNode = "multihomed-node";
inline constexpr std::string_view kNoSwitch = "no-switch";

enum class Severity { kWarning, kError };

[[nodiscard]] constexpr std::string_view SeverityName(Severity severity) noexcept {
  return severity == Severity::kError ? "error" : "warning";
}

// A field of a finding, e.g. {"partition", "p2"}, {"nodes", "n[3-4]"} (folded), {"holder",
// "p1"}, {"feature", "gpu"}, {"switch", "s1"}, {"other", "slurm.conf:4"}.
struct Field {
  std::string_view name;
  std::string value;
  friend bool operator==(const Field&, const Field&) = default;
};

struct Finding {
  std::string_view code;  // one of the codes above
  Severity severity = Severity::kError;
  std::string text;   // the finding in words, one line: "node nid0005 is in no partition"
  text::Place where;  // the declaration at fault
  std::vector<text::Place> includedFrom;  // the Include lines that lead to `where`, outermost first
  std::vector<Field> fields;              // in the order a record writes them
  friend bool operator==(const Finding&, const Finding&) = default;
};

}  // namespace nodepart::checks

#endif  // NODEPART_INTERNAL_CHECKS_FINDING_HPP_
