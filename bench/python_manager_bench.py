#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""nodepart.Manager at cluster scale from Python against the manager a careful script writes
itself (dicts: partitions by ID, the holder of each member), in one run, each result checked to
be the same first, best of 3: one create_partition of N names, the JSON of it, N/5
add_node_to_partition calls, and a group of N/10 labels resolved against it.

usage: PYTHONPATH=build/release/python python3 bench/python_manager_bench.py [--names N]
"""
import argparse
import json

import nodepart
from timing import timed


class DictManager:
    """The manager's rules over two dicts: what a script without nodepart would write."""

    def __init__(self):
        self.partitions = {}  # ID -> members (None while absent), in creation order
        self.holder = {}  # member -> the ID of the first partition holding it

    def create_partition(self, id_, members=None):
        if id_ in self.partitions:
            raise ValueError("partition exists")
        for member in members or ():
            if member in self.holder:
                raise ValueError(f"node exists: {member}")
        self.partitions[id_] = members
        for member in members or ():
            self.holder.setdefault(member, id_)

    def add_node_to_partition(self, id_, member):
        if id_ not in self.partitions:
            raise LookupError("partition not found")
        if member in self.holder:
            raise ValueError(f"node exists: {member}")
        if self.partitions[id_] is None:
            self.partitions[id_] = []
        self.partitions[id_].append(member)
        self.holder[member] = id_

    def to_json(self):
        listed = [{"ID": i, "Members": m} for i, m in self.partitions.items()] or None
        return json.dumps(listed, separators=(",", ":"), ensure_ascii=False)

    def node_ids(self, labels):
        found = {}
        for label in labels:
            if label in self.holder:
                found.setdefault(label)
        return list(found)


def row(what, ours, theirs):
    print(f"| {what} | {ours * 1e3:.1f} ms | {theirs * 1e3:.1f} ms | {theirs / ours:.1f}x |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--names", type=int, default=10**6)
    names = [f"nid{i:07d}" for i in range(parser.parse_args().names)]

    def create(kind):
        m = kind()
        m.create_partition("all", names)
        return m

    def adds(kind):
        m = kind()
        m.create_partition("p")
        for name in names[:len(names) // 5]:
            m.add_node_to_partition("p", name)
        return m

    print("| case | nodepart.Manager | dicts | ratio |\n|---|---|---|---|")
    created, m = timed(lambda: create(nodepart.Manager), 3)
    their_created, theirs = timed(lambda: create(DictManager), 3)
    assert m.lookup_partition_by_member_id(names[-1]).id == "all"
    assert len(m.get_partitions()[0]) == len(names)
    row(f"create_partition of {len(names):,} names", created, their_created)

    encoded, text = timed(m.to_json, 3)
    their_encoded, their_text = timed(theirs.to_json, 3)
    assert text == their_text
    row(f"to_json() of them ({len(text):,} bytes)", encoded, their_encoded)

    added, one = timed(lambda: adds(nodepart.Manager), 3)
    their_added, their_one = timed(lambda: adds(DictManager), 3)
    assert one.to_json() == their_one.to_json()
    row(f"{len(names) // 5:,} add_node_to_partition calls", added, their_added)

    labels = names[::10] + ["spare"]
    group = nodepart.Group("g", labels)
    resolved, found = timed(lambda: group.get_node_ids(m), 3)
    their_resolved, their_found = timed(lambda: theirs.node_ids(labels), 3)
    assert found == their_found == labels[:-1]
    row(f"Group of {len(labels):,} labels, get_node_ids", resolved, their_resolved)


if __name__ == "__main__":
    main()
