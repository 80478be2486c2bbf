#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the node-set benchmarks (Google Benchmark JSON from nodeset_bench) as a table of times
per operation, with nodepart's ratio to Slurm's hostlist functions and the memory of a set.

usage: nodeset_ratios.py RESULTS.json
"""
import sys

from target_table import medians, seconds


def main():
    _, runs = medians(sys.argv[1])
    ms = lambda name: seconds(runs[name]) * 1e3

    print("| operation | names | nodepart | Slurm hostlist | Slurm / nodepart | target at 10^6 |")
    print("|---|---|---|---|---|---|")
    for op, ours in (("Expand", "nodepart"), ("Fold", "nodepart_names"), ("Fold", "nodepart_text")):
        for shape in ("contiguous", "gaps", "2d"):
            for count in (1000, 100000, 1000000):
                base = f"BM_{op}/{shape}/{count}"
                if f"{base}/{ours}" not in runs:
                    continue
                a, b = ms(f"{base}/{ours}"), ms(f"{base}/slurm")
                target = ""
                if count == 1000000:
                    target = ">= 3x " + ("met" if b / a >= 3 else "NOT met")
                label = f"{op.lower()} {shape}" + (" (from the text)" if ours == "nodepart_text"
                                                    else " (from the names)" if op == "Fold" else "")
                print(f"| {label} | {count:,} | {a:.3f} ms | {b:.3f} ms | {b / a:.1f}x | {target} |")
    print()
    print("| set of contiguous names | names | bytes held by the set | peak bytes while built |")
    print("|---|---|---|---|")
    for source in ("from_folded", "from_names"):
        for count in (1000, 100000, 1000000):
            name = f"BM_SetMemory/contiguous/{count}/{source}"
            r = next((v for k, v in runs.items() if k == name or k.startswith(name + "/")), None)
            if r:
                what = "from nid[...]" if source == "from_folded" else "from the names, one by one"
                print(f"| {what} | {count:,} | {r['set_bytes']:,.0f} | {r['peak_bytes']:,.0f} |")


if __name__ == "__main__":
    main()
