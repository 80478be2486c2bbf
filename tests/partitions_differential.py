#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Differential test of nodepart-partitions' reading of slurm.conf and of its check.

Generates seeded random configurations (NodeName lines with DEFAULT lines among them,
PartitionName lines with a DEFAULT line, NodeSet lines by Nodes= and by Feature=, Nodes= values
that mix hostlists, NodeSet names and ALL, overlapping partitions, partitions declared twice or
with no Nodes=, keywords in any letter case, quoted values, comments, lines continued with a
backslash, Include files) and, each with a modest probability so that most configurations stay
readable: partitions and NodeSets naming undefined nodes, NodeName lines defining nodes again
(with the same parameters or others, after the DEFAULT values), NodeSets by a feature no node
has, partitions that end empty (no Nodes=, Nodes="", only undefined nodes, an empty NodeSet,
nodes all held elsewhere), node names that are no RFC 1123 host names or differ only in case,
and for a share of the cases a topology.conf (leaf switches over defined and undefined nodes,
spine switches, undefined children, a switch defined twice or dropped, a loop, nodes on two
leaves or under none). Each configuration is read twice:

  - here, independently, in plain Python: the lines as Slurm splits them, each hostlist item
    expanded by ClusterShell's NodeSet (the generator writes every bracket's ranges in ascending
    order, so NodeSet's sorted order is the written order), the partitions placed under the
    manager's rules (an ID seen again adds nothing, a node already held is refused), and every
    finding of `check` as docs/partitions.md, slurm.conf(5) and topology.conf(5) give it: its
    code, severity, place (FILE:LINE and the Include lines that lead there), fields (node and
    switch lists compared as NodeSets) and order, and the exit status;
  - by `nodepart-partitions --slurm FILE export` and `which` (every defined node and a few
    undefined names; both refuse a configuration with undefined or twice-defined nodes, status
    2), and by `check`, with `--werror`, `--allow-overlap` (for any partitions or a few named)
    and `--topology FILE` on some of the cases.

A configuration passes when the export is byte for byte the JSON of the Python reading, every
`which` line agrees, and `check` gives exactly the findings of the Python reading, in order,
with its exit status. Exits 1 when any configuration fails.

usage: partitions_differential.py PROGRAM [--cases N] [--seed S] [--jobs J]
"""
import argparse
import json
import multiprocessing
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

from ClusterShell.NodeSet import NodeSet

PREFIXES = ["n", "nid", "gpu", "cn-", "r1n"]
# Rarely: names that are no host names, or that differ only in case from those of "n".
ODD_PREFIXES = ["node_", "N", "x" * 62 + "-"]
UNDEFINED_PREFIXES = ["zz", "u", "ghost-"]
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
        self.blocks = []  # (prefix, lo, hi): contiguous defined ranges
        self.next_free = {}  # prefix -> first number not yet defined
        self.width = {p: rng.choice([0, 0, 2, 3, 4]) for p in PREFIXES + ODD_PREFIXES}
        self.width["N"] = self.width["n"]  # so that N5 and n5 may both be defined
        self.nodesets = []
        self.node_words = []  # the parameter words of each NodeName line written

    def name(self, prefix, number):
        width = self.width.get(prefix, 0)
        return prefix + (str(number).zfill(width) if width else str(number))

    def number(self, prefix, number):
        width = self.width.get(prefix, 0)
        return str(number).zfill(width) if width else str(number)

    def new_block(self):
        rng = self.rng
        prefix = rng.choice(ODD_PREFIXES) if rng.random() < 0.04 else rng.choice(PREFIXES)
        limit = 10 ** self.width[prefix] - 1 if self.width[prefix] else 100000
        lo = self.next_free.get(prefix, rng.randint(0, 5)) + rng.randint(0, 3)
        hi = lo + rng.randint(0, 12)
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

    def undefined_hostlist(self):
        """Names no NodeName line defines (or, now and then, one that only differs in case)."""
        rng = self.rng
        if rng.random() < 0.2:
            prefix, lo, hi = rng.choice(self.blocks)
            return self.name(prefix, rng.randint(lo, hi)).upper()
        prefix = rng.choice(UNDEFINED_PREFIXES)
        lo = rng.randint(0, 20)
        if rng.random() < 0.5:
            return prefix + str(lo)
        return "%s[%d-%d]" % (prefix, lo, lo + rng.randint(1, 4))

    def defined_or_not(self, undefined_share):
        if self.rng.random() < undefined_share:
            return self.undefined_hostlist()
        return self.sub_hostlist()

    def nodes_value(self):
        items = []
        for _ in range(self.rng.randint(1, 4)):
            roll = self.rng.random()
            if roll < 0.08:
                items.append("ALL")
            elif roll < 0.25 and self.nodesets:
                items.append(self.rng.choice(self.nodesets))
            else:
                items.append(self.defined_or_not(0.015))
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

    def feature_word(self, value):
        return self.rng.choice(["Feature=", "Features="]) + value

    def node_lines(self):
        rng = self.rng
        lines = []
        for _ in range(rng.randint(1, 6)):
            if rng.random() < 0.2:
                words = [self.pair(keyword(rng, "nodename"), "DEFAULT"),
                         rng.choice(["CPUs=2", "Procs=2"])]
                if rng.random() < 0.5:
                    words.append(self.feature_word(rng.choice(FEATURES)))
                lines.append(("nodes", self.line(words)))
            if self.blocks and rng.random() < 0.04:
                # Nodes defined again, with the parameters of an earlier line or others.
                params = list(rng.choice(self.node_words))
                if rng.random() < 0.5:
                    params = rng.choice([["CPUs=8"], ["CPUs=4", "RealMemory=1000"],
                                         ["CPUs=4", "RealMemory=1000", self.feature_word("big")],
                                         params + ["Weight=5"]])
                hostlist = self.sub_hostlist()
                if rng.random() < 0.3:
                    block = self.new_block()
                    if block is not None:
                        hostlist += "," + self.hostlist(block[0], [(block[1], block[2])])
                words = [self.pair(keyword(rng, "nodename"), hostlist)] + params
                self.node_words.append(params)
                lines.append(("nodes", self.line(words)))
                continue
            block = self.new_block()
            if block is None:
                continue
            prefix, lo, hi = block
            params = ["CPUs=4", "RealMemory=1000"]
            if rng.random() < 0.4:
                params.append(self.feature_word(",".join(rng.sample(FEATURES,
                                                                    rng.randint(1, 2)))))
            self.node_words.append(params)
            words = [self.pair(keyword(rng, "nodename"), self.hostlist(prefix, [(lo, hi)]))]
            lines.append(("nodes", self.line(words + params)))
        if not self.blocks:
            block = self.new_block()
            while block is None:
                block = self.new_block()
            prefix, lo, hi = block
            lines.append(("nodes", self.line([keyword(rng, "nodename") + "=" +
                                              self.hostlist(prefix, [(lo, hi)])])))
        return lines

    def configuration(self):
        rng = self.rng
        lines = self.node_lines()
        for k in range(rng.randint(0, 2)):
            name = "ns%d" % k
            words = [keyword(rng, "nodeset") + "=" + name]
            if rng.random() < 0.7:
                words.append(self.pair(keyword(rng, "nodes"), self.defined_or_not(0.05)))
            else:
                words.append("Feature=" + rng.choice(FEATURES + ["none"] * (rng.random() < 0.2)))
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
            roll = rng.random()
            if roll < 0.03:
                words.append(keyword(rng, "nodes") + '=""')
            elif roll < 0.045:
                words.append(self.pair(keyword(rng, "nodes"), self.undefined_hostlist()))
            elif roll < 0.9:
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
        if rng.random() < 0.25:
            files["topology.conf"] = self.topology()
        undefined = ["zz1", "n999999", self.name(rng.choice(PREFIXES), 99999)]
        return files, undefined, ids

    def topology(self):
        """A tree of switches, with now and then a fault of topology.conf(5)'s rules in it."""
        rng = self.rng
        lines = []
        leaves = ["leaf%d" % k for k in range(rng.randint(1, 4))]
        for name in leaves:
            nodes = ",".join(self.defined_or_not(0.15) for _ in range(rng.randint(1, 2)))
            lines.append("SwitchName=%s Nodes=%s\n" % (name, nodes))
        if rng.random() < 0.05:
            lines.append("SwitchName=%s Nodes=%s\n" % (rng.choice(leaves), self.sub_hostlist()))
        spines = ["spine%d" % k for k in range(rng.randint(0, 2))]
        children = {}
        for name in spines:
            children[name] = rng.sample(leaves, rng.randint(1, len(leaves)))
            if rng.random() < 0.1:
                children[name].append(rng.choice(["leaf9", "sw_x", "spine7"]))
        top = spines and rng.random() < 0.6
        if top:
            children["top"] = list(spines)
        if spines and rng.random() < 0.1:
            looped = rng.choice(spines)
            children[looped].append("top" if top else looped)
        for name, listed in children.items():
            lines.append("SwitchName=%s Switches=%s LinkSpeed=100\n" % (name, ",".join(listed)))
        if rng.random() < 0.05:
            lines.append("SwitchName=odd0 Nodes=%s Switches=%s\n" % (self.sub_hostlist(),
                                                                     leaves[0]))
        if rng.random() < 0.03:
            lines.append("SwitchName=%s Nodes=%s\n" % ("s" * 65, self.sub_hostlist()))
        if rng.random() < 0.3:
            rng.shuffle(lines)
        if rng.random() < 0.03:
            lines = ["# no switch here\n"]
        return "".join(lines)


# ---- the independent reading --------------------------------------------------------------------

def logical_lines(text):
    """(first line number, logical line) of each line, continuations joined."""
    pending, first = "", None
    for number, line in enumerate(text.split("\n"), 1):
        stripped = line.rstrip("\r")
        backslashes = len(stripped) - len(stripped.rstrip("\\"))
        if first is None:
            first = number
        if backslashes % 2 == 1:
            pending += stripped[:-1]
            continue
        yield first, pending + stripped
        pending, first = "", None
    if pending:
        yield first, pending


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


def config_lines(path, name, chain=()):
    """(place, Include chain, KEY=VALUE words) of each line of a file and what it includes;
    a place is (file as the program names it, line), the chain the Include places, outermost
    first."""
    with open(path) as f:
        text = f.read()
    for number, line in logical_lines(text):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        if line.lower().startswith("include") and line[7:8].isspace():
            target = os.path.join(os.path.dirname(name), line[7:].strip())
            yield from config_lines(os.path.join(os.path.dirname(path), line[7:].strip()),
                                    target, chain + ((name, number),))
            continue
        yield (name, number), chain, words_of(line)


# slurm.conf(5): the parameters of a node's configuration record, each under one name.
NODE_PARAMETERS = ["Boards", "CoreSpecCount", "CoresPerSocket", "CpuBind", "CPUs",
                   "CPUSpecList", "Features", "Gres", "MemSpecLimit", "RealMemory", "Sockets",
                   "SocketsPerBoard", "ThreadsPerCore", "TmpDisk", "TRESWeights", "Weight"]
PARAMETER_OF = {p.lower(): p for p in NODE_PARAMETERS}
PARAMETER_OF["procs"] = "CPUs"
PARAMETER_OF["feature"] = "Features"


class Decl:
    """A declaration: where it stands, its Include chain and its rank in reading order."""

    def __init__(self, place, chain, rank, **values):
        self.place, self.chain, self.rank = place, chain, rank
        self.__dict__.update(values)


class Reading:
    def __init__(self):
        self.nodes = []  # Decl(names in written order, features, parameters)
        self.nodesets = {}  # name -> Decl(kind "nodes" or "feature", value)
        self.partitions = []  # Decl(id, Nodes= value or the default's or None)

    def read(self, path, name):
        default_parameters, default_nodes = {}, None
        for rank, (place, chain, pairs) in enumerate(config_lines(path, name)):
            key, value = pairs[0]
            rest = dict(pairs[1:])
            if key == "nodename":
                parameters = dict(default_parameters)
                parameters.update((PARAMETER_OF[k], v) for k, v in pairs[1:] if k in PARAMETER_OF)
                if value.upper() == "DEFAULT":
                    default_parameters = parameters
                else:
                    features = [f.strip() for f in parameters.get("Features", "").split(",")]
                    self.nodes.append(Decl(place, chain, rank, names=expand(value),
                                           features=features, parameters=parameters))
            elif key == "nodeset":
                kind = "nodes" if "nodes" in rest else "feature"
                self.nodesets[value] = Decl(place, chain, rank, kind=kind, value=rest[kind])
            elif key == "partitionname":
                if value.upper() == "DEFAULT":
                    if "nodes" in rest:
                        default_nodes = rest["nodes"]
                else:
                    self.partitions.append(Decl(place, chain, rank, id=value,
                                                nodes=rest.get("nodes", default_nodes)))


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


class Names(frozenset):
    """A list of nodes or switches as a set, as a finding's field compares; shown folded."""

    def __repr__(self):
        return str(NodeSet.fromlist(sorted(self)))


def folded(names):
    return Names(names)


def is_hostname(name):
    """RFC 1123: labels of letters, digits and '-', 1 to 63 bytes, no '-' at either end."""
    label = re.compile(r"[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\Z")
    return len(name) <= 253 and all(label.match(part) for part in name.split("."))


class Findings:
    """The expected findings: (rank, table order, finding), sorted when all are in."""

    ORDER = ["node-exists", "partition-exists", "undefined-node", "duplicate-node",
             "conflicting-node", "unplaced-node", "empty-partition", "unmatched-feature"]

    def __init__(self):
        self.ranked = []

    def add(self, decl, code, severity, **fields):
        self.ranked.append((decl.rank, self.ORDER.index(code),
                            finding(code, severity, decl.place, decl.chain, fields)))

    def sorted(self):
        return [f for _, _, f in sorted(self.ranked, key=lambda r: (r[0], r[1]))]


def finding(code, severity, place, chain, fields):
    where = "%s:%d" % place if place[1] else place[0]
    included = ", ".join("%s:%d" % p for p in reversed(chain)) or None
    return (code, severity, where, included, tuple(sorted(fields.items())))


def check_slurm(reading, overlap):
    """The placed partitions, the holder of each node, and the findings of the configuration."""
    found = Findings()
    # NodeName lines: a node defined again is found at the later line, per earlier line.
    first = {}  # name -> index of the NodeName line that defines it first
    for i, line in enumerate(reading.nodes):
        again = {}
        for n in line.names:
            if n in first:
                again.setdefault(first[n], []).append(n)
            else:
                first[n] = i
        for j in sorted(again):
            other = "%s:%d" % reading.nodes[j].place
            names = folded(again[j])
            differ = [p for p in NODE_PARAMETERS
                      if line.parameters.get(p, "") != reading.nodes[j].parameters.get(p, "")]
            if differ:
                found.add(line, "conflicting-node", "error", nodes=names,
                          parameters=", ".join(differ), other=other)
            else:
                found.add(line, "duplicate-node", "error", nodes=names, other=other)
    defined = list(first)  # each once, in definition order
    # NodeSets: by Feature=, every node of every line that lists it.
    by_feature = {}
    for name, ns in reading.nodesets.items():
        if ns.kind == "feature":
            by_feature[name] = [n for line in reading.nodes if ns.value in line.features
                                for n in line.names]
            if not by_feature[name]:
                found.add(ns, "unmatched-feature", "warning", nodeset=name, feature=ns.value)
    # Partitions: their defined names in order; undefined ones found at the partition, or at
    # the NodeSet that names them where a partition first uses it.
    used, entries = set(), []
    for p in reading.partitions:
        names, undefined = [], []
        for item in split_items(p.nodes) if p.nodes is not None else []:
            if item == "ALL":
                names.extend(defined)
            elif item in by_feature:
                names.extend(by_feature[item])
            elif item in reading.nodesets:
                listed = expand(reading.nodesets[item].value)
                names.extend(n for n in listed if n in first)
                missing = [n for n in listed if n not in first]
                if missing and item not in used:
                    found.add(reading.nodesets[item], "undefined-node", "error", nodeset=item,
                              nodes=folded(missing))
                used.add(item)
            else:
                for n in expand(item):
                    (names if n in first else undefined).append(n)
        if undefined:
            found.add(p, "undefined-node", "error", partition=p.id, nodes=folded(undefined))
        entries.append((p, names))
    # The manager's rules, and its refusals: one per run of refused nodes with one holder.
    partitions, ids, holder = [], set(), {}
    for p, names in entries:
        if p.id in ids:
            found.add(p, "partition-exists", "error", partition=p.id)
            continue
        ids.add(p.id)
        members, runs = None, []
        for n in names:
            if n in holder:
                if runs and runs[-1][0] == holder[n]:
                    runs[-1][1].append(n)
                else:
                    runs.append((holder[n], [n]))
                continue
            holder[n] = p.id
            members = (members or []) + [n]
        for held_by, refused in runs:
            allowed = overlap is not None and held_by != p.id and (
                not overlap or (p.id in overlap and held_by in overlap))
            found.add(p, "node-exists", "warning" if allowed else "error", partition=p.id,
                      nodes=folded(refused), holder=held_by)
        partitions.append({"ID": p.id, "Members": members})
        # slurm.conf(5): a blank Nodes= makes a partition with no resources on purpose.
        if members is None and (p.nodes is None or p.nodes.strip(" \t")):
            found.add(p, "empty-partition", "warning", partition=p.id)
    # Defined nodes no partition holds, at the line that first defines them.
    for i, line in enumerate(reading.nodes):
        unplaced = [n for n in line.names if first[n] == i and n not in holder]
        if unplaced:
            found.add(line, "unplaced-node", "warning", nodes=folded(unplaced))
    return (partitions or None), holder, found.sorted()


def check_hostnames(reading):
    """bad-hostname: per NodeName line its names that are no host names, then per line those
    that differ only in case from another defined name."""
    out = []
    for line in reading.nodes:
        bad = [n for n in line.names if not is_hostname(n)]
        if bad:
            out.append(finding("bad-hostname", "warning", line.place, line.chain,
                               {"nodes": folded(bad)}))
    spellings = {}
    for line in reading.nodes:
        for n in line.names:
            spellings.setdefault(n.lower(), set()).add(n)
    for line in reading.nodes:
        twins = [n for n in line.names if len(spellings[n.lower()]) > 1]
        if twins:
            out.append(finding("bad-hostname", "warning", line.place, line.chain,
                               {"nodes": folded(twins)}))
    return out


def check_topology(path, name, reading):
    """The topology/tree plugin's judgement of topology.conf(5) against the defined nodes; and
    the expected loops, each as (its switches), since where a walk first closes it is the
    walk's choice. Loops are not among the findings returned."""
    switches = []
    for place, chain, pairs in config_lines(path, name):
        if pairs[0][0] != "switchname":
            continue
        rest = dict(pairs[1:])
        switches.append(Decl(place, chain, 0, name=pairs[0][1], nodes=rest.get("nodes"),
                             children=expand(rest["switches"]) if "switches" in rest else None))
    defined = {n for line in reading.nodes for n in line.names}
    kept = [len(s.name) <= 64 and not (s.nodes is not None and s.children is not None)
            for s in switches]
    out = []
    if not any(kept):
        out.append(finding("no-switch", "error", (name, 0), (), {}))
    first, leaves = {}, set()
    for s, keep in zip(switches, kept):
        if keep and s.name not in first:
            first[s.name] = s
    for s, keep in zip(switches, kept):
        fields = {"switch": s.name}
        if not keep:
            out.append(finding("bad-switch", "error", s.place, s.chain, fields))
            continue
        if first[s.name] is not s:
            out.append(finding("duplicate-switch", "error", s.place, s.chain,
                               dict(fields, other="%s:%d" % first[s.name].place)))
            continue
        if s.nodes is not None:
            names = expand(s.nodes)
            unknown = [n for n in names if n not in defined]
            if unknown:
                out.append(finding("unknown-switch-node", "warning", s.place, s.chain,
                                   dict(fields, nodes=folded(unknown))))
            again = [n for n in names if n in defined and n in leaves]
            if again:
                out.append(finding("multihomed-node", "warning", s.place, s.chain,
                                   dict(fields, nodes=folded(again))))
            leaves.update(n for n in names if n in defined)
        unknown = [c for c in s.children or [] if c not in first]
        if unknown:
            out.append(finding("unknown-switch", "error", s.place, s.chain,
                               dict(fields, switches=folded(unknown))))
    # The generator closes at most one loop into a tree, so the loops are its simple cycles:
    # a switch its own child, or a child that reaches its parent back.
    loops = []
    for s in first.values():
        if s.name in (s.children or []):
            loops.append({s.name})
        for c in s.children or []:
            if c != s.name and c in first and s.name in (first[c].children or []):
                if {s.name, c} not in loops:
                    loops.append({s.name, c})
    after = []
    if any(kept):
        for line in reading.nodes:
            outside = [n for n in line.names if n not in leaves]
            if outside:
                after.append(finding("untopologized-node", "warning", line.place, line.chain,
                                     {"nodes": folded(outside)}))
    places = {s.name: "%s:%d" % s.place for s in first.values()}
    return out, loops, after, places


# ---- one configuration --------------------------------------------------------------------------

def run(program, args, cwd, stdin=None):
    done = subprocess.run([program] + args, input=stdin, capture_output=True, text=True,
                          cwd=cwd, env={"LC_ALL": "C", "TZ": "UTC"})
    return done.returncode, done.stdout, done.stderr


def record_of(line):
    """A check record as the Python reading writes a finding, fields' node lists folded."""
    record = json.loads(line)
    fields = {k: v for k, v in record.items()
              if k not in ("level", "error", "where", "included", "code", "severity", "time",
                           "message")}
    for k in ("nodes", "switches"):
        if k in fields:
            fields[k] = Names(str(n) for n in NodeSet(fields[k]))
    shape = record["level"] == {"error": "error", "warning": "warn"}.get(record["severity"]) and \
        record["message"] == ("refused" if record["code"] in ("node-exists", "partition-exists")
                              else "found")
    return (record["code"], record["severity"], record["where"], record.get("included"),
            tuple(sorted(fields.items()))), shape


def compare_loops(got, loops, places):
    """The switch-loop records against the expected loops: one each, naming its switches, at
    one of them."""
    problems = []
    seen = []
    for code, severity, where, included, fields in got:
        fields = dict(fields)
        members = set(fields.get("switches", ()))
        if severity != "error" or members not in loops or fields.get("switch") not in members \
                or places.get(fields["switch"]) != where or included is not None:
            problems.append("check: unexpected loop %s" % ((code, severity, where, fields),))
        seen.append(members)
    if sorted(map(sorted, seen)) != sorted(map(sorted, loops)):
        problems.append("check: loops %s want %s" % (seen, loops))
    return problems


def one_case(job):
    program, seed = job
    rng = random.Random(seed)
    files, undefined, ids = Generator(rng).configuration()
    work = tempfile.mkdtemp(prefix="nodepart-diff-")
    try:
        for name, text in files.items():
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        reading = Reading()
        reading.read(os.path.join(work, "slurm.conf"), "slurm.conf")
        flags, overlap = [], None
        if rng.random() < 0.3:
            flags.append("--werror")
        roll = rng.random()
        if roll < 0.1:
            flags.append("--allow-overlap")
            overlap = []
        elif roll < 0.2:
            overlap = rng.sample(ids, rng.randint(1, len(ids)))
            flags.append("--allow-overlap=" + ",".join(overlap))
        partitions, holder, want = check_slurm(reading, overlap)
        want += check_hostnames(reading)
        loops, after, places = [], [], {}
        if "topology.conf" in files:
            flags += ["--topology", "topology.conf"]
            before, loops, after, places = check_topology(
                os.path.join(work, "topology.conf"), "topology.conf", reading)
            want += before
        problems = []
        refused = any(f[0] in ("undefined-node", "duplicate-node", "conflicting-node")
                      for f in want)
        expected = json.dumps(partitions, separators=(",", ":"), ensure_ascii=False) + "\n"
        status, out, err = run(program, ["--slurm", "slurm.conf", "export"], work)
        if refused:
            if status != 2 or out != "" or err.count("\n") != 1:
                problems.append("export: status %d, want 2\n%s%s" % (status, out, err))
        elif status != 0 or out != expected:
            problems.append("export: status %d\n got %s want %s%s" % (status, out, expected, err))
        names = list(dict.fromkeys(n for line in reading.nodes for n in line.names)) + undefined
        status, out, err = run(program, ["--slurm", "slurm.conf", "which"], work,
                               "\n".join(names) + "\n")
        want_which = "".join("%s\t%s\n" % (n, holder.get(n, "-")) for n in names)
        if refused:
            if status != 2 or out != "":
                problems.append("which: status %d, want 2\n%s%s" % (status, out, err))
        elif status != (0 if all(n in holder for n in names) else 1) or out != want_which:
            problems.append("which: status %d\n got %s want %s%s" % (status, out, want_which,
                                                                     err))
        status, out, err = run(program, ["--slurm", "slurm.conf"] + flags + ["check"], work)
        got, shapes = [], True
        for line in err.splitlines():
            record, shape = record_of(line)
            got.append(record)
            shapes = shapes and shape
        # The loops come after the switches' own findings, before the NodeName lines'.
        positions = [i for i, r in enumerate(got) if r[0] == "switch-loop"]
        if positions and positions != list(range(len(want), len(want) + len(positions))):
            problems.append("check: loops at records %s, want from %d" % (positions, len(want)))
        problems += compare_loops([r for r in got if r[0] == "switch-loop"], loops, places)
        got = [r for r in got if r[0] != "switch-loop"]
        want += after
        severities = [f[1] for f in want] + ["error"] * len(loops)
        want_status = 1 if "error" in severities or ("--werror" in flags and severities) else 0
        if status != want_status or out != "" or got != want or not shapes:
            rows = []
            for i in range(max(len(got), len(want))):
                g = got[i] if i < len(got) else "-"
                w = want[i] if i < len(want) else "-"
                rows.append("  %s got  %s\n    want %s\n" % ("=" if g == w else "!", g, w))
            problems.append("check %s: status %d want %d%s\n%s" % (
                " ".join(flags), status, want_status,
                "" if shapes else " (a record's level or message is wrong)", "".join(rows)))
        if problems:
            listing = "".join("---- %s\n%s" % (n, t) for n, t in sorted(files.items()))
            return seed, listing + "\n".join(problems) + "\n" + err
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
