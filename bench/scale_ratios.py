#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the figures of a scale benchmark run (Google Benchmark JSON from nodepart_scale_bench)
as ratios against their targets, and writes the data for the scale plot.

usage: scale_ratios.py RESULTS.json [LOOKUPS.dat GROWTH.dat]
"""
import sys

from target_table import TargetTable, medians, seconds

SIZES = (1000, 10000, 100000, 1000000)
PARTITIONS = (1, 100, 10000)
LABELS = (10, 1000, 10000, 100000)
LOOKUPS = ("LookupFound", "LookupAbsent", "ContainsMember", "LookupPartitionByMemberID")


def figure(runs, op, impl, a, b, kind="members", second="partitions", field=None):
    """The median time in ns (or the counter `field`) of BM_{op} of `impl` at a `kind` and b
    `second`, or None when the run did not run."""
    suffix = "/manual_time" if op == "Build" else "/iterations:100" if op == "CreatePartition" else ""
    name = f"BM_{op}/{impl}/{['plain', 'indexed', 'floor'].index(impl)}/{kind}:{a}/{second}:{b}{suffix}"
    run = runs.get(name)
    if run is None:
        return None
    if field:
        return run[field]
    return seconds(run) * 1e9


def main():
    context, runs = medians(sys.argv[1])

    def get(*args, **kwargs):
        return figure(runs, *args, **kwargs)

    table = TargetTable()
    row = table.row

    for op in LOOKUPS + ("CreatePartition",):
        ratios = [(get(op, "indexed", n, p) / get(op, "floor", n, p), n, p)
                  for n in SIZES for p in PARTITIONS
                  if get(op, "indexed", n, p) and get(op, "floor", n, p)]
        worst, n, p = max(ratios)
        target = "<= 1.5x" if op in LOOKUPS else "(for scale)"
        row(f"{op}: IndexedManager / floor, worst of 10^3-10^6 members x 1-10^4 partitions "
            f"(at {n:,} members, {p:,} partitions; {get(op, 'indexed', n, p):.0f} ns against "
            f"{get(op, 'floor', n, p):.0f} ns)", f"{worst:.2f}x", target,
            worst <= 1.5 if op in LOOKUPS else None)
    for op in LOOKUPS[:2]:
        for p in (100,):
            cells = ", ".join(f"{n:,}: {get(op, 'indexed', n, p):.0f}" for n in SIZES)
            plain = ", ".join(f"{n:,}: {get(op, 'plain', n, p):.0f}" for n in SIZES)
            row(f"{op} at {p} partitions, ns by members: IndexedManager", cells, "flat")
            row(f"{op} at {p} partitions, ns by members: Manager", plain, "(for scale)")

    worst = max((get("Build", "indexed", 1000000, p) / get("Build", "floor", 1000000, p), p)
                for p in PARTITIONS)
    row(f"building 10^6 members: IndexedManager / floor, worst of 1-10^4 partitions "
        f"(at {worst[1]:,}; {get('Build', 'indexed', 1000000, worst[1]) / 1e6:.0f} ms against "
        f"{get('Build', 'floor', 1000000, worst[1]) / 1e6:.0f} ms)", f"{worst[0]:.2f}x", "<= 1.2x",
        worst[0] <= 1.2)
    per = ", ".join(f"{n:,}: {get('Build', 'indexed', n, 100) / n:.0f}" for n in SIZES)
    row("building, ns per member at 100 partitions by members: IndexedManager", per,
        "flat (linear build)")
    per = ", ".join(f"{n:,}: {get('Build', 'plain', n, 100) / n:.0f}" for n in SIZES[:2])
    row("building, ns per member at 100 partitions by members: Manager (10^3, 10^4 only)", per,
        "(for scale)")

    worst = max((get("Build", "indexed", 1000000, p, field="bytes_per_member") /
                 get("Build", "floor", 1000000, p, field="bytes_per_member"), p) for p in PARTITIONS)
    row(f"heap bytes per member at 10^6 members: IndexedManager "
        f"{get('Build', 'indexed', 1000000, worst[1], field='bytes_per_member'):.1f} / floor "
        f"{get('Build', 'floor', 1000000, worst[1], field='bytes_per_member'):.1f}, worst of "
        f"1-10^4 partitions (at {worst[1]:,})", f"{worst[0]:.2f}x", "<= 1.5x", worst[0] <= 1.5)
    row("heap bytes per member at 10^4 members, 100 partitions: Manager",
        f"{get('Build', 'plain', 10000, 100, field='bytes_per_member'):.1f}", "(for scale)")

    for op in ("GetNodeIDs", "GetPartitions"):
        ours = get(op, "indexed", 1000000, 100000, second="labels")
        floor = get(op, "floor", 1000000, 100000, second="labels")
        row(f"{op}, 10^5 labels against 10^6 members: IndexedManager {ours / 1e6:.1f} ms / 10^5 "
            f"floor lookups {floor / 1e6:.1f} ms", f"{ours / floor:.2f}x", "<= 2x", ours / floor <= 2)
        per = ", ".join(f"{n:,}: {get(op, 'indexed', 1000000, n, second='labels') / n:.0f}"
                        for n in LABELS)
        row(f"{op} against 10^6 members, ns per label by labels: IndexedManager", per,
            "flat (linear)")
        per = ", ".join(f"{n:,}: {get(op, 'plain', 10000, n, second='labels') / n:.0f}"
                        for n in LABELS[:3])
        row(f"{op} against 10^4 members, ns per label by labels: Manager", per, "(for scale)")

    table.print(context)

    if len(sys.argv) > 3:
        nan = lambda v: "NaN" if v is None else f"{v:.6g}"
        with open(sys.argv[2], "w") as f:
            f.write("# members, ns per LookupMember at 100 partitions: indexed found, floor found, "
                    "indexed absent, plain found, plain absent\n")
            for n in SIZES:
                f.write(f"{n} " + " ".join(nan(get(op, impl, n, 100)) for op, impl in (
                    ("LookupFound", "indexed"), ("LookupFound", "floor"),
                    ("LookupAbsent", "indexed"), ("LookupFound", "plain"),
                    ("LookupAbsent", "plain"))) + "\n")
        with open(sys.argv[3], "w") as f:
            f.write("# size, ms in all at 100 partitions: build indexed, build floor, build plain "
                    "(by members); GetNodeIDs indexed, floor lookups (labels, 10^6 members), "
                    "plain (labels, 10^4 members)\n")
            for n in (10, 1000, 10000, 100000, 1000000):
                cells = [get("Build", impl, n, 100) for impl in ("indexed", "floor", "plain")]
                cells += [get("GetNodeIDs", impl, 1000000, n, second="labels")
                          for impl in ("indexed", "floor")]
                cells += [get("GetNodeIDs", "plain", 10000, n, second="labels")]
                f.write(f"{n} " + " ".join(nan(None if c is None else c / 1e6) for c in cells) + "\n")


if __name__ == "__main__":
    main()
