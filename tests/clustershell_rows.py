#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""How far ClusterShell's own test suite agrees with nodepart-nodeset (by hand, not run by CI).

Reads the test files of a checkout of ClusterShell (tests/CLINodesetTest.py, NodeSetTest.py,
RangeSetTest.py, RangeSetNDTest.py: whichever of them DIR holds), takes out the rows of their
assertions that need no resolver of the tests' own, runs PROGRAM on each and counts how many
agree:

  - CLINodesetTest.py: each self._nodeset_t(args, stdin, expected_stdout[, rc]) whose arguments
    are literals (or a helper's `args + [...]`, expanded with each list the helper is called
    with), but those of group commands, options or '@' (they need the tests' group files);
  - NodeSetTest.py, RangeSetTest.py: assertEqual(str(NodeSet(TEXT)), FOLD), assertEqual(
    len(NodeSet(TEXT)), COUNT), the same of RangeSet (as -R), and assertRaises(
    NodeSetParseError, NodeSet, TEXT) (and of RangeSet), TEXT and the results literals;
  - RangeSetNDTest.py: no row has a command-line form; its rows are counted as left out.

A row agrees byte for byte, or (-f of names of several numbers) with a fold that ClusterShell
reads as the same set and no longer than the expected one; a refusal agrees with any status but
0. The files themselves stay outside this repository.

usage: clustershell_rows.py DIR PROGRAM [--show N]
"""
import argparse
import ast
import os
import re
import subprocess
import sys

GROUP_OPTIONS = {"-s", "--groupsource", "-l", "-ll", "-lll", "-L", "-LL", "-LLL", "-r",
                 "--regroup", "-a", "--all", "-G", "--groupbase", "--groupsources", "-d",
                 "--debug", "--groupsconf"}


def literal(node, env):
    """The value of a literal expression, a name of `env`, or a sum of them; else raises."""
    if isinstance(node, ast.Name) and node.id in env:
        return env[node.id]
    if isinstance(node, ast.BinOp) and isinstance(node.op, ast.Add):
        return literal(node.left, env) + literal(node.right, env)
    return ast.literal_eval(node)


def is_self_call(node, name):
    return (isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)
            and isinstance(node.func.value, ast.Name) and node.func.value.id == "self"
            and node.func.attr == name)


def cli_rows(tree):
    """(args, stdin, expected stdout, expected status) of CLINodesetTest.py; and rows left out."""
    rows, left = [], 0
    for cls in [n for n in tree.body if isinstance(n, ast.ClassDef)]:
        methods = {f.name: f for f in cls.body if isinstance(f, ast.FunctionDef)}
        # Classes that set up a resolver of their own: their rows need the tests' group files.
        if any("resolver" in ast.dump(f).lower() for f in methods.values()
               if f.name in ("setUp", "setUpClass")):
            left += sum(1 for n in ast.walk(cls) if is_self_call(n, "_nodeset_t"))
            continue
        helpers = {name: f for name, f in methods.items()
                   if [a.arg for a in f.args.args][1:2] == ["args"]}

        def calls(function, env):
            nonlocal left
            env = dict(env)
            for node in function.body:  # literal lists named in the method (ndnodes = [...])
                if (isinstance(node, ast.Assign) and len(node.targets) == 1
                        and isinstance(node.targets[0], ast.Name)):
                    try:
                        env[node.targets[0].id] = ast.literal_eval(node.value)
                    except ValueError:
                        pass
            for node in ast.walk(function):
                if is_self_call(node, "_nodeset_t"):
                    try:
                        values = [literal(a, env) for a in node.args]
                        values += [literal(k.value, env) for k in node.keywords
                                   if k.arg == "expected_rc"]
                    except (ValueError, TypeError, SyntaxError):
                        left += 1
                        continue
                    args, stdin, out = values[0], values[1], values[2]
                    status = values[3] if len(values) > 3 else 0
                    if (out is None or any(a in GROUP_OPTIONS or a.startswith("--groupsource")
                                           or "@" in a for a in args)
                            or (stdin and "@" in stdin)):
                        left += 1
                        continue
                    rows.append((list(args), stdin, out, status))
                elif (isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)
                      and isinstance(node.func.value, ast.Name) and node.func.value.id == "self"
                      and node.func.attr in helpers and function.name not in helpers):
                    try:
                        bound = literal(node.args[0], env)
                    except (ValueError, TypeError, SyntaxError):
                        continue
                    calls(helpers[node.func.attr], {"args": bound})

        for name, f in methods.items():
            if name not in helpers:
                calls(f, {})
    return rows, left


def call_of(node, cls):
    """TEXT when `node` is cls(TEXT) with a literal string, else None."""
    if (isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id == cls
            and len(node.args) == 1 and not node.keywords):
        try:
            value = ast.literal_eval(node.args[0])
        except ValueError:
            return None
        return value if isinstance(value, str) else None
    return None


def object_rows(tree):
    """The rows of NodeSetTest.py and RangeSetTest.py, as command lines; and rows left out."""
    rows, left = [], 0
    for node in ast.walk(tree):
        if not is_self_call(node, "assertEqual") and not is_self_call(node, "assertRaises"):
            continue
        if node.func.attr == "assertRaises" and len(node.args) == 3:
            error = node.args[0]
            kind = error.id if isinstance(error, ast.Name) else ""
            cls = node.args[1].id if isinstance(node.args[1], ast.Name) else ""
            try:
                text = ast.literal_eval(node.args[2])
            except ValueError:
                left += 1
                continue
            if (kind, cls) in (("NodeSetParseError", "NodeSet"), ("RangeSetParseError", "RangeSet")) \
                    and isinstance(text, str) and "@" not in text:
                rows.append(((["-R"] if cls == "RangeSet" else []) + ["-f", "--", text], None,
                             None, 1))
            else:
                left += 1
            continue
        if node.func.attr != "assertEqual" or len(node.args) < 2:
            continue
        for got, want in (node.args[:2], node.args[1::-1]):
            if not isinstance(got, ast.Call) or not isinstance(got.func, ast.Name):
                continue
            if got.func.id not in ("str", "len") or len(got.args) != 1:
                continue
            for cls, extra in (("NodeSet", []), ("RangeSet", ["-R"])):
                text = call_of(got.args[0], cls)
                if text is None:
                    continue
                if "@" in text or "*" in text or "?" in text:  # groups or wildcards
                    left += 1
                    continue
                try:
                    expected = ast.literal_eval(want)
                except ValueError:
                    continue
                if got.func.id == "str" and isinstance(expected, str):
                    rows.append((extra + ["-f", "--", text], None, (expected + "\n").encode(), 0))
                elif got.func.id == "len" and isinstance(expected, int):
                    rows.append((extra + ["-c", "--", text], None, f"{expected}\n".encode(), 0))
    return rows, left


def agrees(row, status, out):
    """None when the row agrees, else what differs; and whether it agreed as a set."""
    args, _, expected, want_status = row
    if want_status != 0:
        return (None if status != 0 else "accepted where refused"), False
    if status != 0:
        return f"refused (status {status})", False
    if out == expected:
        return None, False
    if "-f" in args and "-R" not in args:
        from ClusterShell.NodeSet import NodeSet
        try:
            ours, theirs = out.decode().strip(), expected.decode().strip()
            if (NodeSet(ours) == NodeSet(theirs) or set(NodeSet(ours)) == set(NodeSet(theirs))) \
                    and len(ours) <= len(theirs):
                return None, True
        except Exception:  # a text ClusterShell cannot read
            pass
    return "different output", False


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("dir")
    ap.add_argument("program")
    ap.add_argument("--show", type=int, default=20)
    opts = ap.parse_args()
    total = {"rows": 0, "bytes": 0, "sets": 0, "failed": 0, "left": 0}
    shown = 0
    for name, extract in (("CLINodesetTest.py", cli_rows), ("NodeSetTest.py", object_rows),
                          ("RangeSetTest.py", object_rows), ("RangeSetNDTest.py", None)):
        path = os.path.join(opts.dir, name)
        if not os.path.exists(path):
            print(f"{name}: not in {opts.dir}")
            continue
        with open(path, encoding="utf-8") as f:
            tree = ast.parse(f.read(), path)
        if extract is None:
            left = sum(1 for n in ast.walk(tree) if is_self_call(n, "assertEqual"))
            rows = []
        else:
            rows, left = extract(tree)
        counts = {"bytes": 0, "sets": 0, "failed": 0}
        for row in rows:
            args, stdin, _, _ = row
            p = subprocess.run([opts.program] + args, input=(stdin or "").encode(),
                               capture_output=True, timeout=30)
            wrong, as_set = agrees(row, p.returncode, p.stdout)
            if wrong is None:
                counts["sets" if as_set else "bytes"] += 1
                continue
            counts["failed"] += 1
            if shown < opts.show:
                shown += 1
                print(f"FAIL {name}: {wrong}\n  args: {args!r} stdin: {stdin!r}\n"
                      f"  expected: {row[2]!r} status {row[3]}\n  ours: {p.stdout!r} status "
                      f"{p.returncode} {p.stderr.decode().strip()}")
        print(f"{name}: {len(rows)} rows, {counts['bytes']} byte for byte, {counts['sets']} the "
              f"same set in a fold no longer, {counts['failed']} failed; {left} left out")
        total["rows"] += len(rows)
        total["left"] += left
        for k in counts:
            total[k] += counts[k]
    agreed = total["bytes"] + total["sets"]
    share = 100.0 * agreed / total["rows"] if total["rows"] else 0.0
    print(f"all: {total['rows']} rows, {agreed} agree ({share:.1f}%: {total['bytes']} byte for "
          f"byte, {total['sets']} as sets), {total['failed']} failed; {total['left']} left out")
    return 1 if total["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
