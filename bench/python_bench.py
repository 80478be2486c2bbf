#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The nodepart module against ClusterShell's NodeSet, in one run, each result checked the same
first: building and folding 10^6 names from a list, len() of n[1-5000000], and 100 parses of
nid[0001-1000].

usage: PYTHONPATH=build/release/python python3 bench/python_bench.py [--names N] [--seed S]
"""
import argparse
import random
import time

from ClusterShell.NodeSet import NodeSet as TheirNodeSet

import nodepart


def timed(call, repeat=1):
    """The best wall time of `repeat` runs of `call`, and its last result."""
    best, result = None, None
    for _ in range(repeat):
        start = time.perf_counter()
        result = call()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def row(what, ours, theirs):
    print(f"| {what} | {ours * 1e3:.4g} ms | {theirs * 1e3:.4g} ms | {theirs / ours:.0f}x |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--names", type=int, default=10**6)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    r = random.Random(args.seed)
    # Names of a few patterns, with gaps, shuffled: what a list gathered from a scheduler holds.
    names = [f"{prefix}{i}" for prefix in ("n", "gpu", "login") for i in range(args.names // 3)
             if r.random() < 0.95]
    names += [f"c{i:05d}" for i in range(args.names - len(names))]
    r.shuffle(names)

    print(f"| case | nodepart | ClusterShell | ratio |\n|---|---|---|---|")
    ours_time, ours = timed(lambda: str(nodepart.NodeSet.fromlist(names)), 3)
    theirs_time, theirs = timed(lambda: str(TheirNodeSet.fromlist(names)))
    assert ours == theirs, (ours[:200], theirs[:200])
    row(f"fromlist and str of {len(names)} names", ours_time, theirs_time)

    big, their_big = nodepart.NodeSet("n[1-5000000]"), TheirNodeSet("n[1-5000000]")
    assert len(big) == len(their_big) == 5000000
    ours_time, _ = timed(lambda: len(big), 1000)
    theirs_time, _ = timed(lambda: len(their_big), 10)
    row("len() of n[1-5000000]", ours_time, theirs_time)

    text = "nid[0001-1000]"
    assert str(nodepart.NodeSet(text)) == str(TheirNodeSet(text))
    ours_time, _ = timed(lambda: [nodepart.NodeSet(text) for _ in range(100)], 20)
    theirs_time, _ = timed(lambda: [TheirNodeSet(text) for _ in range(100)], 3)
    row(f"100 parses of {text}", ours_time, theirs_time)


if __name__ == "__main__":
    main()
