#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Differential test of nodepart-partitions' reading of slurm.conf.

Generates seeded random configurations (NodeName lines with DEFAULT lines among them,
PartitionName lines with a DEFAULT line, NodeSet lines by Nodes= and by Feature=, Nodes= values
that mix hostlists, NodeSet names and ALL, overlapping partitions, partitions declared twice or
with no Nodes=, keywords in any letter case, quoted values, comments, lines continued with a
backslash, Include files), and reads each twice:

  - here, independently, in a few lines of Python: the lines as Slurm splits them, each hostlist
    item expanded by ClusterShell's NodeSet (the generator writes every bracket's ranges in
    ascending order, so NodeSet's sorted order is the written order), the partitions placed
    under the manager's rules (an ID seen again adds nothing, a node already held is refused);
  - by `nodepart-partitions --slurm FILE export`, `which` (every defined node and a few
    undefined names) and `check` (status 1 exactly when something was refused, one record per
    refused line and holder, or per partition declared again; the unplaced-node records name
    exactly the defined nodes no partition holds, each once).

A configuration passes when the export is byte for byte the JSON of the Python reading, every
`which` line agrees, and `check` refuses what the Python reading refuses. Exits 1 when any
configuration fails.

usage: partitions_differential.py PROGRAM [--cases N] [--seed S] [--jobs J]
"""
import argparse
import json
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from ClusterShell.NodeSet import NodeSet

PREFIXES = ["n", "nid", "gpu", "cn-", "r1n"]
KEYWORDS = {
    "nodename": ["NodeName", "nodename", "NODENAME", "Nodename"],
    "partitionname": ["PartitionName", "partitionname", "PARTITIONNAME"],
    "nodeset": ["NodeSet", "nodeset", "NODESET"],
    "nodes": ["Nodes", "nodes", "NODES"],
    "include": ["Include", "include", "INCLUDE"],
}
FEATURES = ["gpu", "big", "ssd"]


def keyword(rng, name):
    return rng.choice(KEYWORDS[name])


class Generator:
    """One random configuration: its files (name -> text) and the main file's name."""

    def __init__(self, rng):
        self.rng = rng
        self.blocks = []  # (prefix, width, lo, hi): contiguous defined ranges
        self.next_free = {}  # prefix -> first number not yet defined
        self.width = {p: rng.choice([0, 0, 2, 3, 4]) for p in PREFIXES}
        self.nodesets = []

    def name(self, prefix, number):
        width = self.width[prefix]
        return prefix + (str(number).zfill(width) if width else str(number))

    def number(self, prefix, number):
        width = self.width[prefix]
        return str(number).zfill(width) if width else str(number)

    def new_block(self):
        prefix = self.rng.choice(PREFIXES)
        limit = 10 ** self.width[prefix] - 1 if self.width[prefix] else 100000
        lo = self.next_free.get(prefix, self.rng.randint(0, 5)) + self.rng.randint(0, 3)
        hi = lo + self.rng.randint(0, 12)
        if hi > limit:
            return None
        self.next_free[prefix] = hi + 1
        self.blocks.append((prefix, lo, hi))
        return prefix, lo, hi

    def hostlist(self, prefix, ranges):
        """A hostlist of ascending, disjoint ranges of one prefix."""
        if len(ranges) == 1 and ranges[0][0] == ranges[0][1] and self.rng.random() < 0.5:
            return self.name(prefix, ranges[0][0])
        parts = []
        for lo, hi in ranges:
            parts.append(self.number(prefix, lo) if lo == hi else
                         self.number(prefix, lo) + "-" + self.number(prefix, hi))
        return prefix + "[" + ",".join(parts) + "]"

    def sub_hostlist(self):
        """A hostlist of defined nodes: a piece of one block, or of two pieces of it."""
        prefix, lo, hi = self.rng.choice(self.blocks)
        a = self.rng.randint(lo, hi)
        b = self.rng.randint(a, hi)
        ranges = [(a, b)]
        if b + 2 <= hi and self.rng.random() < 0.3:
            c = self.rng.randint(b + 2, hi)
            ranges.append((c, self.rng.randint(c, hi)))
        return self.hostlist(prefix, ranges)

    def nodes_value(self):
        items = []
        for _ in range(self.rng.randint(1, 4)):
            roll = self.rng.random()
            if roll < 0.08:
                items.append("ALL")
            elif roll < 0.25 and self.nodesets:
                items.append(self.rng.choice(self.nodesets))
            else:
                items.append(self.sub_hostlist())
        return ",".join(items)

    def pair(self, key, value):
        if self.rng.random() < 0.15:
            return key + '="' + value + '"'
        return key + "=" + value

    def line(self, words):
        """A line from its words, maybe continued over several lines, maybe with a comment."""
        text = words[0]
        for word in words[1:]:
            if self.rng.random() < 0.15:
                text += " \\\n" + word
            else:
                text += self.rng.choice([" ", "  ", "\t"]) + word
        if self.rng.random() < 0.1:
            text += "  # a comment"
        return text + "\n"

    def configuration(self):
        rng = self.rng
        lines = []
        for _ in range(rng.randint(1, 6)):
            if rng.random() < 0.2:
                words = [self.pair(keyword(rng, "nodename"), "DEFAULT"), "CPUs=2"]
                if rng.random() < 0.5:
                    words.append("Feature=" + rng.choice(FEATURES))
                lines.append(("nodes", self.line(words)))
            block = self.new_block()
            if block is None:
                continue
            prefix, lo, hi = block
            words = [self.pair(keyword(rng, "nodename"), self.hostlist(prefix, [(lo, hi)])),
                     "CPUs=4", "RealMemory=1000"]
            if rng.random() < 0.4:
                words.append("Feature=" + ",".join(rng.sample(FEATURES, rng.randint(1, 2))))
            lines.append(("nodes", self.line(words)))
        if not self.blocks:
            block = self.new_block()
            while block is None:
                block = self.new_block()
            prefix, lo, hi = block
            lines.append(("nodes", self.line([keyword(rng, "nodename") + "=" +
                                              self.hostlist(prefix, [(lo, hi)])])))
        for k in range(rng.randint(0, 2)):
            name = "ns%d" % k
            words = [keyword(rng, "nodeset") + "=" + name]
            if rng.random() < 0.7:
                words.append(self.pair(keyword(rng, "nodes"), self.sub_hostlist()))
            else:
                words.append("Feature=" + rng.choice(FEATURES))
            self.nodesets.append(name)
            lines.append(("sets", self.line(words)))
        count = rng.randint(1, 8)
        ids = ["p%d" % k for k in range(count)]
        for k in range(count):
            if rng.random() < 0.1:
                words = [keyword(rng, "partitionname") + "=DEFAULT", "MaxTime=60"]
                if rng.random() < 0.7:
                    words.append(self.pair(keyword(rng, "nodes"), self.nodes_value()))
                lines.append(("parts", self.line(words)))
            pid = ids[k] if rng.random() > 0.1 or k == 0 else rng.choice(ids[:k])
            words = [self.pair(keyword(rng, "partitionname"), pid)]
            if rng.random() < 0.9:
                words.append(self.pair(keyword(rng, "nodes"), self.nodes_value()))
            words.append("State=UP")
            if rng.random() < 0.2:
                words.insert(1, "Default=YES")
            lines.append(("parts", self.line(words)))
        files = {}
        main = []
        included = []
        # Some lines go to included files, NodeName lines and partition lines alike, each file
        # included where its lines would have stood.
        k = 0
        chunk = []
        for kind, text in lines:
            if rng.random() < 0.15:
                if not chunk:
                    name = "inc%d.conf" % k
                    k += 1
                    if rng.random() < 0.3:
                        name = "sub/" + name
                    main.append(self.line([keyword(rng, "include"), name]))
                    included.append((name, chunk))
                chunk.append(text)
            else:
                chunk = []
                main.append(text)
        if rng.random() < 0.3:
            main.insert(0, "# generated\n\n")
        files["slurm.conf"] = "".join(main)
        for name, chunk_lines in included:
            files[name] = "".join(chunk_lines)
        undefined = ["zz1", "n999999", self.name(rng.choice(PREFIXES), 99999)]
        return files, undefined


# ---- the independent reading --------------------------------------------------------------------

def logical_lines(text):
    pending = ""
    for line in text.split("\n"):
        stripped = line.rstrip("\r")
        backslashes = len(stripped) - len(stripped.rstrip("\\"))
        if backslashes % 2 == 1:
            pending += stripped[:-1]
            continue
        yield pending + stripped
        pending = ""
    if pending:
        yield pending


def words_of(line):
    """KEY=VALUE words, values unquoted."""
    pairs = []
    at = 0
    while at < len(line):
        if line[at].isspace():
            at += 1
            continue
        eq = line.index("=", at)
        key = line[at:eq]
        at = eq + 1
        if at < len(line) and line[at] == '"':
            end = line.index('"', at + 1)
            value = line[at + 1:end]
            at = end + 1
        else:
            end = at
            while end < len(line) and not line[end].isspace():
                end += 1
            value = line[at:end]
            at = end
        pairs.append((key.lower(), value))
    return pairs


class Reading:
    def __init__(self):
        self.nodes = []  # (names in written order, features)
        self.nodesets = {}  # name -> ("nodes", hostlist) or ("feature", name)
        self.partitions = []  # (id, Nodes= value or None)
        self.default_nodes = None
        self.default_features = ""

    def read(self, path):
        with open(path) as f:
            text = f.read()
        for line in logical_lines(text):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if line.lower().startswith("include") and line[7:8].isspace():
                self.read(os.path.join(os.path.dirname(path), line[7:].strip()))
                continue
            pairs = words_of(line)
            key, value = pairs[0]
            rest = dict(pairs[1:])
            if key == "nodename":
                if value.upper() == "DEFAULT":
                    self.default_features = rest.get("feature", self.default_features)
                else:
                    self.nodes.append((expand(value), rest.get("feature", self.default_features)))
            elif key == "nodeset":
                if "nodes" in rest:
                    self.nodesets[value] = ("nodes", rest["nodes"])
                else:
                    self.nodesets[value] = ("feature", rest["feature"])
            elif key == "partitionname":
                if value.upper() == "DEFAULT":
                    if "nodes" in rest:
                        self.default_nodes = rest["nodes"]
                else:
                    self.partitions.append((value, rest.get("nodes", self.default_nodes)))

    def all_nodes(self):
        return [n for names, _ in self.nodes for n in names]

    def item_names(self, item):
        if item == "ALL":
            return self.all_nodes()
        if item in self.nodesets:
            kind, what = self.nodesets[item]
            if kind == "nodes":
                return expand(what)
            return [n for names, features in self.nodes
                    if what in [f.strip() for f in features.split(",")] for n in names]
        return expand(item)

    def entries(self):
        for pid, value in self.partitions:
            names = []
            if value is not None:
                for item in split_items(value):
                    names.extend(self.item_names(item))
            yield pid, names


def split_items(value):
    items, depth, start = [], 0, 0
    for i, c in enumerate(value):
        depth += c == "["
        depth -= c == "]"
        if c == "," and depth == 0:
            items.append(value[start:i])
            start = i + 1
    items.append(value[start:])
    return items


def expand(hostlist):
    names = []
    for item in split_items(hostlist):
        names.extend(str(n) for n in NodeSet(item))
    return names


def place(entries):
    """The manager's rules: the partitions, who holds each node, and the refusals."""
    partitions, ids, holder, refused = [], set(), {}, set()
    for pid, names in entries:
        if pid in ids:
            refused.add(("partition exists", pid))
            continue
        ids.add(pid)
        members = None
        for n in names:
            if n in holder:
                refused.add(("node exists", pid, holder[n]))
                continue
            holder[n] = pid
            members = (members or []) + [n]
        partitions.append({"ID": pid, "Members": members})
    return (partitions or None), holder, refused


# ---- one configuration --------------------------------------------------------------------------

def run(program, args, stdin=None):
    done = subprocess.run([program] + args, input=stdin, capture_output=True, text=True,
                          env={"LC_ALL": "C", "TZ": "UTC"})
    return done.returncode, done.stdout, done.stderr


def one_case(job):
    program, seed = job
    rng = random.Random(seed)
    files, undefined = Generator(rng).configuration()
    work = tempfile.mkdtemp(prefix="nodepart-diff-")
    try:
        for name, text in files.items():
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        conf = os.path.join(work, "slurm.conf")
        reading = Reading()
        reading.read(conf)
        partitions, holder, refused = place(reading.entries())
        problems = []
        expected = json.dumps(partitions, separators=(",", ":"), ensure_ascii=False) + "\n"
        status, out, err = run(program, ["--slurm", conf, "export"])
        if status != 0 or out != expected:
            problems.append("export: status %d\n got %s want %s%s" % (status, out, expected, err))
        names = reading.all_nodes() + undefined
        status, out, err = run(program, ["--slurm", conf, "which"], "\n".join(names) + "\n")
        want = "".join("%s\t%s\n" % (n, holder.get(n, "-")) for n in names)
        if status != (0 if all(n in holder for n in names) else 1) or out != want:
            problems.append("which: status %d\n got %s want %s%s" % (status, out, want, err))
        status, out, err = run(program, ["--slurm", conf, "check"])
        got, unplaced = set(), []
        for line in err.splitlines():
            record = json.loads(line)
            if record["code"] == "partition-exists":
                got.add(("partition exists", record["partition"]))
            elif record["code"] == "node-exists":
                got.add(("node exists", record["partition"], record["holder"]))
            elif record["code"] == "unplaced-node":
                unplaced.extend(str(n) for n in NodeSet(record["nodes"]))
        # Every defined node the manager holds is placed; the rest, each once, are not.
        want_unplaced = sorted(set(reading.all_nodes()) - set(holder))
        if status != (1 if refused else 0) or out != "" or got != refused:
            problems.append("check: status %d, got %s want %s\n%s" %
                            (status, sorted(got), sorted(refused), err))
        if sorted(unplaced) != want_unplaced:
            problems.append("check: unplaced %s want %s\n%s" % (sorted(unplaced), want_unplaced,
                                                                 err))
        if problems:
            listing = "".join("---- %s\n%s" % (n, t) for n, t in sorted(files.items()))
            return seed, listing + "\n".join(problems)
        return seed, None
    finally:
        shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("program")
    parser.add_argument("--cases", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=21)
    parser.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    args = parser.parse_args()
    started = time.monotonic()
    jobs = [(os.path.abspath(args.program), args.seed * 1_000_003 + k) for k in range(args.cases)]
    failures = 0
    with multiprocessing.Pool(args.jobs) as pool:
        for seed, problem in pool.imap_unordered(one_case, jobs, chunksize=8):
            if problem is not None:
                failures += 1
                if failures <= 5:
                    print("FAIL seed %d\n%s\n" % (seed, problem))
    print("partitions differential: %d configurations, %d failed, %.1f s" %
          (args.cases, failures, time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
