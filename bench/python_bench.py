#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The nodepart module against ClusterShell's NodeSet, in one run, each result checked the same
first: building and folding 10^6 names from a list, len() of n[1-5000000], 100 parses of
nid[0001-1000], and the partitions of a slurm.conf of 10^5 nodes read by read_partitions against
a reading in Python that expands each Nodes= with ClusterShell.

usage: PYTHONPATH=build/release/python python3 bench/python_bench.py [--names N] [--seed S]
           [--nodes N]
"""
import argparse
import os
import random
import re
import tempfile

from ClusterShell.NodeSet import NodeSet as TheirNodeSet

import nodepart
from timing import timed


def row(what, ours, theirs):
    print(f"| {what} | {ours * 1e3:.4g} ms | {theirs * 1e3:.4g} ms | {theirs / ours:.0f}x |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--names", type=int, default=10**6)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--nodes", type=int, default=10**5)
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

    with tempfile.TemporaryDirectory() as tmp:
        conf = os.path.join(tmp, "slurm.conf")
        partitions = write_slurm_conf(conf, args.nodes, r)
        ours_time, ours = timed(lambda: partitions_of(nodepart.read_partitions(slurm=conf)), 3)
        theirs_time, theirs = timed(lambda: read_with_clustershell(conf))
        assert ours == theirs
        row(f"read_partitions of a slurm.conf of {args.nodes} nodes in {partitions} partitions",
            ours_time, theirs_time)


def write_slurm_conf(path, nodes, r):
    """A slurm.conf of `nodes` nodes in partitions of 1 to 200, each a range or a list of ranges."""
    lines = [f"NodeName=n[1-{nodes}] CPUs=64", "PartitionName=DEFAULT State=UP"]
    first, count = 1, 0
    while first <= nodes:
        size = min(r.randint(1, 200), nodes - first + 1)
        last = first + size - 1
        if size > 3 and r.random() < 0.5:
            cut = r.randint(first + 1, last - 1)
            hosts = f"n[{first}-{cut - 1},{cut + 1}-{last}],n{cut}"
        else:
            hosts = f"n[{first}-{last}]"
        lines.append(f"PartitionName=p{count} Nodes={hosts} MaxTime=INFINITE")
        first, count = last + 1, count + 1
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    return count


def partitions_of(configuration):
    """Each partition's members, as read_partitions read them."""
    return {p.id: p.members for p in configuration.manager.get_partitions() or []}


def read_with_clustershell(path):
    """The careful script's reading: each PartitionName= line's Nodes= expanded by ClusterShell,
    in the order written."""
    partitions = {}
    with open(path, encoding="utf-8") as conf:
        for line in conf:
            words = dict(re.findall(r"(\w+)=(\S+)", line.split("#", 1)[0]))
            keys = {key.lower(): value for key, value in words.items()}
            if "partitionname" not in keys or keys["partitionname"] == "DEFAULT":
                continue
            members = []
            for item in re.split(r",(?![^\[]*\])", keys.get("nodes", "")):
                members.extend(TheirNodeSet(item))
            partitions[keys["partitionname"]] = members
    return partitions


if __name__ == "__main__":
    main()
