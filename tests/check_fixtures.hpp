// SPDX-License-Identifier: MIT
// The checks' tests' fixtures: NodeLines from hostlists, one slurm.conf line each, and findings
// shown one to a string.
#ifndef NODEPART_TESTS_CHECK_FIXTURES_HPP_
#define NODEPART_TESTS_CHECK_FIXTURES_HPP_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nodepart/checks/finding.hpp>
#include <nodepart/checks/node_lines.hpp>
#include <nodepart/nodesets/expression.hpp>

namespace nodepart::checks::testing {

// A finding already in the output, which a check must leave as it is.
inline const Finding kEarlierFinding{
    kNodeExists, Severity::kError, "earlier", text::Place{"x", 1}, {}, {}};

// The NodeLine of each hostlist, at slurm.conf:1, :2, ...
inline std::vector<NodeLine> NodeLines(const std::vector<std::string>& hostlists) {
  std::vector<NodeLine> lines;
  for (const std::string& hostlist : hostlists) {
    NodeLine line{hostlist, {}, text::Place{"slurm.conf", lines.size() + 1}, {}};
    EXPECT_FALSE(nodesets::Parse(hostlist, line.nodes)) << hostlist;
    lines.push_back(std::move(line));
  }
  return lines;
}

// "SEVERITY CODE PLACE NAME=VALUE...: TEXT" for each finding.
inline std::vector<std::string> Show(const std::vector<Finding>& findings) {
  std::vector<std::string> shown;
  for (const Finding& finding : findings) {
    std::string line = std::string(SeverityName(finding.severity)) + " " +
                       std::string(finding.code) + " " + text::PlaceText(finding.where);
    for (const Field& field : finding.fields) {
      line += " " + std::string(field.name) + "=" + field.value;
    }
    shown.push_back(line + ": " + finding.text);
  }
  return shown;
}

}  // namespace nodepart::checks::testing

#endif  // NODEPART_TESTS_CHECK_FIXTURES_HPP_
