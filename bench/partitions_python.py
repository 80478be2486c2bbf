#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A plain Python reading of a generated slurm.conf, the peer of nodepart-partitions in
bench/partitions_report.sh: the NodeName and PartitionName lines split into words, each
hostlist expanded in written order, the partitions placed under the manager's rules with a dict
from node to partition and a set of IDs; `check` prints nothing and exits 1 when something was
refused, `export` writes the partitions as JSON. It reads only what the generated file holds
(no Include, continuation, quote or NodeSet), so it does less than the command, never more.

usage: partitions_python.py check|export FILE
"""
import json
import re
import sys

BRACKET = re.compile(r"^([^\[]*)\[([^\]]*)\](.*)$")


def expand(hostlist):
    names = []
    for item in re.split(r",(?![^\[]*\])", hostlist):
        m = BRACKET.match(item)
        if not m:
            names.append(item)
            continue
        prefix, ranges, suffix = m.groups()
        for part in ranges.split(","):
            lo, _, hi = part.partition("-")
            hi = hi or lo
            width = len(lo) if lo.startswith("0") else 0
            names.extend("%s%0*d%s" % (prefix, width, n, suffix)
                         for n in range(int(lo), int(hi) + 1))
    return names


def main():
    command, path = sys.argv[1], sys.argv[2]
    defined = set()
    ids = set()
    holder = {}
    partitions = []
    refused = 0
    with open(path) as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            pairs = dict(w.split("=", 1) for w in words)
            lower = {k.lower(): v for k, v in pairs.items()}
            if "nodename" in lower:
                defined.update(expand(lower["nodename"]))
            elif "partitionname" in lower:
                pid = lower["partitionname"]
                if pid in ids:
                    refused += 1
                    continue
                ids.add(pid)
                members = None
                for name in expand(lower.get("nodes", "")) if "nodes" in lower else []:
                    if name not in defined:
                        sys.exit("undefined node: " + name)
                    if name in holder:
                        refused += 1
                        continue
                    holder[name] = pid
                    if members is None:
                        members = []
                    members.append(name)
                partitions.append({"ID": pid, "Members": members})
    if command == "export":
        sys.stdout.write(json.dumps(partitions or None, separators=(",", ":"),
                                    ensure_ascii=False) + "\n")
    return 1 if command == "check" and refused else 0


if __name__ == "__main__":
    sys.exit(main())
