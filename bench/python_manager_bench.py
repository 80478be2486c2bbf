#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""nodepart.Manager at cluster scale from Python: one create_partition of N names, to_json() of
it, N/5 add_node_to_partition calls, and a Group of N/10 labels resolved against it; each result
checked first, best of 3.

usage: PYTHONPATH=build/release/python python3 bench/python_manager_bench.py [--names N]
"""
import argparse
import time

import nodepart


def timed(call, repeat=3):
    """The best wall time of `repeat` runs of `call`, and its last result."""
    best, result = None, None
    for _ in range(repeat):
        start = time.perf_counter()
        result = call()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--names", type=int, default=10**6)
    names = [f"nid{i:07d}" for i in range(parser.parse_args().names)]

    def create():
        m = nodepart.Manager()
        m.create_partition("all", names)
        return m

    def adds():
        m = nodepart.Manager()
        m.create_partition("p")
        for name in names[:len(names) // 5]:
            m.add_node_to_partition("p", name)
        return m

    created, m = timed(create)
    assert m.lookup_partition_by_member_id(names[-1]).id == "all"
    assert len(m.get_partitions()[0]) == len(names)
    encoded, text = timed(m.to_json)
    assert text == '[{"ID":"all","Members":[' + ",".join(f'"{n}"' for n in names) + "]}]"
    added, one = timed(adds)
    assert one.lookup_partition_by_id("p").members == names[:len(names) // 5]
    labels = names[::10]
    group = nodepart.Group("g", labels)
    resolved, found = timed(lambda: group.get_node_ids(m))
    assert found == labels
    print(f"| create_partition of {len(names):,} names | {created * 1e3:.1f} ms |")
    print(f"| to_json() of them ({len(text):,} bytes) | {encoded * 1e3:.1f} ms |")
    print(f"| {len(names) // 5:,} add_node_to_partition calls | {added * 1e3:.1f} ms |")
    print(f"| Group of {len(labels):,} labels, get_node_ids | {resolved * 1e3:.1f} ms |")


if __name__ == "__main__":
    main()
