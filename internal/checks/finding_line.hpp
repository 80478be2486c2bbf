// SPDX-License-Identifier: MIT
// A finding in words, as compilers write theirs: "slurm.conf:7: error: node exists: n[3-4]
// (partition p2, held by p1) [node-exists]", after "In file included from F:L:" lines as GCC
// writes them for a finding in an included file. Every line is shown (text::AppendShown), so that
// a name holding any byte still makes one line.
//
// Thread safety: pure functions.
#ifndef NODEPART_INTERNAL_CHECKS_FINDING_LINE_HPP_
#define NODEPART_INTERNAL_CHECKS_FINDING_LINE_HPP_

#include <string>

#include "finding.hpp"

namespace nodepart::checks {

// Appends the finding's lines, each ended by a line feed, to `out`.
void AppendFindingLine(const Finding& finding, std::string& out);

}  // namespace nodepart::checks

#endif  // NODEPART_INTERNAL_CHECKS_FINDING_LINE_HPP_
