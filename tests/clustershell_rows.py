#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""How far ClusterShell's own test suite agrees with nodepart-nodeset (by hand, not run by CI).

Reads the test files of a checkout of ClusterShell (tests/CLINodesetTest.py, NodeSetTest.py,
RangeSetTest.py, RangeSetNDTest.py: whichever of them DIR holds) and walks each test method in
order, statement by statement, with the values it can follow: literals, the sets a method builds
(NodeSet, RangeSet, RangeSetND, NodeSet.fromlist, their copies, autostep and fold_axis, the set
operations as methods, operators and in-place updates), loops over literal ranges and lists, and
the class's own helpers called with literals. Each assertion that a nodeset command line answers
becomes a row:

  - CLINodesetTest.py: each self._nodeset_t(args, stdin, expected_stdout[, rc]), but those of
    classes with a group resolver of their own, of group options or of '@' (they need the tests'
    group files);
  - NodeSet and RangeSet (-R) objects: str() as -f, len() as -c, list() as -e, x[i] as -I i -e,
    x[a:b:c] as -I, contiguous() as --contiguous -f, split(n) as --split=n -f, autostep as
    --autostep, fold_axis as --axis, equality with a literal set as -f read back as a set, and
    assertRaises of a parse error (or of str() under a fold_axis) as a refusal;
  - RangeSetND objects: the set of names n<a>x<b>... their vectors describe, through nodeset -f,
    -c and the rest as for NodeSet (the lines 'a; b' of str() are the names n[a]x[b]).
The set operations become the text's own operators (',', '!', '&', '^', read left to right) or,
once, the options -x, -i, -X. Every other assertion is left out, with its reason counted.

A row agrees byte for byte, or (-f of names of several numbers, or an equality of sets) with a
fold that ClusterShell reads as the same set and no longer than the expected one; a refusal
agrees with any status but 0. Each row also runs through /usr/bin/nodeset (PEER): a row where
the peer disagrees with the test file (the file is newer than the peer, or the peer's own fault)
still measures the file, and is counted apart. The files themselves stay outside this
repository.

usage: clustershell_rows.py DIR PROGRAM [--peer NODESET] [--show N] [--jobs J]
"""
import argparse
import ast
import collections
import concurrent.futures
import os
import subprocess
import sys

GROUP_OPTIONS = {"-s", "--groupsource", "-l", "-ll", "-lll", "-L", "-LL", "-LLL", "-r",
                 "--regroup", "-a", "--all", "-G", "--groupbase", "--groupsources", "-d",
                 "--debug", "--groupsconf", "-q", "--list", "--list-all"}
OPERATORS = {"|": ",", "union": ",", "update": ",", "union_update": ",", "add": ",",
             "&": "&", "intersection": "&", "intersection_update": "&",
             "-": "!", "difference": "!", "difference_update": "!", "remove": "!",
             "discard": "!", "^": "^", "symmetric_difference": "^",
             "symmetric_difference_update": "^"}
FLAGS = {"&": "-i", "!": "-x", "^": "-X"}
ND_SEPARATORS = "xyzwvu"


class Unknown(Exception):
    """A value the walk does not follow."""


class Set:
    """A set the walk follows: its text (read left to right), at most one operation as an
    option, and the options that shape its output."""

    def __init__(self, kind, text, extra=(), autostep=None, axis=None, picked=None):
        self.kind, self.text, self.extra = kind, text, list(extra)
        self.autostep, self.axis, self.picked = autostep, axis, picked

    def copy(self, **changes):
        fields = dict(kind=self.kind, text=self.text, extra=self.extra, autostep=self.autostep,
                      axis=self.axis, picked=self.picked)
        fields.update(changes)
        return Set(**fields)

    def options(self, command):
        opts = ["-R"] if self.kind == "rs" else []
        if self.autostep is not None:
            opts.append(f"--autostep={self.autostep}")
        if self.axis is not None:
            opts.append(f"--axis={self.axis}")
        if self.picked is not None:
            opts.append(f"-I{self.picked}")
        if self.extra:  # an operation given before the sets would apply to standard input
            return opts + command + [self.text] + self.extra
        return opts + command + ["--", self.text]


def top_level(text, chars):
    depth = 0
    for c in text:
        depth += c == "["
        depth -= c == "]"
        if depth == 0 and c in chars:
            return True
    return False


def combine(left, op, right):
    """left op right, as a Set, or Unknown when the notation cannot say it."""
    if isinstance(right, str):
        right = Set(left.kind, right)
    if (not isinstance(right, Set) or right.kind != left.kind or right.extra or right.picked
            is not None or left.picked is not None):
        raise Unknown("operand")
    if not right.text.strip():
        return left.copy(text=left.text if op in ",!^" else "", extra=[] if op == "&" else
                         left.extra)
    if not left.text.strip() and not left.extra:
        if op in ",^":
            return left.copy(text=right.text)
        return left.copy(text="")
    chars = ",!&^" if op != "," else "!&^"
    if left.kind == "rs" and op != ",":  # a range set's text has no operators
        chars = ""
    if not left.extra and chars and not top_level(right.text, chars):
        return left.copy(text=f"{left.text}{op}{right.text}")
    if not left.extra and op != ",":
        return left.copy(extra=[FLAGS[op], right.text])
    raise Unknown("chain")


def nd_text(vectors):
    """The names a RangeSetND's vectors describe: [["0-2", "1"]] is n[0-2]x[1]."""
    names = []
    for vector in vectors:
        pieces = []
        for i, r in enumerate(vector):
            r = r.text if isinstance(r, Set) else str(r)
            pieces.append((ND_SEPARATORS[i - 1] if i else "n") + f"[{r}]")
        names.append("".join(pieces))
    return ",".join(names)


def nd_fold(text):
    """RangeSetND's str() ("0-2; 1-2\\n10; 3\\n") as the fold of those names."""
    names = []
    for line in text.splitlines():
        pieces = []
        for i, r in enumerate(line.split("; ")):
            r = r if r.isdigit() else f"[{r}]"
            pieces.append((ND_SEPARATORS[i - 1] if i else "n") + r)
        names.append("".join(pieces))
    return ",".join(names)


class Walker:
    def __init__(self, cls, module_env):
        self.methods = {f.name: f for f in cls.body if isinstance(f, ast.FunctionDef)}
        self.module_env = module_env
        self.rows, self.left = [], collections.Counter()
        self.depth = 0

    # values -----------------------------------------------------------------------------
    def ev(self, node, env):
        if isinstance(node, ast.Constant):
            return node.value
        if isinstance(node, (ast.List, ast.Tuple)):
            return [self.ev(e, env) for e in node.elts]
        if isinstance(node, ast.Name):
            if node.id in env:
                return env[node.id]
            if node.id in ("AUTOSTEP_DISABLED",):
                return "disabled"
            raise Unknown(node.id)
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.USub):
            value = self.ev(node.operand, env)
            if not isinstance(value, int):
                raise Unknown("negation")
            return -value
        if isinstance(node, ast.BinOp):
            a, b = self.ev(node.left, env), self.ev(node.right, env)
            if isinstance(a, tuple) or isinstance(b, tuple):
                raise Unknown("arithmetic")
            if isinstance(a, Set):
                op = {ast.BitOr: "|", ast.BitAnd: "&", ast.Sub: "-", ast.BitXor: "^"}.get(
                    type(node.op))
                if op is None:
                    raise Unknown("operator")
                return combine(a, OPERATORS[op], b)
            try:
                if isinstance(node.op, ast.Add):
                    return a + b
                if isinstance(node.op, ast.Mult):
                    return a * b
                if isinstance(node.op, ast.Mod):
                    return a % (tuple(b) if isinstance(b, list) else b)
                if isinstance(node.op, ast.Sub):
                    return a - b
            except TypeError as e:
                raise Unknown("arithmetic") from e
            raise Unknown("operator")
        if isinstance(node, ast.Subscript):
            value = self.ev(node.value, env)
            if not isinstance(value, Set) or value.picked is not None or value.extra:
                raise Unknown("subscript")
            s = node.slice
            if isinstance(s, ast.Slice):
                lo = self.ev(s.lower, env) if s.lower else 0
                hi = self.ev(s.upper, env) if s.upper else None
                step = self.ev(s.step, env) if s.step else 1
                if lo < 0 or step < 1 or (hi is not None and hi < 0):
                    raise Unknown("negative slice")
                hi = 100000 if hi is None else hi  # past the end of any set a slice is taken of
                if hi <= lo:
                    return value.copy(text="", extra=[])
                picked = f"{lo}-{hi - 1}" + (f"/{step}" if step > 1 else "")
                return value.copy(picked=picked)
            index = self.ev(s, env)
            if not isinstance(index, int) or index < 0:
                raise Unknown("index")
            return ("item", value.copy(picked=str(index)))
        if isinstance(node, ast.Call):
            return self.ev_call(node, env)
        if isinstance(node, ast.ListComp) and len(node.generators) == 1:
            # [str(ns) for ns in X.contiguous()]
            gen = node.generators[0]
            if (isinstance(node.elt, ast.Call) and isinstance(node.elt.func, ast.Name)
                    and node.elt.func.id == "str" and isinstance(gen.iter, ast.Call)
                    and isinstance(gen.iter.func, ast.Attribute)
                    and gen.iter.func.attr == "contiguous"):
                return ("contiguous", self.ev(gen.iter.func.value, env))
        raise Unknown(type(node).__name__)

    def kwargs(self, node, env):
        return {k.arg: self.ev(k.value, env) for k in node.keywords}

    def ev_call(self, node, env):
        f = node.func
        if isinstance(f, ast.Name):
            name = f.id
            if name in ("NodeSet", "RangeSet", "RangeSetND"):
                kind = {"NodeSet": "ns", "RangeSet": "rs", "RangeSetND": "nd"}[name]
                kw = self.kwargs(node, env)
                if set(kw) - {"autostep", "fold_axis"}:
                    raise Unknown("keyword")
                arg = self.ev(node.args[0], env) if node.args else None
                if isinstance(arg, Set):
                    made = arg.copy(extra=list(arg.extra))
                elif arg is None:
                    made = Set(kind, "")
                elif kind == "nd" and isinstance(arg, list):
                    made = Set("nd", nd_text(arg))
                elif kind == "rs" and isinstance(arg, list) and all(
                        isinstance(i, int) for i in arg):
                    made = Set("rs", ",".join(str(i) for i in arg))
                elif isinstance(arg, str):
                    made = Set(kind, arg)
                else:
                    raise Unknown("constructor")
                if "autostep" in kw:
                    made.autostep = None if kw["autostep"] == "disabled" else kw["autostep"]
                if "fold_axis" in kw:
                    made.axis = axis_option(kw["fold_axis"])
                return made
            if name in ("str", "len", "list", "tuple", "iter") and len(node.args) == 1:
                value = self.ev(node.args[0], env)
                if name == "iter":
                    return value
                if isinstance(value, Set):
                    return (name, value)
                if name == "tuple" and isinstance(value, tuple) and value[0] == "split":
                    return value
                if name == "str" and isinstance(value, (int, str)):
                    return str(value)
                if name == "len" and isinstance(value, (list, str)):
                    return len(value)
                if name in ("list", "tuple") and isinstance(value, list):
                    return value
                raise Unknown(name)
            if name in ("fold", "expand") and len(node.args) == 1:
                value = self.ev(node.args[0], env)
                if isinstance(value, str):
                    return ("str" if name == "fold" else "list", Set("ns", value))
            if name == "range":
                bounds = [self.ev(a, env) for a in node.args]
                if not all(isinstance(b, int) for b in bounds):
                    raise Unknown("range")
                return list(range(*bounds))
            raise Unknown(name)
        if isinstance(f, ast.Attribute):
            if isinstance(f.value, ast.Name) and f.value.id == "copy" and f.attr in (
                    "copy", "deepcopy"):
                value = self.ev(node.args[0], env)
                if isinstance(value, Set):
                    return value.copy()
                raise Unknown("copy")
            if isinstance(f.value, ast.Name) and f.value.id in ("NodeSet", "RangeSet") and \
                    f.attr in ("fromlist", "_fromlist1"):
                items = self.ev(node.args[0], env)
                kind = "ns" if f.value.id == "NodeSet" else "rs"
                if isinstance(items, list) and all(isinstance(i, str) for i in items):
                    made = Set(kind, items[0] if items else "")
                    for item in items[1:]:
                        made = combine(made, ",", item)
                    return made
                raise Unknown("fromlist")
            if isinstance(f.value, ast.Constant) and f.attr == "join":
                items = self.ev(node.args[0], env)
                if isinstance(items, list) and all(isinstance(i, str) for i in items):
                    return f.value.value.join(items)
                raise Unknown("join")
            value = self.ev(f.value, env)
            if isinstance(value, Set):
                if f.attr in OPERATORS and f.attr in ("union", "intersection", "difference",
                                                      "symmetric_difference"):
                    if len(node.args) != 1:
                        raise Unknown("arguments")
                    arg = self.ev(node.args[0], env)
                    if arg is None:
                        arg = ""
                    return combine(value, OPERATORS[f.attr], arg)
                if f.attr == "copy":
                    return value.copy()
                if f.attr == "split" and len(node.args) == 1:
                    return ("split", value, self.ev(node.args[0], env))
            raise Unknown(f.attr)
        raise Unknown("call")

    # statements -------------------------------------------------------------------------
    def run(self, body, env):
        for stmt in body:
            self.statement(stmt, env)

    def forget(self, stmt, env):
        """Names a statement the walk cannot follow may change: no longer followed."""
        for node in ast.walk(stmt):
            if isinstance(node, ast.Name) and isinstance(node.ctx, ast.Store):
                env.pop(node.id, None)
            if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute) and \
                    isinstance(node.func.value, ast.Name):
                env.pop(node.func.value.id, None)
            if isinstance(node, (ast.Attribute, ast.Subscript)) and \
                    isinstance(node.ctx, ast.Store):
                root = node.value
                while isinstance(root, (ast.Attribute, ast.Subscript)):
                    root = root.value
                if isinstance(root, ast.Name):
                    env.pop(root.id, None)

    def statement(self, stmt, env):
        if isinstance(stmt, ast.Assign):
            try:
                value = self.ev(stmt.value, env)
            except Unknown:
                self.forget(stmt, env)
                self.count_asserts(stmt.value, "not followed")
                return
            for target in stmt.targets:
                if isinstance(target, ast.Name):
                    env[target.id] = value
                elif isinstance(target, ast.Attribute) and isinstance(target.value, ast.Name):
                    self.set_attribute(env, target.value.id, target.attr, value)
                else:
                    self.forget(stmt, env)
            return
        if isinstance(stmt, ast.AugAssign) and isinstance(stmt.target, ast.Name):
            try:
                left = self.ev(stmt.target, env)
                op = {ast.BitOr: "|", ast.BitAnd: "&", ast.Sub: "-", ast.BitXor: "^"}.get(
                    type(stmt.op))
                if isinstance(left, Set) and op:
                    env[stmt.target.id] = combine(left, OPERATORS[op], self.ev(stmt.value, env))
                    return
                env[stmt.target.id] = self.ev(ast.BinOp(stmt.target, stmt.op, stmt.value), env)
            except Unknown:
                env.pop(stmt.target.id, None)
            return
        if isinstance(stmt, ast.For):
            try:
                items = self.ev(stmt.iter, env)
                if not isinstance(items, list) or not isinstance(stmt.target, ast.Name):
                    raise Unknown("loop")
            except Unknown:
                self.forget(stmt, env)
                self.count_asserts(stmt, "loop not followed")
                return
            for item in items:
                env[stmt.target.id] = item
                self.run(stmt.body, env)
            return
        if isinstance(stmt, ast.If):
            try:
                cond = self.condition(stmt.test, env)
            except Unknown:
                self.forget(stmt, env)
                self.count_asserts(stmt, "condition not followed")
                return
            self.run(stmt.body if cond else stmt.orelse, env)
            return
        if isinstance(stmt, (ast.With, ast.Try)):
            self.forget(stmt, env)
            self.count_asserts(stmt, "not followed")
            return
        if isinstance(stmt, ast.Expr) and isinstance(stmt.value, ast.Call):
            self.call(stmt.value, env)
            return
        if not isinstance(stmt, (ast.Pass, ast.Return, ast.ClassDef)):
            self.forget(stmt, env)
            self.count_asserts(stmt, "not followed")

    def condition(self, test, env):
        if isinstance(test, ast.Compare) and isinstance(test.left, ast.Attribute) and \
                isinstance(test.left.value, ast.Name) and test.left.value.id == "sys" and \
                test.left.attr == "version_info":
            right = self.ev(test.comparators[0], env)
            op = test.ops[0]
            here = tuple(sys.version_info[:len(right)])
            right = tuple(right)
            return {ast.Lt: here < right, ast.GtE: here >= right, ast.Gt: here > right,
                    ast.LtE: here <= right}[type(op)]
        raise Unknown("condition")

    def set_attribute(self, env, name, attr, value):
        target = env.get(name)
        if not isinstance(target, Set):
            env.pop(name, None)
            return
        if attr == "autostep":
            env[name] = target.copy(autostep=None if value in (None, "disabled") else value)
        elif attr == "fold_axis":
            try:
                env[name] = target.copy(axis=axis_option(value))
            except Unknown:
                env[name] = target.copy(axis="unknown")
        else:
            env.pop(name, None)

    def count_asserts(self, node, reason):
        for n in ast.walk(node):
            if isinstance(n, ast.Call) and isinstance(n.func, ast.Attribute) and \
                    isinstance(n.func.value, ast.Name) and n.func.value.id == "self" and \
                    (n.func.attr.startswith("assert") or n.func.attr == "_nodeset_t"):
                self.left[reason] += 1

    def call(self, node, env):
        f = node.func
        if not isinstance(f, ast.Attribute) or not isinstance(f.value, ast.Name):
            self.count_asserts(node, "not followed")
            return
        owner, name = f.value.id, f.attr
        if owner != "self":
            value = env.get(owner)
            if isinstance(value, Set) and name in OPERATORS and len(node.args) == 1:
                try:
                    arg = self.ev(node.args[0], env)
                    if isinstance(arg, list) and name == "updaten":
                        raise Unknown("updaten")
                    env[owner] = combine(value, OPERATORS[name], "" if arg is None else arg)
                    return
                except Unknown:
                    pass
            if isinstance(value, Set) and name == "clear":
                env[owner] = value.copy(text="", extra=[])
                return
            env.pop(owner, None)
            self.count_asserts(node, "not followed")
            return
        if name == "_nodeset_t":
            self.cli_row(node, env)
        elif name in ("assertEqual", "assertEquals"):
            self.equal_row(node, env)
        elif name == "assertRaises":
            self.raises_row(node, env)
        elif name.startswith("assert") or name == "fail":
            self.left["no command-line form (membership, comparison, types, pickling)"] += 1
        elif name in self.methods and self.depth < 4:
            helper = self.methods[name]
            params = [a.arg for a in helper.args.args][1:]
            defaults = helper.args.defaults
            bound = dict(self.module_env)
            try:
                values = [self.ev(a, env) for a in node.args]
                values += [self.ev(d, {}) for d in defaults[len(defaults) - (len(params) -
                                                                               len(values)):]] \
                    if len(values) < len(params) else []
                bound.update(zip(params, values))
                bound.update(self.kwargs(node, env))
            except (Unknown, ValueError):
                self.count_asserts(helper, "helper arguments not literal")
                return
            self.depth += 1
            self.run(helper.body, bound)
            self.depth -= 1
        else:
            self.count_asserts(node, "not followed")

    # rows -------------------------------------------------------------------------------
    def cli_row(self, node, env):
        try:
            values = [self.ev(a, env) for a in node.args]
            values += [self.ev(k.value, env) for k in node.keywords if k.arg == "expected_rc"]
        except Unknown:
            self.left["arguments not literal"] += 1
            return
        args, stdin, out = values[0], values[1], values[2]
        status = values[3] if len(values) > 3 else 0
        if out is None and status == 0:
            self.left["no expected output"] += 1
            return
        if any(a in GROUP_OPTIONS or a.startswith("--groupsource") or "@" in a for a in args) \
                or (stdin and "@" in stdin):
            self.left["needs the tests' group files"] += 1
            return
        expected = None if out is None else out.encode() if isinstance(out, str) else out
        self.rows.append(Row(list(args), stdin, expected, status))

    def equal_row(self, node, env):
        if len(node.args) < 2:
            return
        for got, want in ((node.args[0], node.args[1]), (node.args[1], node.args[0])):
            try:
                value = self.ev(got, env)
                expected = self.ev(want, env)
            except Unknown:
                continue
            row = self.shape(value, expected)
            if row is not None:
                self.rows.append(row)
                return
        self.left["no command-line form (membership, comparison, types, pickling)"] += 1

    def shape(self, value, expected):
        """The row of `value == expected`, or None when no command line answers it."""
        if isinstance(value, Set) and isinstance(expected, Set):
            if expected.extra or expected.picked or not is_plain(value) or \
                    value.kind != expected.kind or value.kind == "rs":
                return None
            return Row(value.options(["-f"]), None, expected.text, 0, as_set=True)
        if not isinstance(value, tuple) or not isinstance(value[1], Set):
            return None
        what, s = value[0], value[1]
        if not is_plain(s, slicing=what != "item"):
            return None
        if what != "str":  # fold_axis shapes a fold only
            s = s.copy(axis=None)
        if what == "str" and isinstance(expected, str):
            text = nd_fold(expected) if s.kind == "nd" else expected
            return Row(s.options(["-f"]), None, (text + "\n").encode(), 0)
        if what == "len" and isinstance(expected, int) and not isinstance(expected, bool):
            return Row(s.options(["-c"]), None, f"{expected}\n".encode(), 0)
        if what in ("list", "tuple") and isinstance(expected, list) and s.kind != "nd" and \
                all(isinstance(e, (str, int)) for e in expected):
            return Row(s.options(["-e"]), None, (" ".join(map(str, expected)) + "\n").encode(),
                       0)
        if what == "item" and isinstance(expected, (str, int)) and s.kind != "nd" and \
                not isinstance(expected, bool):
            return Row(s.options(["-e"]), None, f"{expected}\n".encode(), 0)
        if what == "contiguous" and isinstance(expected, list) and s.kind != "nd":
            lines = [nd_fold(e) if s.kind == "nd" else e for e in expected]
            return Row(s.options(["--contiguous", "-f"]), None,
                       "".join(e + "\n" for e in lines).encode(), 0)
        if what == "split" and isinstance(expected, list) and expected and all(
                isinstance(e, Set) and is_plain(e) for e in expected) and s.kind == "ns":
            return Row(s.options([f"--split={value[2]}", "-f"]), None,
                       [e.text for e in expected], 0, as_set=True)
        return None

    def raises_row(self, node, env):
        if len(node.args) < 2 or not isinstance(node.args[0], ast.Name):
            self.left["no command-line form (membership, comparison, types, pickling)"] += 1
            return
        error = node.args[0].id
        try:
            env_error = env.get(error)
            if isinstance(env_error, str):  # a helper's expected_exc parameter
                error = env_error
            callee = node.args[1]
            args = [self.ev(a, env) for a in node.args[2:]]
        except Unknown:
            self.left["arguments not literal"] += 1
            return
        parse = error in ("NodeSetParseError", "NodeSetParseRangeError", "RangeSetParseError")
        if parse and isinstance(callee, ast.Name) and callee.id in ("NodeSet", "RangeSet") and \
                len(args) == 1 and isinstance(args[0], str):
            if "@" in args[0]:
                self.left["needs the tests' group files"] += 1
                return
            kind = "rs" if callee.id == "RangeSet" else "ns"
            self.rows.append(Row(Set(kind, args[0]).options(["-f"]), None, None, 1))
            return
        if parse and isinstance(callee, ast.Name) and callee.id == "str" and len(args) == 1 \
                and isinstance(args[0], Set) and is_plain(args[0]):
            self.rows.append(Row(args[0].options(["-f"]), None, None, 1))
            return
        self.left["no command-line form (membership, comparison, types, pickling)"] += 1


def is_plain(s, slicing=True):
    return isinstance(s, Set) and s.axis != "unknown" and (slicing or s.picked is not None)


def axis_option(value):
    """fold_axis (0-based indices, negative from the end) as nodeset's --axis (1-based)."""
    if value is None:
        return None
    if isinstance(value, Set) and value.kind == "rs":
        raise Unknown("axis as a RangeSet")
    if not isinstance(value, list) or not all(isinstance(v, int) for v in value):
        raise Unknown("axis")
    return ",".join(str(v + 1) if v >= 0 else str(v) for v in value)


class Row:
    def __init__(self, args, stdin, expected, status, as_set=False):
        self.args, self.stdin, self.expected, self.status = args, stdin, expected, status
        self.as_set = as_set


def walk_file(tree):
    rows, left = [], collections.Counter()
    module_env = {"NodeSetParseError": "NodeSetParseError",
                  "NodeSetParseRangeError": "NodeSetParseRangeError"}
    for cls in [n for n in tree.body if isinstance(n, ast.ClassDef)]:
        walker = Walker(cls, module_env)
        setups = [f for f in cls.body if isinstance(f, ast.FunctionDef)
                  and f.name in ("setUp", "setUpClass")]
        if any("resolver" in ast.dump(f).lower() for f in setups):
            walker.count_asserts(cls, "needs the tests' group files")
            left.update(walker.left)
            continue
        for name, f in walker.methods.items():
            if name.startswith("test"):
                walker.run(f.body, dict(module_env))
        rows += walker.rows
        left.update(walker.left)
    return rows, left


SAME_SET = """
import sys
from ClusterShell.NodeSet import NodeSet
a, b = NodeSet(sys.argv[1]), NodeSet(sys.argv[2])
# Names listed one by one up to 100,000; past that, ClusterShell's own folds of the two.
same = len(a) == len(b) and (set(a) == set(b) if len(a) <= 100000 else str(a) == str(b))
sys.exit(0 if same else 1)
"""


def same_set(ours, theirs):
    """Whether ClusterShell reads the two texts as the same set (in a child: its folding of
    some sets of several numbers takes minutes, and a text it cannot read is no set)."""
    try:
        return subprocess.run([sys.executable, "-c", SAME_SET, ours, theirs],
                              capture_output=True, timeout=20).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def agrees(row, status, out):
    """None when the output agrees with the row, else what differs; and whether as a set."""
    if row.status != 0:
        return (None if status != 0 else "accepted where refused"), False
    if status != 0:
        return f"refused (status {status})", False
    if row.as_set:
        lines = out.decode(errors="replace").splitlines() or [""]
        wanted = row.expected if isinstance(row.expected, list) else [row.expected]
        if len(lines) == len(wanted) and all(same_set(a, b) for a, b in zip(lines, wanted)):
            exact = lines == wanted
            return None, not exact
        return "different output", False
    if out == row.expected:
        return None, False
    if "-f" in row.args and "-R" not in row.args:
        ours, theirs = out.decode().strip(), row.expected.decode().strip()
        if "\n" not in theirs and same_set(ours, theirs) and len(ours) <= len(theirs):
            return None, True
    return "different output", False


def run(program, row):
    try:
        p = subprocess.run([program] + row.args, input=(row.stdin or "").encode(),
                           capture_output=True, timeout=20)
    except subprocess.TimeoutExpired:
        return -1, b"", b"timed out"
    return p.returncode, p.stdout, p.stderr


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("dir")
    ap.add_argument("program")
    ap.add_argument("--peer", default="/usr/bin/nodeset")
    ap.add_argument("--show", type=int, default=20)
    ap.add_argument("--jobs", type=int, default=4)
    opts = ap.parse_args()
    keys = ("rows", "bytes", "sets", "refused", "wrong", "peer", "peer_ours")
    total = dict.fromkeys(keys, 0)
    total_left = 0
    shown = 0
    for name in ("CLINodesetTest.py", "NodeSetTest.py", "RangeSetTest.py", "RangeSetNDTest.py"):
        path = os.path.join(opts.dir, name)
        if not os.path.exists(path):
            print(f"{name}: not in {opts.dir}")
            continue
        with open(path, encoding="utf-8") as f:
            rows, left = walk_file(ast.parse(f.read(), path))
        counts = dict.fromkeys(keys, 0)
        counts["rows"] = len(rows)
        with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
            ours = list(pool.map(lambda r: run(opts.program, r), rows))
            peers = list(pool.map(lambda r: run(opts.peer, r), rows))
        for row, (status, out, err), (peer_status, peer_out, _) in zip(rows, ours, peers):
            wrong, as_set = agrees(row, status, out)
            peer_wrong, _ = agrees(row, peer_status, peer_out)
            if peer_wrong is not None:
                counts["peer"] += 1
                counts["peer_ours"] += wrong is None
            if wrong is None:
                counts["sets" if as_set else "bytes"] += 1
                continue
            counts["refused" if wrong.startswith("refused") else "wrong"] += 1
            if shown < opts.show:
                shown += 1
                print(f"FAIL {name}: {wrong}{' (the peer too)' if peer_wrong else ''}\n"
                      f"  args: {row.args!r} stdin: {row.stdin!r}\n"
                      f"  expected: {row.expected!r} status {row.status}\n"
                      f"  ours: {out!r} status {status} {err.decode().strip()[:200]}\n"
                      f"  peer: {peer_out!r} status {peer_status}")
        reasons = "; ".join(f"{n} {r}" for r, n in left.most_common())
        print(f"{name}: {counts['rows']} rows, {counts['bytes']} byte for byte, "
              f"{counts['sets']} the same set in a fold no longer, {counts['refused']} refused "
              f"where a result is expected, {counts['wrong']} wrong; the peer disagrees with "
              f"{counts['peer']} (ours agrees with the file on {counts['peer_ours']} of them); "
              f"{sum(left.values())} left out ({reasons})")
        for k in keys:
            total[k] += counts[k]
        total_left += sum(left.values())
    agreed = total["bytes"] + total["sets"]
    share = 100.0 * agreed / total["rows"] if total["rows"] else 0.0
    print(f"all: {total['rows']} rows, {agreed} agree ({share:.1f}%: {total['bytes']} byte for "
          f"byte, {total['sets']} as sets), {total['refused']} refused, {total['wrong']} wrong; "
          f"the peer disagrees with {total['peer']}; {total_left} left out")
    return 1 if total["refused"] + total["wrong"] else 0


if __name__ == "__main__":
    sys.exit(main())
