#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Differential test of nodepart-nodeset's node groups against ClusterShell's nodeset.

Generates seeded group configurations in a temporary directory, each a groups.conf with
several sources: YAML files of an autodir whose groups name other groups ("@g", "@src:g"), an
upcall source of the confdir backed by a small shell script answering map, list, reverse and
all from a table the generator wrote, upcall sources of groups.conf itself (one section naming
two sources, one with a map alone), and sometimes a default that is not the first source. Beside
them come the configurations that go wrong: none at all, an empty file, [Main] alone, malformed
INI, malformed YAML, a YAML file that is not a mapping, a section without map, a default naming
no source, failing upcalls, a group naming itself.

For each configuration, command lines over every group option: --groupsources (-q), -l/-ll/-lll
and -L/-LL/-LLL with and without sets (given, on standard input, -a, -i/-x/-X), -r, -a, -s, -G,
and -f/-e/-c of @-expressions (@g, @src:g, @*, @src:*, @@src, wildcards, bracket ranges of group
names) with the operators , ! & ^ and -x/-i/-X. Every case runs with --groupsconf on both sides:

  - the oracle is ClusterShell's own `nodeset` command code (ClusterShell.CLI.Nodeset.main, what
    /usr/bin/nodeset runs), called in a worker process with its arguments, standard input and
    output swapped in: it reads the configuration afresh for each case (a new resolver, empty
    caches), as the command does. Its upcalls are real processes. A sample of the cases (--spot)
    also runs through the real /usr/bin/nodeset and must give the very same status and output;
  - nodepart-nodeset runs as a process per case.

A case passes as tests/nodeset_differential.py's verdict says (the same output, or both refuse
with the same status, ours with nothing on standard output and one line on standard error; the
listings and -r compared byte for byte). Differences made on purpose are in INTENTIONAL; a case
under one is counted apart. Exits 1 when any case fails.

usage: nodeset_groups_differential.py PROGRAM [--configs N] [--cases N] [--seed S] [--spot K]
                                      [--jobs J] [--keep DIR]
"""
import argparse
import multiprocessing
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from nodeset_differential import oracle, report, several_numbers, verdict  # noqa: E402  (one of each for both)

from ClusterShell.CLI import Nodeset as nodeset_cli  # noqa: E402
from ClusterShell.NodeSet import RESOLVER_NOGROUP, NodeSet  # noqa: E402

NODESET = "/usr/bin/nodeset"

# The shell script of the upcall source: answers from up.db, lines of tab-separated fields
# "g GROUP NODES", "r NODE GROUPS" and "a NODES". "fail" as a group or a node makes it fail.
UPCALL_SCRIPT = r"""#!/bin/sh
db="${0%/*}/up.db"
[ "$2" = fail ] && exit 7
case "$1" in
  map) awk -F'\t' -v k="$2" '$1 == "g" && $2 == k { print $3 }' "$db" ;;
  list) awk -F'\t' '$1 == "g" { printf "%s ", $2 } END { print "" }' "$db" ;;
  reverse) awk -F'\t' -v k="$2" '$1 == "r" && $2 == k { print $3 }' "$db" ;;
  all) awk -F'\t' '$1 == "a" { print $2 }' "$db" ;;
  *) exit 2 ;;
esac
"""


def _text(case):
    return " ".join(case["args"]) + " " + (case["stdin"] or "")


OPERATORS = re.compile(r"[!&^]")


def star_reads_joined(case):
    """Whether the case reads @* or @source:* of a group-file source without an `all` group,
    one of whose groups' texts holds an operator."""
    info = case["info"]
    args = case["args"]
    default = args[args.index("-s") + 1] if "-s" in args else info["default"]
    text = _text(case)
    named = set(re.findall(r"@([^@:,!&^\s]+):\*", text))
    if re.search(r"@\*", text):
        named.add(default)
    for source in named:
        groups = info["sources"].get(source)
        if (source in info["static"] and "all" not in groups
                and any(OPERATORS.search(t) for t in groups.values())):
            return True
    return False


def parts_of_several_numbers(case, theirs):
    """Whether the case cuts (--split, --contiguous, -I) a set with names of several numbers."""
    if not any(a in case["args"] for a in ("--split", "--contiguous", "-I")) or theirs[0] != 0:
        return False
    return any(several_numbers(list(NodeSet(line.strip("<>"), resolver=RESOLVER_NOGROUP)))
               for line in theirs[1].decode().splitlines())


# Differences from nodeset made on purpose, each with the test that recognises a case of it.
INTENTIONAL = [
    ("the parts of --split, --contiguous and -I of a set whose names hold several numbers follow "
     "the order of its names, sorted (nodeset's is the order of its own folded form, as for -e)",
     lambda case, t, o: parts_of_several_numbers(case, t)),
    ("@* and @source:* of a source without all: the union of its groups, each group read alone "
     "(as -a and the wildcards read them); nodeset joins their texts with ',' and reads them as "
     "one expression there, so that an operator in one group's text (\"@even!r1n8\") takes nodes "
     "from the groups listed before it",
     lambda case, t, o: star_reads_joined(case)),
    ("a group or node name with a character outside the safe set never reaches an upcall's "
     "shell: refused (nodeset runs the command with it)",
     lambda case, t, o: case["unsafe"] and o[0] == 1),
]


# ---------------------------------------------------------------------------------------------
# Configurations


class Universe:
    """The node names of one configuration: a few patterns of one or two numbers."""

    def __init__(self, r):
        self.r = r
        self.patterns = []
        for _ in range(r.randint(2, 4)):
            prefix = r.choice(["n", "node", "gpu", "c", "r1n", "r2n", "x", "login", "io-"])
            if prefix not in [p for p, _ in self.patterns]:
                self.patterns.append((prefix, r.choice([0, 0, 0, 2, 3])))

    def name(self):
        prefix, pad = self.r.choice(self.patterns)
        return prefix + str(self.r.randint(0, 40)).zfill(pad)

    def nodes_text(self, small=False):
        """Node-set text: a few ranges and names of the patterns."""
        r = self.r
        parts = []
        for _ in range(r.randint(1, 2 if small else 4)):
            prefix, pad = r.choice(self.patterns)
            if r.random() < 0.3:
                parts.append(prefix + str(r.randint(0, 40)).zfill(pad))
            else:
                lo = r.randint(0, 30)
                hi = lo + r.randint(0, 4 if small else 12)
                parts.append(f"{prefix}[{str(lo).zfill(pad)}-{str(hi).zfill(pad)}]")
        return ",".join(parts)


GROUP_WORDS = ["rack", "compute", "gpu", "login", "io", "bigmem", "part", "all", "odd", "even",
               "batch", "debug", "a", "b", "hw-x", "fs_1", "sw.2"]


def group_names(r, count):
    names = []
    while len(names) < count:
        word = r.choice(GROUP_WORDS)
        name = word + (str(r.randint(1, 12)) if r.random() < 0.5 else "")
        if name not in names:
            names.append(name)
    return names


def yaml_quote(text):
    return "'" + text.replace("'", "''") + "'"


def static_groups(r, universe, names, sources):
    """{group: text} for a YAML source: node sets, some naming earlier groups of this source or
    groups of other sources, with operators."""
    groups = {}
    for name in names:
        text = universe.nodes_text()
        earlier = list(groups)
        if earlier and r.random() < 0.35:
            ref = "@" + r.choice(earlier)
            text = r.choice([ref, ref + "," + text, ref + "!" + universe.name(),
                             ref + "&" + text, text + ",@" + r.choice(earlier)])
        elif sources and r.random() < 0.1:
            source, group = r.choice(sources)
            text = f"@{source}:{group},{text}"
        groups[name] = text
    if r.random() < 0.1:
        groups[r.choice(GROUP_WORDS) + "-empty"] = ""
    return groups


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def expanded(text):
    """The names of node-set text without group references, as ClusterShell reads them."""
    return list(NodeSet(text, resolver=RESOLVER_NOGROUP))


def upcall_source(r, universe, directory):
    """Writes the script and the table of an upcall source with map, list, reverse and all;
    returns its groups {name: text}."""
    names = group_names(r, r.randint(2, 6))
    groups = {name: universe.nodes_text(small=True) for name in names}
    reverse = {}
    for name, text in groups.items():
        for node in expanded(text):
            reverse.setdefault(node, []).append(name)
    rows = [f"g\t{name}\t{text}" for name, text in groups.items()]
    rows += [f"r\t{node}\t{' '.join(names)}" for node, names in reverse.items()]
    if r.random() < 0.7:
        rows.append("a\t" + ",".join(groups.values()))
    write(os.path.join(directory, "up.db"), "\n".join(rows) + "\n")
    write(os.path.join(directory, "up.sh"), UPCALL_SCRIPT)
    return groups


def generate_config(r, directory, kind):
    """Writes one configuration of `kind` under `directory`; returns what the cases draw from:
    its sources and groups, and node names."""
    universe = Universe(r)
    conf = os.path.join(directory, "groups.conf")
    # The default is the first source added (the confdir's) unless [Main] names one.
    info = {"conf": conf, "kind": kind, "sources": {}, "universe": universe, "default": "up",
            "static": set()}
    if kind == "missing":
        return info
    if kind == "empty":
        write(conf, "")
        return info
    if kind == "main-only":
        write(conf, "[Main]\ndefault: \n")
        return info
    main = ["[Main]"]
    sections = []
    # YAML sources of the autodir, some groups naming groups.
    yaml_sources = []
    for f in range(r.randint(1, 2)):
        lines = []
        for _ in range(r.randint(1, 2)):
            source = r.choice(["yml", "racks", "hw", "site", "roles", "zone"]) + str(f)
            if source in info["sources"]:
                continue
            groups = static_groups(r, universe, group_names(r, r.randint(2, 7)), yaml_sources)
            if kind == "cycle" and not yaml_sources:
                a, b = list(groups)[:2]
                groups[a] = "@" + b + "," + universe.name()
                groups[b] = "@" + a
            info["sources"][source] = groups
            info["static"].add(source)
            yaml_sources += [(source, g) for g in groups]
            lines.append(f"{source}:")
            lines += [f"  {yaml_quote(g)}: {yaml_quote(t)}" for g, t in groups.items()]
        write(os.path.join(directory, "groups.d", f"{f:02d}.yaml"), "\n".join(lines) + "\n")
    if kind == "bad-yaml":
        write(os.path.join(directory, "groups.d", "zz.yaml"), "broken: [a, b\n  c: d\n")
    if kind == "yaml-list":
        write(os.path.join(directory, "groups.d", "zz.yaml"), "- a\n- b\n")
    main.append("autodir: $CFGDIR/groups.d")
    # The upcall source of the confdir.
    updir = os.path.join(directory, "conf.d")
    groups = upcall_source(r, universe, updir)
    info["sources"]["up"] = groups
    up = ["[up]", "map: sh $CFGDIR/up.sh map $GROUP", "list: sh $CFGDIR/up.sh list"]
    if r.random() < 0.7:
        up.append("reverse: sh $CFGDIR/up.sh reverse $NODE")
    if r.random() < 0.7:
        up.append("all: sh $CFGDIR/up.sh all")
    if r.random() < 0.3:
        up.append("cache_time: 60")
    write(os.path.join(updir, "up.conf"), "\n".join(up) + "\n")
    main.append("confdir: $CFGDIR/conf.d")
    # Sources of groups.conf: a section naming two, and one with a map alone.
    sections += ["[num,num2]", "map: echo n[1-$GROUP]", "list: echo 2 3 10"]
    info["sources"]["num"] = {g: f"n[1-{g}]" for g in ["2", "3", "10"]}
    info["sources"]["num2"] = info["sources"]["num"]
    sections += ["", "[maponly]", "map: echo m[1-2]"]
    info["sources"]["maponly"] = {}
    if kind == "failing":
        sections += ["", "[bad]", "map: exit 3", "list: echo g1 g2", "all: exit 4"]
        info["sources"]["bad"] = {"g1": "", "g2": ""}
        up_groups = info["sources"]["up"]
        up_groups["fail"] = ""
    if kind == "no-map":
        sections += ["", "[nomap]", "list: echo a"]
    choice = r.random()
    if kind == "bad-default":
        main.append("default: nosuch")
    elif choice < 0.5:
        info["default"] = r.choice(sorted(info["sources"]))
        main.append("default: " + info["default"])
    text = "\n".join(main) + "\n\n" + "\n".join(sections) + "\n"
    if kind == "bad-ini":
        text = r.choice(["[Main\n", "[Main]\nno separator line\n", "default: x\n[Main]\n",
                         text + "[num]\nmap: again\n"])
    write(conf, text)
    return info


# ---------------------------------------------------------------------------------------------
# Command lines


class Cases:
    def __init__(self, r, info):
        self.r = r
        self.info = info
        self.sources = sorted(info["sources"])

    def source(self, known=0.95):
        if not self.sources or self.r.random() > known:
            return "nosuch"
        return self.r.choice(self.sources)

    def group_ref(self):
        r = self.r
        if not self.sources or r.random() < 0.05:
            # A name the upcall's shell would take for two commands (the second harmless).
            return r.choice(["@nosuch", "@nosuch:g", "@*", "@", "@:x", "@up:x;true"])
        source = self.source()
        groups = list(self.info["sources"].get(source, {}))
        kind = r.random()
        if kind < 0.08:
            return f"@{source}:*"
        if kind < 0.12:
            return "@*"
        if kind < 0.16:
            return f"@@{source}"
        if not groups or kind < 0.2:
            return r.choice(["@nosuch", f"@{source}:nosuch"])
        group = r.choice(groups)
        if kind < 0.25 and re.search(r"\d$", group):
            return "@" + source + ":" + re.sub(r"(\d+)$", r"[\1-12]", group)
        if kind < 0.6:
            return f"@{source}:{group}"
        return "@" + group

    def wildcard(self):
        prefix, _ = self.r.choice(self.info["universe"].patterns)
        return self.r.choice([prefix + "*", prefix + "?", prefix + "1*", "*", prefix + "[1-2]*"])

    def operand(self):
        r = self.r
        kind = r.random()
        if kind < 0.5:
            return self.group_ref()
        if kind < 0.6:
            return self.wildcard()
        return self.info["universe"].nodes_text()

    def expression(self):
        r = self.r
        text = self.operand()
        for _ in range(r.choice([0, 0, 1, 1, 2])):
            text += r.choice([",", "!", "&", "^"]) + self.operand()
        return text

    def options(self):
        r = self.r
        out = []
        if r.random() < 0.4:
            out += ["-s", self.source()]
        if r.random() < 0.3:
            out.append("-G")
        return out

    def sets(self):
        """Set arguments for -l and -r, with their standard input."""
        r = self.r
        kind = r.random()
        if kind < 0.3:
            return [], None
        if kind < 0.4:
            return ["-"], self.info["universe"].nodes_text() + "\n"
        if kind < 0.45:
            return [""], None
        args = [self.expression() if r.random() < 0.5 else self.info["universe"].nodes_text()]
        if r.random() < 0.3:
            args += [r.choice(["-x", "-i", "-X"]), self.expression()]
        return args, None

    def case(self):
        r = self.r
        kind = r.choices(["sources", "list", "listall", "regroup", "all", "expression"],
                         weights=[5, 25, 12, 20, 10, 28])[0]
        stdin = None
        if kind == "sources":
            args = [r.choice(["--groupsources", "--list-sources"])] + self.options()[:2]
            if r.random() < 0.3:
                args.append("-q")
        elif kind in ("list", "listall"):
            letter = "l" if kind == "list" else "L"
            args = ["-" + letter * r.choice([1, 1, 2, 2, 3])] + self.options()
            if r.random() < 0.1:
                args.append("-a")
            elif r.random() < 0.1:
                args += [r.choice(["-x", "-i"]), self.expression()]
            more, stdin = self.sets()
            args += more
        elif kind == "regroup":
            args = ["-r"] + self.options()
            if r.random() < 0.2:
                args += r.choice([["--autostep", r.choice(["2", "3", "auto", "50%"])],
                                  ["--split", str(r.randint(2, 3))], ["--contiguous"],
                                  ["-I", "0-4"], ["-O", "<%s>"]])
            if r.random() < 0.15:
                args.append("-a")
            else:
                more, stdin = self.sets()
                if not more:
                    stdin = self.info["universe"].nodes_text() + "\n"
                args += more
        elif kind == "all":
            args = [r.choice(["-f", "-e", "-c"]), "-a"] + self.options()[:2]
            if r.random() < 0.4:
                args += [r.choice(["-x", "-i", "-X"]), self.expression()]
        else:
            args = [r.choices(["-f", "-e", "-c"], weights=[50, 35, 15])[0]]
            if r.random() < 0.2:
                args += self.options()[:2]
            args.append(self.expression())
            for _ in range(r.choice([0, 0, 1, 2])):
                if r.random() < 0.5:
                    args += [r.choice(["-x", "-i", "-X"]), self.expression()]
                else:
                    args.append(self.expression())
        # The command first (the verdict reads it there), then the configuration.
        args = [args[0], "--groupsconf", self.info["conf"]] + args[1:]
        unsafe = any(re.search(r"[;]", a) for a in args)
        return {"args": args, "stdin": stdin, "malformed": False, "unsafe": unsafe,
                "conf_kind": self.info["kind"], "info": self.info}


# The configurations that go wrong, each once among the good ones.
BAD_KINDS = ["cycle", "failing", "missing", "empty", "main-only", "bad-ini", "bad-yaml",
             "yaml-list", "no-map", "bad-default"]


def corpus(seed, directory, configs, cases_per_config):
    """The cases: a configuration of each bad kind and the others good; a bad one gets a
    quarter as many cases as a good one."""
    r = random.Random(seed)
    kinds = BAD_KINDS + ["good"] * max(0, configs - len(BAD_KINDS))
    r.shuffle(kinds)
    cases = []
    for i, kind in enumerate(kinds[:configs]):
        info = generate_config(r, os.path.join(directory, f"c{i:03d}"), kind)
        generator = Cases(r, info)
        count = cases_per_config if kind == "good" else max(1, cases_per_config // 4)
        cases += [generator.case() for _ in range(count)]
    return cases


# ---------------------------------------------------------------------------------------------
# Verdict


def same_set(theirs, ours):
    """Whether two folded texts (group names read as names) are one set, ours no longer."""
    t = NodeSet(theirs, resolver=RESOLVER_NOGROUP)
    return t == NodeSet(ours, resolver=RESOLVER_NOGROUP) and len(ours) <= len(theirs)


def listing_verdict(case, theirs, ours):
    """For the listings and -r, whose lines hold folded sets: None when each line is nodeset's,
    or for names of several numbers the same set in a fold of its own shape, no longer than
    nodeset's (as -f is compared); else what is wrong."""
    command = case["args"][0]
    (ts, tout, _), (os_, oout, _) = theirs, ours
    if ts != 0 or os_ != 0 or tout == oout or not re.fullmatch(r"-r|-l+|-L+", command):
        return verdict(case, theirs, ours)
    t_lines, o_lines = tout.decode().split("\n"), oout.decode().split("\n")
    if len(t_lines) != len(o_lines):
        return "different output"
    wrapped = "-O" in case["args"] and case["args"][case["args"].index("-O") + 1] == "<%s>"
    for t, o in zip(t_lines, o_lines):
        if t == o:
            continue
        if wrapped:
            if not (t.startswith("<") and t.endswith(">") and o.startswith("<") and o.endswith(">")):
                return "different output"
            t, o = t[1:-1], o[1:-1]
        if command == "-r":
            sets = [(t, o)]
        else:
            t_words, o_words = t.split(" "), o.split(" ")
            if (len(t_words) != len(o_words) or len(t_words) < 2 or t_words[0] != o_words[0]
                    or t_words[2:] != o_words[2:]):
                return "different output"
            sets = [(t_words[1], o_words[1])]
        for t_set, o_set in sets:
            names = list(NodeSet(t_set, resolver=RESOLVER_NOGROUP))
            if not several_numbers(names) or not same_set(t_set, o_set):
                return "different output"
    return None


# ---------------------------------------------------------------------------------------------
# The two programs


def run(program, case):
    # The upcalls' own standard error (ClusterShell lets it through) is not what is compared.
    p = subprocess.run([program] + case["args"], input=(case["stdin"] or "").encode(),
                       capture_output=True, timeout=60, env=ENV)
    return p.returncode, p.stdout, p.stderr


ENV = {"PATH": "/usr/bin:/bin", "HOME": "/nonexistent", "LC_ALL": "C.UTF-8"}


def worker_init():
    os.environ.clear()
    os.environ.update(ENV)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("program")
    ap.add_argument("--configs", type=int, default=48)
    ap.add_argument("--cases", type=int, default=260, help="cases per good configuration")
    ap.add_argument("--seed", type=int, default=20261221)
    ap.add_argument("--spot", type=int, default=200)
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    ap.add_argument("--show", type=int, default=10, help="failing cases to print in full")
    ap.add_argument("--keep", help="write the configurations here and keep them")
    opts = ap.parse_args()
    program = os.path.abspath(opts.program)

    started = time.monotonic()
    directory = opts.keep or tempfile.mkdtemp(prefix="nodeset-groups-")
    try:
        cases = corpus(opts.seed, directory, opts.configs, opts.cases)
        spot = random.Random(opts.seed).sample(range(len(cases)), min(opts.spot, len(cases)))
        with multiprocessing.get_context("fork").Pool(opts.jobs, initializer=worker_init) as pool:
            # The workers get the command lines only.
            lines = [{"args": c["args"], "stdin": c["stdin"]} for c in cases]
            theirs = pool.map(oracle, lines, chunksize=32)
            oracle_time = time.monotonic() - started
            ours = pool.starmap(run, [(program, c) for c in lines], chunksize=32)
            real = dict(zip(spot, pool.starmap(run, [(NODESET, lines[i]) for i in spot])))
    finally:
        if not opts.keep:
            shutil.rmtree(directory, ignore_errors=True)

    failures, differences = [], {}
    for i, i_real in real.items():
        if i_real[:2] != theirs[i][:2]:
            failures.append((i, f"in-process oracle differs from {NODESET}: {i_real[:2]} against "
                                f"{theirs[i][:2]}"))
    for i, case in enumerate(cases):
        wrong = listing_verdict(case, theirs[i], ours[i])
        if wrong is None:
            continue
        reason = next((why for why, matches in INTENTIONAL if matches(case, theirs[i], ours[i])),
                      None)
        if reason:
            differences.setdefault(reason, []).append(i)
        else:
            failures.append((i, wrong))

    accepted = sum(1 for t in theirs if t[0] == 0)
    same = sum(1 for t, o in zip(theirs, ours) if t[0] == 0 and t[:2] == o[:2])
    print(f"{len(cases)} cases over {opts.configs} configurations (seed {opts.seed}): {accepted} "
          f"accepted by nodeset, {len(cases) - accepted} refused; {len(real)} checked against "
          f"{NODESET} itself; oracle {oracle_time:.1f}s, whole run {time.monotonic() - started:.1f}s")
    print(f"of the accepted: {same} byte for byte")
    commands = {}
    for case, t in zip(cases, theirs):
        command = case["args"][0]
        command = {"--list-sources": "--groupsources"}.get(command, command)
        counts = commands.setdefault(command, [0, 0])
        counts[0] += 1
        counts[1] += t[0] == 0
    print("cases (accepted by nodeset) by command: " + ", ".join(
        f"{c} {n} ({a})" for c, (n, a) in sorted(commands.items())))
    report(differences, failures, cases, theirs, ours, opts.show,
           label=lambda case: f" ({case['conf_kind']})")
    if failures:
        print(f"{len(failures)} cases failed")
        return 1
    print("all cases agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
