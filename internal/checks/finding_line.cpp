// SPDX-License-Identifier: MIT
#include "finding_line.hpp"

#include <cstddef>

#include "../text/place.hpp"
#include "../text/shown.hpp"

namespace nodepart::checks {

void AppendFindingLine(const Finding& finding, std::string& out) {
  for (std::size_t i = finding.includedFrom.size(); i-- > 0;) {
    out +=
        i + 1 == finding.includedFrom.size() ? "In file included from " : "                 from ";
    text::AppendPlace(out, finding.includedFrom[i]);
    out += i == 0 ? ":\n" : ",\n";
  }
  std::string line = finding.text;
  // The manager's texts name neither the partition nor its holder.
  std::string context;
  for (const Field& field : finding.fields) {
    if (finding.code != kNodeExists && finding.code != kPartitionExists) break;
    if (field.name == "partition") context += "partition " + field.value;
    if (field.name == "holder") context += ", held by " + field.value;
  }
  if (!context.empty()) line += " (" + context + ")";
  text::AppendPlace(out, finding.where);
  out += ": ";
  out += SeverityName(finding.severity);
  out += ": ";
  text::AppendShown(out, line);
  out += " [";
  out += finding.code;
  out += "]\n";
}

}  // namespace nodepart::checks
