#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the node-group benchmarks of the library (Google Benchmark JSON from groups_bench) as a
table of medians, with the instructions of the same operations beside them (groups_bench
--instructions under callgrind: the 4,096 questions of a NodeGroups case, the first question
that builds the index, or one Regroup or GroupsOf).

usage: groups_ratios.py RESULTS.json GROUPS_BENCH
"""
import json
import re
import subprocess
import sys

QUESTIONS = 4096


def instructions(binary, name):
    p = subprocess.run(["valgrind", "--tool=callgrind", "--instr-atstart=no",
                        "--callgrind-out-file=/dev/null", binary, "--instructions=" + name],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(re.search(rb"Collected : (\d+)", p.stderr).group(1))


def main():
    with open(sys.argv[1]) as f:
        data = json.load(f)
    binary = sys.argv[2]
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        runs[b.get("run_name", b["name"])] = b  # a median overrides the single run
    ns = lambda name: runs[name]["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[
        runs[name]["time_unit"]]

    print("| NodeGroups, one node | groups | index (resolver) | scan (each group's Contains) "
          "| scan / index | index, instructions per question |")
    print("|---|---|---|---|---|---|")
    for groups in (1000, 10000):
        index, scan = f"BM_NodeGroups/{groups}/index", f"BM_NodeGroups/{groups}/scan"
        if index not in runs:
            continue
        ir = instructions(binary, index) / QUESTIONS
        print(f"| one node | {groups:,} | {ns(index):,.0f} ns | {ns(scan):,.0f} ns "
              f"| {ns(scan) / ns(index):,.0f}x | {ir:,.0f} |")
    print()
    print("| first NodeGroups (builds the index) | groups | time | instructions |")
    print("|---|---|---|---|")
    for groups in (1000, 10000):
        first = f"BM_NodeGroupsFirst/{groups}"
        if first in runs:
            print(f"| 100 names a group, two groups a node | {groups:,} "
                  f"| {ns(first) / 1e6:,.1f} ms | {instructions(binary, first):,} |")
    print()
    print("| set operation, a new resolver each time | time | instructions |")
    print("|---|---|---|")
    for name, what in (("BM_Regroup/100000", "Regroup of 10^5 names, 10^3 groups of 100"),
                       ("BM_GroupsOf/10000", "GroupsOf 1,002 names, 10^4 groups of 100")):
        if name in runs:
            print(f"| {what} | {ns(name) / 1e6:,.1f} ms | {instructions(binary, name):,} |")


if __name__ == "__main__":
    main()
