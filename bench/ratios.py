#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the figures of a benchmark run (Google Benchmark JSON) and of the instruction counts of
the same cases (instructions.sh) as ratios against their targets, and writes the lookup data for
the plot. Record targets are judged on instructions, the steady figure on a noisy machine; the
times of the same run stand beside them.

usage: ratios.py RESULTS.json INSTRUCTIONS.json [LOOKUP.dat]
"""
import json
import sys

from target_table import TargetTable, medians, seconds


def main():
    context, runs = medians(sys.argv[1])
    ns = lambda name: seconds(runs[name]) * 1e9
    table = TargetTable()
    row = table.row

    with open(sys.argv[2]) as f:
        instructions = json.load(f)
    peers = {
        "careful_appender": ("careful std::string appender", "<= 0.7x", lambda r: r <= 0.7),
        "pointer_bump": ("pointer-bump writer", "<= 0.9x", lambda r: r <= 0.9),
        "fmt_compile": ("{fmt} FMT_COMPILE", None, None),
        "rapidjson": ("RapidJSON Writer", None, None),
    }
    for record in ("partition", "group"):
        case = lambda peer: f"BM_Assemble/{record}/{peer}"
        ours_ir, ours_ns = instructions[case("nodepart")], ns(case("nodepart"))
        row(f"{record} record: nodepart", f"{ours_ir:,.0f} instructions, {ours_ns:.0f} ns",
            "(for scale)")
        for peer, (what, target, met) in peers.items():
            ir, t = instructions[case(peer)], ns(case(peer))
            ratio = ours_ir / ir
            row(f"{record} record: nodepart / {what} ({ir:,.0f} instructions, {t:.0f} ns)",
                f"{ratio:.2f}x ({ours_ns / t:.2f}x in ns)", target or "(for scale)",
                met(ratio) if met else None)
        ir, t = instructions[case("nlohmann")], ns(case("nlohmann"))
        row(f"{record} record: nlohmann::ordered_json ({ir:,.0f} instructions, {t:.0f} ns) / "
            "nodepart", f"{ir / ours_ir:.1f}x ({t / ours_ns:.1f}x in ns)", ">= 30x",
            ir / ours_ir >= 30)
        for peer in ("nodepart", *peers, "nlohmann"):
            allocs = runs[case(peer)]["allocs_per_record"]
            if peer == "nodepart":
                row(f"{record} record: heap allocations, nodepart", f"{allocs:g}", "0", allocs == 0)
            else:
                row(f"{record} record: heap allocations, {peer}", f"{allocs:g}", "(for scale)")
    allocs = runs["BM_Assemble/4KiB/nodepart"]["allocs_per_record"]
    row("4 KiB record: heap allocations, nodepart", f"{allocs:g}", "0", allocs == 0)

    ours = ns("BM_Write/partition/nodepart")
    bare = ns("BM_Write/partition/bare_write")
    row(f"record with its write to /dev/null: nodepart {ours:.0f} ns / bare write(2) {bare:.0f} ns",
        f"{ours / bare:.2f}x", "<= 1.2x", ours / bare <= 1.2)

    lookups = {}
    for name in runs:
        parts = name.split("/")
        if parts[0] in ("BM_ContainsMember", "BM_LookupMember", "BM_LookupPartitionByMemberID",
                        "BM_StdFind"):
            args = tuple(int(p.split(":")[1]) for p in parts[1:4])
            lookups[(parts[0], args)] = ns(name)
    for op in ("BM_ContainsMember", "BM_LookupMember", "BM_LookupPartitionByMemberID"):
        worst = max(
            (lookups[(op, a)] / lookups[("BM_StdFind", a)], a)
            for (o, a) in lookups if o == op and a[0] == 100000 and a[2] != 0)
        row(f"{op[3:]} at 100,000 members / std::find, worst of 1-100 partitions, "
            f"found last or not at all (at {worst[1][1]} partitions)",
            f"{worst[0]:.2f}x", "<= 1.2x", worst[0] <= 1.2)

    for op in ("BM_GetNodeIDs", "BM_GetPartitions"):
        times = ", ".join(f"{n}: {ns(f'{op}/labels:{n}'):.0f} ns" for n in (10, 100, 1000))
        row(f"{op[3:]} for 10, 100, 1000 labels", times, "(for scale)")

    table.print(context)

    if len(sys.argv) > 3:
        with open(sys.argv[3], "w") as f:
            f.write("# members std_find contains_p1 contains_p10 contains_p100 (ns, member absent)\n")
            for members in (10, 1000, 100000):
                cells = [lookups.get(("BM_StdFind", (members, 1, 2)))]
                cells += [lookups.get(("BM_ContainsMember", (members, p, 2))) for p in (1, 10, 100)]
                f.write(f"{members} " + " ".join("NaN" if c is None else f"{c:.1f}" for c in cells) + "\n")


if __name__ == "__main__":
    main()
