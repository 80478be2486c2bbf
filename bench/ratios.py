#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the figures of a benchmark run (Google Benchmark JSON) as ratios against their targets,
and writes the lookup data for the plot.

usage: ratios.py RESULTS.json [LOOKUP.dat]
"""
import json
import sys


def medians(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        runs[name] = b  # a median overrides the single run of the same name
    return data["context"], runs


def main():
    context, runs = medians(sys.argv[1])
    ns = lambda name: runs[name]["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[runs[name]["time_unit"]]
    rows = []

    def row(what, value, target, met=None):
        rows.append((what, value, target, "" if met is None else "met" if met else "NOT met"))

    for record in ("partition", "group"):
        ours = ns(f"BM_Assemble/{record}/nodepart")
        plain = ns(f"BM_Assemble/{record}/plain_string")
        rapid = ns(f"BM_Assemble/{record}/rapidjson")
        nlohmann = ns(f"BM_Assemble/{record}/nlohmann")
        row(f"{record} record: nodepart {ours:.0f} ns / plain std::string {plain:.0f} ns",
            f"{ours / plain:.2f}x", "<= 0.7x", ours / plain <= 0.7)
        row(f"{record} record: nlohmann::ordered_json {nlohmann:.0f} ns / nodepart",
            f"{nlohmann / ours:.1f}x", ">= 30x", nlohmann / ours >= 30)
        row(f"{record} record: RapidJSON Writer {rapid:.0f} ns / nodepart", f"{rapid / ours:.1f}x",
            "(for scale)")
        for peer in ("nodepart", "plain_string", "rapidjson", "nlohmann"):
            allocs = runs[f"BM_Assemble/{record}/{peer}"]["allocs_per_record"]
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

    print(f"machine: {context.get('num_cpus')} CPUs at {context.get('mhz_per_cpu')} MHz, "
          f"{context.get('host_name')}, {context.get('date')}")
    print("| figure | measured | target | result |")
    print("|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")

    if len(sys.argv) > 2:
        with open(sys.argv[2], "w") as f:
            f.write("# members std_find contains_p1 contains_p10 contains_p100 (ns, member absent)\n")
            for members in (10, 1000, 100000):
                cells = [lookups.get(("BM_StdFind", (members, 1, 2)))]
                cells += [lookups.get(("BM_ContainsMember", (members, p, 2))) for p in (1, 10, 100)]
                f.write(f"{members} " + " ".join("NaN" if c is None else f"{c:.1f}" for c in cells) + "\n")


if __name__ == "__main__":
    main()
