#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Differential test of nodepart-nodeset against ClusterShell's nodeset.

Generates a seeded corpus of command lines (random prefixes, paddings, ranges, negative numbers,
steps, white space inside brackets, several bracket groups, duplicates, set operations as options, as arguments and inside the text, standard
input) and of malformed node sets, and runs each through both programs:

  - the oracle is ClusterShell's own `nodeset` command code (ClusterShell.CLI.Nodeset.main, what
    /usr/bin/nodeset runs), called in this one process with its arguments, standard input and
    output swapped in, because a Python start-up per case would take minutes; a sample of the
    cases (--spot) is also run through the real /usr/bin/nodeset and must give the very same
    status and output as the in-process oracle;
  - nodepart-nodeset runs as a process per case.
Worker processes (--jobs) share the cases out.

A case passes when both succeed with the same standard output (for -f on sets whose names hold
more than one number: a text that ClusterShell reads as the same set, no longer than nodeset's),
or when both refuse it (nodeset with status 1 or 2, nodepart-nodeset with the same status).
Differences made on purpose are listed in INTENTIONAL below; a case that falls under one is
counted apart and does not fail the run.

Then --fold-sets random sets of names with two or three numbers are folded in one run of
nodepart-nodeset: each fold must read, for ClusterShell, as the same set, and be no longer than
nodeset's; and a fifth as many sets of one number at the ends of 64 bits must fold to nodeset's
very text. Exits 1 when any case or fold fails.

usage: nodeset_differential.py PROGRAM [--cases N] [--seed S] [--spot K] [--jobs J]
                               [--corpus FILE] [--fold-sets N]
"""
import argparse
import contextlib
import io
import itertools
import json
import multiprocessing
import os
import random
import re
import subprocess
import sys
import time

from ClusterShell.CLI import Nodeset as nodeset_cli
from ClusterShell.NodeSet import NodeSet

NODESET = "/usr/bin/nodeset"

# Differences from nodeset made on purpose, each with the test that recognises a case of it.
# The generator avoids them in the valid corpus; they remain possible in random text.
def _text(case):
    return " ".join(case["args"]) + " " + (case["stdin"] or "")


def _ranges(case):
    return [r for group in re.findall(r"\[([^\[\]]*)\]", _text(case)) for r in group.split(",")]


def _bounds(written):
    """The parts of a range between its dashes, its step and white space left out."""
    return re.sub(r"\s", "", written.split("/")[0]).split("-")


INTENTIONAL = [
    ("a number past 64 bits is refused (nodeset takes digits of any length)",
     lambda case: any(int(d) >= 2**64 for d in re.findall(r"\d+", _text(case)))),
    ("a range with text before its sign is refused (nodeset takes the text for nothing: "
     "n[1-2-3] is -2 to 3)",
     lambda case: any(_bounds(r)[0] or (len(_bounds(r)) == 4 and _bounds(r)[2])
                      for r in _ranges(case) if len(_bounds(r)) in (3, 4))),
    ("white space before the '/' of a padded number alone is not padding (nodeset counts it: "
     "n[05 /1] is n005)",
     lambda case: any(re.fullmatch(r"\s*0\d+\s+/.*", r) for r in _ranges(case))),
    ("a bracket inside brackets is refused (nodeset reads some such texts: i-[1-3,zpc[-1-0/4] "
     "counts 4)",
     lambda case: re.search(r"\[[^\]]*\[", _text(case))),
    ("a negative number beside digits outside its brackets is refused (nodeset makes another "
     "number of them: n1[-2] is n1 to n12, n[-2]1 is n1, n11 and n21)",
     lambda case: any((m.group(1) or m.group(3)) and any(
         len(_bounds(r)) > 1 and not _bounds(r)[0] for r in m.group(2).split(","))
         for m in re.finditer(r"(\d?)\[([^\[\]]*)\](\d?)", _text(case)))),
    ("a range of 10^9 numbers or more from start to end is taken when its names are few "
     "(nodeset refuses any such range, whatever its step)",
     lambda case: any(m and int(m.group(2)) - int(m.group(1)) + 1 >= 10**9
                      for m in (re.fullmatch(r"(\d+)-(\d+)(/\d+)?", r) for r in _ranges(case)))),
    ("an operation with an empty standard input applies (nodeset skips -i -, -x -, -X - and - "
     "when standard input holds no node, so that -i - keeps the set)",
     lambda case: "-" in case["args"] and not "".join(
         line.split("#")[0] for line in (case["stdin"] or "").splitlines()).split()),
    ("the last line of standard input is read whole without a line break after it (nodeset "
     "drops its last character when it holds no '#')",
     lambda case: case["stdin"] and not case["stdin"].endswith("\n")
     and "#" not in case["stdin"].splitlines()[-1]),
    ("a name of more than 256 numbers, or an item of more than 256 bracket groups, is refused "
     "(nodeset takes any number of them)",
     lambda case: any(len(re.findall(r"\d+|\[", item)) > 256  # items: split outside brackets
                      for item in re.split(r"[\s,!&^](?![^\[]*\])", _text(case)))),
]

# Cases written out: the corners of the notation and of the command line.
EDGE_CASES = [
    {"args": args, "stdin": stdin, "malformed": False}
    for args, stdin in [
        (["-f", "n[0-10]", "n[00-03]", "n[9-11]", "n[009-011]"], None),
        (["-e", "n[1,01,001]", "n0", "n00"], None),
        (["-f", "[1-3]"], None), (["-e", "[1-3],[01-02]"], None),
        (["-f", "n[09-11]"], None), (["-f", "n[1-5/7]"], None), (["-f", "n[1-2]/2"], None),
        (["-f", "n-", "n"], None), (["-f", " n1 , n2 "], None), (["-f", "n[1-3] "], None),
        (["-f", "n1\nn2\n\nn3"], None), (["-c", ""], None), (["-e", ""], None), (["-f"], ""),
        (["-c"], "\n\n"), (["-f"], "n1 # n2\n# n3\n n4\n"), (["-f"], "n1\r\nn2\r\n"),
        (["-f"], "n1 n2"),
        (["-f", "n18446744073709551615"], None), (["-f", "n18446744073709551616"], None),
        (["-f", "n1", "n3", "n18446744073709551615"], None),
        (["-f", "n1", "n18446744073709551615"], None),
        (["-f", "n0", "n[18446744073709551613-18446744073709551615/2]"], None),
        (["-c", "a1" * 256], None), (["-c", "a1" * 257], None), (["-e", "n" + "0[0]" * 257], None),
        (["-f", "n[0-18446744073709551615/9223372036854775807]"], None),
        (["-c", "n[000001-999999]"], None), (["-e", "n[99999998-100000001]"], None),
        (["-f", "n1!n2!n3"], None), (["-f", "n[1-10]!n[2-9]&n[1-5]^n7"], None),
        (["-f", "-x", "n1", "n[1-3]"], None), (["-f", "-X", "n1", "n[1-3]"], None),
        (["-f", "n[1-3]", "-i", "-"], "n2 n9\n"), (["-f", "n[1-3]", "-i", "-"], "# none\n"),
        (["-f", "-", "-x", "n2"], "n[1-3]\n"),
        (["-f", "-i", "n[2-3]", "-x", "n3", "-X", "n[7-8]"], "n[1-5]\n"),
        (["-f", "--", "n1", "-x", "n1"], None), (["-f", "-f", "n1"], None),
        (["-fq", "-x", "n1"], "n[1-2]\n"), (["-e", "-S", "\\t", "n[1-2]"], None),
        (["-e", "--separator=+", "n[1-2]"], None), (["--exp", "n[1-2]"], None),
        (["-f", "x%d[1-2]", "x%%1"], None), (["-f", "n1a,n2a,n3a"], None),
        (["-f", "a1b2c3"], None), (["-f", "n[1-3]-[1-2],n[1-3]-3"], None),
        (["-f", "n[1-2][3-4]"], None), (["-f", "n[ 1-2]"], None), (["-f", "@group"], None),
        (["-f", "n*"], None), (["-f", "n[1-3],,"], None), (["-f", "n1,"], None),
        (["-f", "n[1-3"], None), (["-f", "n1]"], None), (["-f", "n[3-1]"], None),
        (["-f", "n[01-100]"], None), (["-f", "n[1-3/0]"], None), (["-f", "n[]"], None),
        (["-e", "-f", "n1"], None), (["n1"], None), (["-f", "--bogus"], None),
        (["-f", "-x"], None),
        # Long stepped ranges, met with runs and with progressions of other steps and phases.
        (["-f", "n[1-999/2]", "-x", "n[100-200]", "-X", "n[2-500/2]", "-i", "n[1-900/3]"], None),
        (["-f", "n[001-999/2]", "-X", "n[001-999/4]", "-x", "n[050-060]"], None),
        (["-f", "n[1-300/3]", "n[2-300/3]", "n[3-300/6]"], None),
        (["-e", "a[1-99/2]b[1-40/3]", "a[2-98/2]b[1-40/3]", "-x", "a[11-31/10]b4"], None),
        (["-f", "a[1-99/2]b[1-40/3]", "a[2-98/2]b[2-40/3]"], None),
        (["-f", "--autostep=3", "n[1-999/2]", "n[500-1500/5]"], None),
        (["-f", "--autostep=auto", "--split=3", "n[1-999/2],n[1000-2000/7]"], None),
        (["-f", "-I", "5-40/3", "n[1-999/2]"], None), (["-e", "-I", "-5--1", "n[1-999/2]"], None),
        (["-f", "--contiguous", "--autostep=4", "n[1-99/2]", "n[100-104]"], None),
        (["-f", "-R", "--autostep=4", "1-99/2,50-60,200-300/3"], None),
        # Negative numbers, as bracket groups write them, and white space inside brackets.
        (["-f", "n[-12,-10--9,-5--1,1-5]"], None), (["-c", "n[-5-5]"], None),
        (["-f", "n-5", "n[-4]"], None), (["-c", "n-5", "n[-5]"], None),
        (["-e", "n-5", "n[-5]", "n[05]", "n5"], None), (["-f", "n[-5]", "-i", "n-5"], None),
        (["-f", "n[-0]", "n[-0-3]", "n[-3--0]"], None), (["-f", "n[-10-05]", "n[-1,00-01]"], None),
        (["-f", "n[-05-5]"], None), (["-f", "n[-05--01]"], None), (["-f", "n[-00]"], None),
        (["-f", "n[5--3]"], None), (["-f", "n[--5]"], None), (["-f", "n[-1--5]"], None),
        (["-f", "n[-18446744073709551615--18446744073709551613]"], None),
        (["-e", "n[-3-3]-[-1-0]"], None), (["-f", "--autostep=3", "n[-10-10/2]", "n[-9]"], None),
        (["-f", "-I", "1-3", "n[-10-10]"], None), (["-f", "--split=3", "n[-10-10]"], None),
        (["-f", "--contiguous", "n[-10--5,-3-3,5,07-08]"], None),
        (["-f", "n[5/1]"], None), (["-f", "n[5/2]"], None), (["-f", "n[-5/2]"], None),
        (["-f", "n1[-2]"], None), (["-f", "n[-2]1"], None), (["-f", "n[05 /1]"], None),
        (["-f", "n[9-1-3]"], None),
        (["-f", "n[1, 2]", "n[ 3 - 4 ]", "n[ 5 -7 / 2 ]"], None), (["-f", "n[1 2]"], None),
        (["-f", "n[ ]"], None), (["-f"], "n[1, 2]\n"), (["-f"], "n[1,2] n[ 3]\n"),
        (["-f", "-R", " 1 - 3 , 7"], None), (["-f", "-R", "--", "-5 - 5"], None),
        (["-c", "n[18446744073709551401-18446744073709551615/3]",
          "n[18446744073709551400-18446744073709551615/2]"], None),
        (["-f", "--autostep=2", "n[18446744073709551401-18446744073709551615/3]",
          "-x", "n18446744073709551599"], None),
    ]
]


# ---------------------------------------------------------------------------------------------
# The corpus


class Generator:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def prefix(self, allow_empty=True):
        r = self.r
        if allow_empty and r.random() < 0.05:
            return ""
        letters = "".join(r.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(r.randint(1, 5)))
        return letters + r.choice(["", "", "", "-", "_", ".", "-n", "x"])

    def suffix(self):
        r = self.r
        return r.choice(["", "", "", "", "", "-ib", "x", ".eth0" if r.random() < 0.1 else "-a"])

    def bound(self, value, width):
        return str(value).zfill(width) if width else str(value)

    def negative_range(self, span_limit):
        """A range that starts below 0: "-5", "-8--4", "-3-7", with a step at times."""
        r = self.r
        lo = -r.choice([1, r.randint(1, 12), r.randint(1, 120)])
        span = min(span_limit, r.choice([0, 1, 2, r.randint(0, 12), r.randint(0, 60)]))
        if span == 0 and r.random() < 0.7:
            return str(lo)
        text = f"{lo}-{lo + span}"
        return text + ("/" + str(r.randint(1, 6)) if r.random() < 0.2 else "")

    def spaced(self, text):
        """The text of a bracket group with white space around its numbers, at times."""
        r = self.r
        if r.random() >= 0.06:
            return text
        return re.sub(r"(?<=[\[,/])|(?=[\],/])|(?<=\d)-",
                      lambda m: r.choice([" ", "", "\t"]) + m.group() + r.choice([" ", ""]), text)

    def range_text(self, span_limit):
        """One range of a bracket group, of at most span_limit + 1 numbers."""
        r = self.r
        if r.random() < 0.05:
            return self.negative_range(span_limit)
        if r.random() < 0.55:
            width = 0
            lo = r.choice([0, 1, r.randint(0, 20), r.randint(0, 200), r.randint(90, 110)])
        else:
            width = r.randint(2, 5)
            lo = r.randint(0, min(10 ** width - 1, r.choice([10, 100, 1000, 10 ** width - 1])))
        span = min(span_limit, r.choice([0, 0, 1, 2, r.randint(0, 12), r.randint(0, 60)]))
        hi = lo + span
        if width and hi >= 10 ** width:
            hi = 10 ** width - 1
        text = self.bound(lo, width)
        if hi > lo or r.random() < 0.1:
            text += "-" + self.bound(hi, width)
            if r.random() < 0.2:
                text += "/" + str(r.randint(1, 6))
        return text

    def group(self, span_limit):
        r = self.r
        ranges = r.choice([1, 1, 1, 2, 3, 4])
        return self.spaced("[" + ",".join(self.range_text(span_limit) for _ in range(ranges)) + "]")

    def item(self, dims=None):
        """A node-set item: text and bracket groups, or a plain name."""
        r = self.r
        if dims is None:
            dims = r.choices([0, 1, 2, 3], weights=[10, 70, 15, 5])[0]
        if dims == 0:
            number = r.choice(["", str(r.randint(0, 300)), str(r.randint(0, 99)).zfill(3)])
            return self.prefix(allow_empty=False) + number + self.suffix()
        text = self.prefix()
        for d in range(dims):
            if d > 0:
                text += r.choice(["-", "n", "-p", "c", "_"])
            # Products stay small, so that the oracle keeps up.
            text += self.group([60, 12, 4][dims - 1]) if r.random() < 0.9 else str(r.randint(0, 30))
        return text + self.suffix()

    def expression(self, operators=False):
        r = self.r
        items = [self.item()]
        for _ in range(r.choice([0, 0, 1, 1, 2, 4])):
            if r.random() < 0.25:
                items.append(r.choice(items))  # a duplicate item
            else:
                items.append(self.item())
        if not operators:
            return ",".join(items)
        text = items[0]
        for it in items[1:]:
            text += r.choice([",", "!", "&", "^"]) + it
        return text

    def similar(self, base):
        """A set that overlaps `base`: its text with the numbers moved a little, or another."""
        r = self.r
        if r.random() < 0.3:
            return self.expression()
        delta = r.randint(0, 5)

        def move(m):
            if m.group(1):  # a step stays as it is
                return m.group()
            digits = m.group(2)
            value = str(int(digits) + delta)
            return value.zfill(len(digits)) if digits.startswith("0") and len(digits) > 1 else value

        return re.sub(r"(/)?(\d+)", move, base)

    def stdin_text(self, sets):
        r = self.r
        lines = []
        for s in sets:
            sep = r.choice([" ", "  ", "\t", "\n"])
            lines.append(s + sep)
        text = "".join(lines)
        if r.random() < 0.2:
            text = "# a comment line\n" + text + " # trailing comment\n"
        return text if text.endswith("\n") else text + "\n"

    def valid(self):
        r = self.r
        command = r.choices(["-f", "-e", "-c"], weights=[45, 40, 15])[0]
        args = [command]
        if command == "-e" and r.random() < 0.2:
            args += ["-S", r.choice([",", "\\n", "", ";", " + "])]
        stdin = None
        kind = r.choices(["one", "args", "ops", "inline", "stdin", "leading"],
                         weights=[30, 20, 20, 10, 10, 10])[0]
        if kind == "one":
            args.append(self.expression())
        elif kind == "args":
            args += [self.expression() for _ in range(r.randint(2, 4))]
        elif kind == "ops":
            base = self.expression()
            args.append(base)
            for _ in range(r.randint(1, 3)):
                args += [r.choice(["-x", "-i", "-X", "--exclude", "--intersection", "--xor"]),
                         self.similar(base)]
                if r.random() < 0.2:
                    args.append(self.expression())
        elif kind == "inline":
            args.append(self.expression(operators=True))
        elif kind == "stdin":
            stdin = self.stdin_text([self.item() for _ in range(r.randint(1, 8))])
            if r.random() < 0.3:  # "-" among the arguments reads standard input there
                args += [self.expression(), "-"]
                if r.random() < 0.5:
                    args += [r.choice(["-x", "-i", "-X"]), self.expression()]
        else:  # operations given as options, applied to standard input
            sets = [self.item() for _ in range(r.randint(1, 6))]
            stdin = self.stdin_text(sets)
            for _ in range(r.randint(1, 3)):
                args += [r.choice(["-x", "-i", "-X"]), self.similar(r.choice(sets))]
        return {"args": args, "stdin": stdin}

    def shaped(self):
        """A command line with the options that shape the output (--autostep, -I, --split,
        --contiguous, -O, --axis) over node sets of one number, or -R over range sets."""
        r = self.r
        command = r.choices(["-f", "-e", "-c"], weights=[55, 25, 20])[0]
        rangeset = r.random() < 0.25
        args = [command] + (["-R"] if rangeset else [])
        if r.random() < 0.4:
            args.append("--autostep=" + r.choice(["2", "3", "4", "auto", "50%", "1", "0", "-1",
                                                  "100%", "34%"]))
        if r.random() < 0.3:
            args += ["-I", r.choice(["0", "0-2", "1,3-5", "-3--1", "-4--2", "2-8/2", "0-100",
                                     "-2-1", "3"])]
        cut = r.random()
        if cut < 0.2:
            args.append("--split=" + str(r.randint(0, 5)))
        elif cut < 0.35:
            args.append("--contiguous")
        if r.random() < 0.3:
            formats = {"-f": ["%s", "x%s", "%s-ib", "%%%s"], "-e": ["%s", "<%s>", "%-8s|", "%.3s"],
                       "-c": ["%s", "%03d", "%x", "%.1f"]}[command]
            args += ["-O", r.choice(formats)]
        if command == "-f" and not rangeset and r.random() < 0.15:
            args.append("--axis=" + r.choice(["1", "-1", "2"]))
        if rangeset:
            def numbers():
                parts = []
                for _ in range(r.randint(1, 4)):
                    lo = r.randint(-12, 40)
                    kind = r.random()
                    if kind < 0.4:
                        parts.append(str(lo))
                    elif kind < 0.8:
                        parts.append(f"{lo}-{lo + r.randint(0, 12)}")
                    elif lo >= 0:
                        parts.append(f"{str(lo).zfill(2)}-{str(lo + r.randint(0, 50)).zfill(2)}")
                    else:
                        parts.append(f"{lo}-{lo + r.randint(1, 30)}/{r.randint(1, 4)}")
                return ",".join(parts)
            sets = [numbers() for _ in range(r.randint(1, 3))]
            if any(t.startswith("-") for t in sets):
                args.append("--")
            args += sets
        else:
            args += [",".join(self.item(dims=r.choice([0, 1, 1, 1])) for _ in range(r.randint(1, 4)))
                     for _ in range(r.randint(1, 2))]
        return {"args": args, "stdin": None}

    MALFORMED = [
        "n[1-3", "n1-3]", "n[[1-3]]", "n[1-[2]]", "n[]", "n[1-]", "n[3-1]", "n[01-100]",
        "n[1-3/0]", "n[1,,3]", "n[,1]", "n[1,]", "n1,,n2", "n1,", ",n1", "n[a-b]", "n[1-3/]",
        "n[1-2-3]", "n[1/2]", "n[1-3]]", "n]1[", "n[1-2]!", "!n1", "n1^^n2", "n[1-3]&", "[",
        "]", "n[1-3/x]", "n[010-9]", "n[9-010]", "n[5-3/2]", "n[1-3//2]",
        "n[5--3]", "n[--5]", "n[-]", "n[-1--5]", "n[-05-5]", "n[-05--01]", "n[-00]", "n[1 2]",
        "n[ ]", "n[1, ]", "n[- -5]", "n[-1-5/-1]", "n[-3- -5]", "n[1-5/ 0]",
    ]

    def malformed(self):
        r = self.r
        bad = r.choice(self.MALFORMED)
        # Put the bad text among good items, at a random place, with a random prefix.
        if r.random() < 0.5:
            bad = bad.replace("n", self.prefix(allow_empty=False), 1) if bad.startswith("n") else bad
        items = [self.item() for _ in range(r.randint(0, 2))]
        items.insert(r.randint(0, len(items)), bad)
        command = r.choice(["-f", "-e", "-c"])
        if r.random() < 0.8:
            return {"args": [command, ",".join(items)], "stdin": None, "malformed": True}
        return {"args": [command], "stdin": " ".join(items) + "\n", "malformed": True}


def corpus(seed, count):
    g = Generator(seed)
    cases = list(EDGE_CASES)
    for i in range(count):
        case = g.malformed() if i % 10 == 9 else g.shaped() if i % 10 in (3, 6) else g.valid()
        case.setdefault("malformed", False)
        cases.append(case)
    return cases


# ---------------------------------------------------------------------------------------------
# The two programs


def oracle(case):
    """Runs ClusterShell's nodeset command code in this process: (status, stdout, stderr)."""
    out, err = io.StringIO(), io.StringIO()
    saved = sys.argv, sys.stdin
    sys.argv = ["nodeset"] + case["args"]
    sys.stdin = io.StringIO(case["stdin"] or "")
    status = 0
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            nodeset_cli.main()
    except SystemExit as e:
        status = e.code if isinstance(e.code, int) else (0 if e.code is None else 1)
    finally:
        sys.argv, sys.stdin = saved
    return status, out.getvalue().encode(), err.getvalue().encode()


def run(program, case):
    p = subprocess.run([program] + case["args"], input=(case["stdin"] or "").encode(),
                       capture_output=True, timeout=30)
    return p.returncode, p.stdout, p.stderr


def several_numbers(names):
    """Whether any of the names holds more than one number."""
    return any(len(re.findall(r"\d+", name)) > 1 for name in names)


def expand_separator(case):
    """The separator of an -e case (the generator writes -S, when at all, right after -e)."""
    args = case["args"]
    if len(args) > 2 and args[1] == "-S":
        return args[2].replace("\\n", "\n")
    return " "


def verdict(case, theirs, ours):
    """None when the case passes, else what is wrong."""
    (ts, tout, terr), (os_, oout, oerr) = theirs, ours
    if ts != 0:
        if os_ == 0:
            return f"nodeset refuses (status {ts}: {terr.decode().strip()}), nodepart-nodeset accepts"
        if os_ != ts:
            return f"both refuse, status {ts} against {os_}"
        if oout:
            return "refused, yet something on standard output"
        if oerr.count(b"\n") != 1:
            return "refused without exactly one line on standard error"
        return None
    if os_ != 0:
        return f"nodeset accepts, nodepart-nodeset refuses (status {os_}: {oerr.decode().strip()})"
    if tout == oout:
        return None
    separator = expand_separator(case)
    if case["args"][0] == "-e" and separator:
        theirs_names = tout.decode().rstrip("\n").split(separator)
        ours_names = oout.decode().rstrip("\n").split(separator)
        if several_numbers(theirs_names):
            # nodeset lists the names of such sets in the order of its own folded form, which
            # depends on the operations that built it; nodepart-nodeset lists them sorted.
            if sorted(theirs_names) != sorted(ours_names) or len(set(ours_names)) != len(ours_names):
                return "expanded names are another set"
            return None
    if case["args"][0] == "-e" and not separator and sorted(tout) == sorted(oout):
        return None  # names run together: the same bytes in another order is all one can tell
    if case["args"][0] == "-f" and several_numbers(NodeSet(tout.decode().strip())):
        t, o = tout.decode().rstrip("\n"), oout.decode().rstrip("\n")
        if not oout.endswith(b"\n") or "\n" in o:
            return "folded text not one line"
        try:
            # Compared as the names' texts: a negative number alone is folded as its text
            # ("ox-22n[1-2]"), which ClusterShell reads back as another pattern, theirs as ours.
            if NodeSet(o) != NodeSet(t) and set(NodeSet(o)) != set(NodeSet(t)):
                return "folded text is another set"
        except Exception as e:  # a text ClusterShell cannot read
            return f"folded text unreadable ({e})"
        if len(o) > len(t):
            return f"folded text longer than nodeset's ({len(o)} > {len(t)})"
        return None
    return "different output"


# ---------------------------------------------------------------------------------------------
# Folds of several numbers: never longer than nodeset's


def set_tag(index):
    """Letters that set a random set's names apart from every other set's: "qa_", "qb_", ..."""
    letters = ""
    while True:
        letters = "abcdefghijklmnopqrstuvwxyz"[index % 26] + letters
        index //= 26
        if index == 0:
            return "q" + letters + "_"


def random_set(r, index):
    """The names of a random set of two or three numbers: a few products and scattered names,
    all of one pattern led by the set's tag."""
    depth = r.choice([2, 3])
    texts = r.choice([["a", "b", "c"], ["r", "-n", "p"], ["x", "y", "z"]])
    top = r.choice([3, 6, 10, 14])
    tuples = set()
    for _ in range(r.randint(0, 3)):
        dims = []
        for _ in range(depth):
            lo = r.randint(0, top)
            dims.append(range(lo, lo + r.randint(1, 4)))
        tuples.update(itertools.product(*dims))
    for _ in range(r.randint(1, 12)):
        tuples.add(tuple(r.randint(0, top) for _ in range(depth)))
    padded = r.random() < 0.2  # the first number zero-padded to two digits
    return sorted(set_tag(index) + "".join(
        texts[d] + (str(v).zfill(2) if padded and d == 0 else str(v)) for d, v in enumerate(t))
        for t in tuples)


def top_level_items(text):
    """The items of a folded text: split at the commas outside brackets."""
    items, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c == "[":
            depth += 1
        elif c == "]":
            depth -= 1
        elif c == "," and depth == 0:
            items.append(text[start:i])
            start = i + 1
    items.append(text[start:])
    return items


def compare_fold(names_and_ours):
    """(our length, nodeset's length, what is wrong or None) for one set."""
    names, ours = names_and_ours
    theirs = str(NodeSet.fromlist(names))
    if NodeSet(ours) != NodeSet.fromlist(names):
        return len(ours), len(theirs), f"folded to another set: {ours} for {theirs}"
    if len(ours) > len(theirs):
        return len(ours), len(theirs), f"longer than nodeset's: {ours} for {theirs}"
    return len(ours), len(theirs), None


def fold_lengths(program, count, seed, pool):
    """Folds `count` random sets of two and three numbers in one run of the program (each set's
    names carry a tag of their own, so that each is a pattern of its own, folded alone) and
    compares each fold with nodeset's. Returns the failures as (set, what is wrong)."""
    r = random.Random(seed)
    sets = [random_set(r, i) for i in range(count)]
    p = subprocess.run([program, "-f"], input="".join(n + "\n" for s in sets for n in s).encode(),
                       capture_output=True, timeout=120)
    if p.returncode != 0:
        return [(None, f"status {p.returncode}: {p.stderr.decode().strip()}")]
    ours = {}
    for item in top_level_items(p.stdout.decode().rstrip("\n")):
        ours.setdefault(item.split("_", 1)[0] + "_", []).append(item)
    folds = [",".join(ours.get(set_tag(i), [])) for i in range(count)]
    results = pool.map(compare_fold, zip(sets, folds), chunksize=256)
    total_ours = sum(o for o, _, _ in results)
    total_theirs = sum(t for _, t, _ in results)
    longer = sum(1 for o, t, _ in results if o > t)
    print(f"folds of {count} random sets of two and three numbers (seed {seed}): {longer} longer "
          f"than nodeset's; {total_ours} bytes in all against nodeset's {total_theirs}")
    return [(sets[i], wrong) for i, (_, _, wrong) in enumerate(results) if wrong]


EDGE_VALUES = [0, 1, 9, 10, 99, 100, 10**19 - 1, 10**19, 2**63, 2**64 - 3, 2**64 - 1]


def random_edge_set(r, index):
    """The names of a random set of one number whose values reach 0 and 2^64 - 1, unpadded or
    padded up to 22 digits, led by the set's tag."""
    names = set()
    for _ in range(r.randint(1, 6)):
        lo = max(0, min(2**64 - 1, r.choice(EDGE_VALUES) + r.randint(-2, 2)))
        hi = min(2**64 - 1, lo + r.choice([0, 1, 2, 5]))
        step = r.choice([1, 1, 1, 2, 3])
        pad = r.choice([0, 0, len(str(hi)), len(str(hi)) + 1, 22])
        names.update(set_tag(index) + "n" + str(v).zfill(pad) for v in range(lo, hi + 1, step))
    return sorted(names)


def edge_folds(program, count, seed, pool):
    """Folds `count` random sets of one number at the ends of 64 bits in one run of the program
    and compares each fold with nodeset's, byte for byte. Returns the failures."""
    r = random.Random(seed)
    sets = [random_edge_set(r, i) for i in range(count)]
    p = subprocess.run([program, "-f"], input="".join(n + "\n" for s in sets for n in s).encode(),
                       capture_output=True, timeout=120)
    if p.returncode != 0:
        return [(None, f"status {p.returncode}: {p.stderr.decode().strip()}")]
    ours = {item.split("_", 1)[0] + "_": item
            for item in top_level_items(p.stdout.decode().rstrip("\n"))}
    theirs = pool.map(str, map(NodeSet.fromlist, sets), chunksize=256)
    print(f"folds of {count} random sets of one number at the ends of 64 bits (seed {seed}): "
          f"{sum(1 for i, t in enumerate(theirs) if ours.get(set_tag(i)) != t)} differ")
    return [(sets[i], f"folded to {ours.get(set_tag(i))} for {t}")
            for i, t in enumerate(theirs) if ours.get(set_tag(i)) != t]


def intentional(case):
    for reason, matches in INTENTIONAL:
        if matches(case):
            return reason
    return None


# ---------------------------------------------------------------------------------------------
# How nodeset reads its text and its options: corners written out, each run through the real
# /usr/bin/nodeset (their reading of arguments and standard input is what is checked, so the
# in-process oracle, which hands over Python strings, would not do)


# Python's own white space (str.isspace(), what str.split() and str.strip() go by), and
# characters beside it that are not white space.
SPACES = [c for c in range(0x110000) if chr(c).isspace()]
NOT_SPACES = [0x00, 0x7f, 0x80, 0x84, 0xa1, 0x180e, 0x1681, 0x200b, 0x200c, 0x2027, 0x202a,
              0x205e, 0x2060, 0x3001, 0xfeff]


def reading_cases():
    """(case, expected): expected is None where nodepart-nodeset must agree with nodeset (by
    verdict()), else (reason, nodeset's (status, stdout), nodepart-nodeset's (status, stdout))
    for a difference made on purpose, both sides checked."""
    cases = []

    def agree(args, stdin=None):
        cases.append(({"args": args, "stdin": stdin, "malformed": False}, None))

    def differ(reason, args, theirs, ours, stdin=None):
        cases.append(({"args": args, "stdin": stdin, "malformed": False}, (reason, theirs, ours)))

    for c in SPACES + NOT_SPACES:
        ch = chr(c)
        if c != 0:  # an argument cannot hold a NUL
            # A line break (splitlines), or inside a name; around items.
            agree(["-f", f"n1{ch}n2", f"{ch}a[1-2]{ch}"])
            agree(["-f", f"n1,{ch}n2{ch}"])
            # Inside brackets: around the numbers, a comma, a dash and a step.
            agree(["-f", f"n[{ch}1{ch}-{ch}3{ch},{ch}-5{ch}/{ch}1{ch}]"])
        # Inside brackets on standard input, which is split at white space first.
        agree(["-f"], f"n[1,{ch}2]\n")
        # Between the words of standard input; in a comment, which only '\n' ends.
        agree(["-f"], f"n1{ch}n2\na1 #x{ch}a2\na3\nb1{ch}#x\nb3\n")
    # Separators nodeset decodes, and those it refuses with status 1 (all commands decode it).
    for sep in ["\\777", "\\x41", "\\u00e9", "\\U0001F600", "\\a\\b", "\\q", '"', "x'y",
                "\\\\"]:
        agree(["-e", "-S", sep, "n[1-2]"])
    for sep in ["\\x", "\\x4", "\\xg0", "\\u12", "\\U00110000", "\\", "a\\", "\\N", "\\N{",
                "\\N{}", "\\N{NOSUCH}"]:
        agree(["-e", "-S", sep, "n[1-2]"])
        agree(["-f", "-S", sep, "n1"])
    agree(["-e", "-S", "\\ud800", "n[1-2]"])
    agree(["-e", "-S", "\\udfff", "n[1-2]"])
    agree(["-S", "\\x", "n1"])                  # no command: a usage error first
    # An operation with nothing after it: status 1.
    for op in ["-x", "-i", "-X", "--exclude", "--intersection", "--xor"]:
        agree(["-f", "n1", op])
    agree(["-f", "--", "n1", "-x"])
    agree(["-c", "n1", "-x", "n2", "-i"])
    agree(["n1", "-x"])                         # no command: status 2
    # The widest range nodeset takes: fewer than 10^9 numbers from start to end.
    agree(["-c", "n[0-999999998/100000000]"])
    agree(["-c", "n[1-999999999/100000000]"])
    agree(["-c", "n[7-1000000005/100000000]"])

    named = "a named character in -S (\\N{...}) is refused: no table of names here"
    differ(named, ["-e", "-S", "\\N{EM DASH}", "n[1-2]"], (0, "n1\u2014n2\n"), (1, ""))
    differ(named, ["-f", "-S", "\\N{SPACE}", "n1"], (0, "n1\n"), (1, ""))
    surrogate = ("a surrogate in -S (\\ud800) is refused with every command (nodeset fails only "
                 "when it writes one, for -e of two names or more)")
    differ(surrogate, ["-f", "-S", "\\ud800", "n1"], (0, "n1\n"), (1, ""))
    differ(surrogate, ["-e", "-S", "\\udfff", "n1"], (0, "n1\n"), (1, ""))
    quotes = "quotes in -S are characters (nodeset evaluates the text as Python source)"
    differ(quotes, ["-e", "-S", "'", "n[1-2]"], (1, ""), (0, "n1'n2\n"))
    differ(quotes, ["-e", "-S", "a'''b", "n[1-2]"], (1, ""), (0, "n1a'''bn2\n"))
    differ(quotes, ["-e", "-S", "'''+'''", "n[1-2]"], (0, "n1n2\n"), (0, "n1'''+'''n2\n"))
    digits = ("numbers are ASCII digits only (nodeset reads any digit Python's int() takes, "
              "and prints it in ASCII)")
    differ(digits, ["-f", "n[\u0663]"], (0, "n3\n"), (1, ""))
    differ(digits, ["-f", "n[\uff13-\uff15]"], (0, "n[3-5]\n"), (1, ""))
    differ(digits, ["-f", "n[1_0]"], (0, "n10\n"), (1, ""))
    differ(digits, ["-f", "n[+3]"], (0, "n3\n"), (1, ""))
    differ(digits, ["-f", "n\u0663"], (0, "n3\n"), (0, "n\u0663\n"))
    wide = "a range of 10^9 numbers or more from start to end is taken when its names are few"
    differ(wide, ["-c", "n[0-999999999/100000000]"], (1, ""), (0, "10\n"))
    differ(wide, ["-c", "n[7-1000000006/100000000]"], (1, ""), (0, "10\n"))
    return cases


def run_real(program, case):
    p = subprocess.run([program] + case["args"], input=(case["stdin"] or "").encode(),
                       capture_output=True, timeout=30, env={**os.environ, "LC_ALL": "C.UTF-8"})
    return p.returncode, p.stdout, p.stderr


def check_readings(program, pool):
    """Runs reading_cases() through both programs; prints each failure. Returns how many."""
    cases = reading_cases()
    theirs = pool.starmap(run_real, [(NODESET, c) for c, _ in cases])
    ours = pool.starmap(run_real, [(program, c) for c, _ in cases])
    failed = 0
    for (case, expected), t, o in zip(cases, theirs, ours):
        if expected is None:
            wrong = verdict(case, t, o)
        else:
            reason, want_theirs, want_ours = expected
            got_theirs, got_ours = (t[0], t[1].decode()), (o[0], o[1].decode())
            wrong = None
            if got_theirs != want_theirs:
                wrong = f"nodeset no longer does what the difference says: {got_theirs!r}"
            elif got_ours != want_ours:
                wrong = f"not the documented difference ({reason}): {got_ours!r}"
            elif o[0] != 0 and o[2].count(b"\n") != 1:
                wrong = "refused without exactly one line on standard error"
        if wrong:
            failed += 1
            print(f"FAIL reading: {wrong}\n  args: {case['args']!r}\n  stdin: {case['stdin']!r}\n"
                  f"  nodeset: {t!r}\n  ours:    {o!r}")
    print(f"{len(cases)} reading cases (white space, inside brackets too, separators, trailing "
          f"operations, digits, range width) against {NODESET}: {failed} failed")
    return failed


def report(differences, failures, cases, theirs, ours, show, label=lambda case: ""):
    """Prints the cases of each listed difference, the failures by kind, and the first `show`
    failures in full (`label` adds what tells a case apart, such as its configuration)."""
    for reason, indexes in differences.items():
        print(f"intentional difference, {len(indexes)} cases: {reason}")
    kinds = {}
    for i, wrong in failures:
        kinds.setdefault(wrong.split(" (")[0], []).append(i)
    for kind, indexes in kinds.items():
        print(f"{len(indexes)} cases: {kind}: {indexes[:10]}")
    for i, wrong in failures[:show]:
        c = cases[i]
        print(f"FAIL case {i}{label(c)}: {wrong}\n  args: {c['args']!r}\n"
              f"  stdin: {c['stdin']!r}\n  nodeset: {theirs[i]!r}\n  ours:    {ours[i]!r}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("program")
    ap.add_argument("--cases", type=int, default=10000)
    ap.add_argument("--seed", type=int, default=20261221)
    ap.add_argument("--spot", type=int, default=300)
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    ap.add_argument("--show", type=int, default=10, help="failing cases to print in full")
    ap.add_argument("--corpus", help="also write the corpus, as JSON lines, to this file")
    ap.add_argument("--fold-sets", type=int, default=10000,
                    help="random sets of several numbers whose folds are compared in length")
    opts = ap.parse_args()

    started = time.monotonic()
    cases = corpus(opts.seed, opts.cases)
    if opts.corpus:
        with open(opts.corpus, "w") as f:
            for c in cases:
                f.write(json.dumps(c) + "\n")

    # Worker processes run both sides of each case: ClusterShell's option parser alone costs
    # 2 ms a case, and threads starting processes contend for the interpreter lock.
    spot = random.Random(opts.seed).sample(range(len(cases)), min(opts.spot, len(cases)))
    with multiprocessing.get_context("fork").Pool(opts.jobs) as pool:
        theirs = pool.map(oracle, cases, chunksize=64)
        oracle_time = time.monotonic() - started
        ours = pool.starmap(run, [(opts.program, c) for c in cases], chunksize=64)
        real = dict(zip(spot, pool.starmap(run, [(NODESET, cases[i]) for i in spot])))
        readings_failed = check_readings(opts.program, pool)
        fold_failures = fold_lengths(opts.program, opts.fold_sets, opts.seed, pool)
        fold_failures += edge_folds(opts.program, opts.fold_sets // 5, opts.seed, pool)

    failures, differences = [], {}
    for i, i_real in real.items():
        if i_real[:2] != theirs[i][:2]:
            failures.append((i, f"in-process oracle differs from {NODESET}: {i_real[:2]} against "
                                f"{theirs[i][:2]}"))
    for i, case in enumerate(cases):
        wrong = verdict(case, theirs[i], ours[i])
        if wrong is None:
            continue
        reason = intentional(case)
        if reason:
            differences.setdefault(reason, []).append(i)
        else:
            failures.append((i, wrong))

    accepted = sum(1 for t in theirs if t[0] == 0)
    same = sum(1 for t, o in zip(theirs, ours) if t[0] == 0 and t[:2] == o[:2])
    malformed = sum(1 for c in cases if c["malformed"])
    print(f"{len(cases)} cases (seed {opts.seed}): {accepted} accepted by nodeset, "
          f"{len(cases) - accepted} refused ({malformed} generated malformed); "
          f"{len(real)} checked against {NODESET} itself; "
          f"oracle {oracle_time:.1f}s, whole run {time.monotonic() - started:.1f}s")
    print(f"of the accepted: {same} byte for byte, {accepted - same} with names of several "
          f"numbers compared as sets (order of -e, shape of -f) or differing as listed below")
    report(differences, failures, cases, theirs, ours, opts.show)
    for names, wrong in fold_failures[:opts.show]:
        print(f"FAIL fold: {wrong}\n  names: {names!r}")
    if fold_failures:
        print(f"{len(fold_failures)} folds failed")
    if failures or readings_failed:
        print(f"{len(failures) + readings_failed} cases failed")
    if failures or readings_failed or fold_failures:
        return 1
    print("all cases agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
