#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Differential test of the nodepart module against ClusterShell's NodeSet and RangeSet.

A seeded corpus of random node sets (prefixes, paddings, ranges, steps, names of two numbers,
duplicates, the operators ',', '!', '&' and '^' inside the text) and of malformed ones, and of
random range sets, each read by both; for each case both must raise or neither, and then agree
on str() (for names of several numbers: a text ClusterShell reads as the same set, no longer than
its own), len(), the iteration order, `in`, every operation (operator, in-place form, named
method), indexing and slicing (a slice as Python slices ClusterShell's order), split(),
contiguous(), autostep and fromlist(); the changes by one element or several (add, remove,
discard, pop, clear, updaten, add_range), nsiter(), slices(), fromone(), the subset tests, the
reflected operators with Python's sets, and a copy and a pickle round trip; regroup(), groups()
and fromall() with one group configuration read by both. Exits 1 at the first difference,
printing the case.

usage: clustershell_differential.py [--cases N] [--seed S]
"""
import argparse
import copy
import operator as ops
import os
import pickle
import random
import sys
import tempfile

from ClusterShell.NodeSet import NodeSet as TheirNodeSet
from ClusterShell.NodeSet import NodeSetParseError as TheirNodeSetParseError
from ClusterShell.NodeUtils import GroupResolverConfig
from ClusterShell.RangeSet import RangeSet as TheirRangeSet
from ClusterShell.RangeSet import RangeSetParseError as TheirRangeSetParseError

import nodepart

PREFIXES = ["n", "node", "rack", "c", "x-", "gpu"]


def number_range(r, padded):
    width = r.choice([2, 3]) if padded else 0
    lo = r.randrange(0, 40)
    form = r.random()
    if form < 0.4:
        return f"{lo:0{width}d}"
    hi = lo + r.randrange(0, 30)
    text = f"{lo:0{width}d}-{hi:0{width}d}"
    if form > 0.85:
        text += f"/{r.randrange(1, 4)}"
    return text


def item(r):
    prefix = r.choice(PREFIXES)
    if r.random() < 0.08:
        return prefix  # a name without numbers
    padded = r.random() < 0.25
    ranges = ",".join(number_range(r, padded) for _ in range(r.randrange(1, 4)))
    text = f"{prefix}[{ranges}]" if r.random() < 0.8 else f"{prefix}{number_range(r, padded).split('-')[0].split('/')[0]}"
    if r.random() < 0.12:  # a second number
        text += f"-p[{r.randrange(0, 3)}-{r.randrange(3, 6)}]"
    return text


def expression(r):
    text = item(r)
    for _ in range(r.randrange(0, 4)):
        text += r.choice([",", ",", ",", "!", "&", "^"]) + item(r)
    return text


MALFORMED = ["n[1-", "n[3-1]", "n[]", "n1]", "n[1-2]]", "n[1-2/0]", "n[a-b]", "n[1,,2]", "n[[1]]",
             "n[1-2][", "n[1-2/]", ",n1", "n1,", "n[01-2]", "n[1-2-]", "n[-]"]


def malformed(r):
    bad = r.choice(MALFORMED)
    return bad if r.random() < 0.5 else expression(r) + "," + bad


def range_text(r):
    parts = []
    for _ in range(r.randrange(1, 4)):
        form = r.random()
        if form < 0.15:
            lo = r.randrange(1, 9)
            parts.append(f"-{lo + r.randrange(0, 4)}--{lo}")
        else:
            parts.append(number_range(r, form > 0.8))
    return ",".join(parts)


RANGE_MALFORMED = ["1-", "3-1", "a", "1-2/0", "1,,2", "01-2", "1-2/x", "-"]


class Failure(Exception):
    pass


def same(what, case, ours, theirs):
    if ours != theirs:
        raise Failure(f"{what} of {case!r}: nodepart {ours!r}, ClusterShell {theirs!r}")


def same_names(what, case, ours, theirs):
    """The names of a result: in ClusterShell's order, which for names of several numbers is
    its fold's (not a sorted one), so those compare as sets."""
    ours, theirs = list(ours), list(theirs)
    if several_numbers(theirs) or several_numbers(ours):
        same(what, case, set(ours), set(theirs))
        same(what + " (each once)", case, len(ours), len(set(ours)))
    else:
        same(what, case, ours, theirs)


def several_numbers(names):
    return any(sum(1 for _ in __import__("re").finditer(r"\d+", name)) > 1 for name in names)


def same_fold(case, ours, theirs, names):
    """The fold: ClusterShell's text, or for names of several numbers one that reads as the
    same set and is no longer."""
    if not several_numbers(names):
        same("str", case, str(ours), str(theirs))
        return
    if TheirNodeSet(str(ours)) != theirs or len(str(ours)) > len(str(theirs)):
        raise Failure(f"fold of {case!r}: nodepart {str(ours)!r}, ClusterShell {str(theirs)!r}")


def outcome(make):
    try:
        return make(), None
    except (nodepart.NodeSetParseError, TheirNodeSetParseError, nodepart.RangeSetParseError,
            TheirRangeSetParseError) as err:
        return None, err


def random_slice(r, length):
    start = r.choice([None, r.randrange(-length - 2, length + 3)])
    stop = r.choice([None, r.randrange(-length - 2, length + 3)])
    step = r.choice([None, 1, 1, 2, 3, -1, -2])
    return slice(start, stop, step)


# The share of the cases that also run the changes and the round trips: every method still meets
# a hundred sets or so at --cases 300, and the run costs about what it did without them.
CHANGED_SHARE = 0.35


def changed(make, change):
    """The set `make()` gives after `change(set)`, and the type of the exception it raised."""
    s = make()
    try:
        change(s)
    except Exception as err:  # compared by type with the other side's
        return s, type(err)
    return s, None


def outcome_of(make):
    """What `make()` gives, with its type, or the type of the exception it raises."""
    try:
        result = make()
    except Exception as err:  # compared by type with the other side's
        return type(err)
    return type(result), result


def same_change(what, case, ours, theirs, compare):
    """A change made to both sides: the same exception type, and then the same set."""
    (our_set, our_err), (their_set, their_err) = ours, theirs
    same(what + " raises", case, our_err, their_err)
    if our_err is None:
        compare(what, case, our_set, their_set)


def same_round_trips(what, case, ours, theirs, compare):
    """copy.copy() and a pickle round trip give the same set, its autostep kept."""
    for how, trip in [("copy", copy.copy), ("pickle", lambda s: pickle.loads(pickle.dumps(s)))]:
        back = trip(ours)
        same(f"{what} {how} ==", case, back == ours, True)
        same(f"{what} {how} autostep", case, back.autostep, ours.autostep)
        compare(f"{what} {how}", case, back, trip(theirs))


def check_nodeset_changes(r, case, other_case, names):
    """add, remove, clear, updaten, nsiter, striter and the autostep accessors, and the round
    trips, on both sides."""
    def compare(what, case, ours, theirs):
        same_names(what, case, ours, theirs)

    def both(make_ours, make_theirs, change, what):
        same_change(what, case, changed(make_ours, change), changed(make_theirs, change), compare)

    ours = lambda: nodepart.NodeSet(case)
    theirs = lambda: TheirNodeSet(case)
    present = r.choice(names) if names else "zz9"
    for what, change in [(f"add({other_case!r})", lambda s: s.add(other_case)),
                         (f"remove({present!r})", lambda s: s.remove(present)),
                         ("remove('zz9')", lambda s: s.remove("zz9")),
                         (f"remove({case!r})", lambda s: s.remove(case)),
                         ("clear()", lambda s: s.clear()),
                         (f"updaten([{other_case!r}, 'zz9'])",
                          lambda s: s.updaten([other_case, "zz9"]))]:
        both(ours, theirs, change, what)
    same_names("striter", case, nodepart.NodeSet(case).striter(), TheirNodeSet(case).striter())
    same_names("nsiter", case, [str(n) for n in nodepart.NodeSet(case).nsiter()],
               [str(n) for n in TheirNodeSet(case).nsiter()])
    same("nsiter types", case, {type(n) for n in nodepart.NodeSet(case).nsiter()} - {nodepart.NodeSet},
         set())
    autostep = r.randrange(2, 5)
    stepped, their_stepped = nodepart.NodeSet(case), TheirNodeSet(case)
    stepped.set_autostep(autostep)
    their_stepped.set_autostep(autostep)
    same("get_autostep", case, stepped.get_autostep(), their_stepped.get_autostep())
    if not several_numbers(names):
        same("set_autostep str", case, str(stepped), str(their_stepped))
    same_round_trips("NodeSet", case, stepped, their_stepped,
                     lambda what, case, a, b: same_fold(what + " " + case, a, b, names))


def check_nodeset(r, case, other_case):
    ours, our_err = outcome(lambda: nodepart.NodeSet(case))
    theirs, their_err = outcome(lambda: TheirNodeSet(case))
    if (our_err is None) != (their_err is None):
        raise Failure(f"{case!r}: nodepart raises {our_err!r}, ClusterShell {their_err!r}")
    if our_err is not None:
        if not isinstance(our_err, ValueError) or our_err.offset is None:
            raise Failure(f"{case!r}: the error {our_err!r} has no offset or is no ValueError")
        return
    names = list(theirs)
    same_names("iteration", case, ours, names)
    same("len", case, len(ours), len(theirs))
    same_fold(case, ours, theirs, names)
    for name in r.sample(names, min(3, len(names))) + ["zz9"]:
        same(f"{name!r} in", case, name in ours, name in theirs)
    autostep = r.randrange(2, 5)
    if not several_numbers(names):
        same(f"autostep {autostep}", case, str(nodepart.NodeSet(case, autostep=autostep)),
             str(TheirNodeSet(case, autostep=autostep)))
    # Indexing and slicing, in ClusterShell's order: for names of several numbers its order is its
    # fold's, which nodepart's sorted one need not be.
    for index in [0, -1, r.randrange(-len(names) - 2, len(names) + 2)]:
        if several_numbers(names):
            break
        same(f"[{index}]", case, outcome_index(ours, index), outcome_index(theirs, index))
    for _ in range(3):
        sl = random_slice(r, len(names))
        if several_numbers(names):
            same(f"[{sl}] count", case, len(ours[sl]), len(names[sl]))
        else:
            same(f"[{sl}]", case, list(ours[sl]), sorted(names[sl], key=names.index))
    parts = r.randrange(1, 6)
    if several_numbers(names):
        # Cut in each one's order (as for slicing above): the same sizes, covering the set once.
        mine = [set(p) for p in ours.split(parts)]
        same(f"split({parts}) sizes", case, [len(p) for p in mine],
             [len(p) for p in theirs.split(parts)])
        same(f"split({parts}) union", case, sorted(n for p in mine for n in p), sorted(names))
    else:
        same(f"split({parts})", case, [set(p) for p in ours.split(parts)],
             [set(p) for p in theirs.split(parts)])
    if not several_numbers(names):
        same("contiguous", case, [str(p) for p in ours.contiguous()],
             [str(p) for p in theirs.contiguous()])
    # fromlist, from the names shuffled.
    shuffled = names[:]
    r.shuffle(shuffled)
    same_fold("fromlist " + case, nodepart.NodeSet.fromlist(shuffled), theirs, names)
    # The operations with a second set.
    other, other_theirs = nodepart.NodeSet(other_case), TheirNodeSet(other_case)
    for operator, method, update in [("__or__", "union", "update"),
                                     ("__and__", "intersection", "intersection_update"),
                                     ("__sub__", "difference", "difference_update"),
                                     ("__xor__", "symmetric_difference",
                                      "symmetric_difference_update")]:
        expected = getattr(theirs, operator)(other_theirs)
        label = f"{case!r} {operator} {other_case!r}"
        same_names(label, case, getattr(ours, operator)(other), expected)
        same_names(label + " (named, text)", case, getattr(ours, method)(other_case), expected)
        in_place = nodepart.NodeSet(case)
        getattr(in_place, operator.replace("__", "__i", 1))(other)
        same_names(label + " (in place)", case, in_place, expected)
        updated = nodepart.NodeSet(case)
        getattr(updated, update)(other)
        same_names(label + " (update)", case, updated, expected)
    same("==", case, ours == other, theirs == other_theirs)
    same("== copy", case, ours == nodepart.NodeSet(str(ours)), True)
    if r.random() < CHANGED_SHARE:
        check_nodeset_changes(r, case, other_case, names)


def outcome_index(s, index):
    try:
        return s[index]
    except IndexError:
        return IndexError


def check_rangeset(r, case, other_case):
    ours, our_err = outcome(lambda: nodepart.RangeSet(case))
    theirs, their_err = outcome(lambda: TheirRangeSet(case))
    if (our_err is None) != (their_err is None):
        raise Failure(f"RangeSet {case!r}: nodepart raises {our_err!r}, ClusterShell {their_err!r}")
    if our_err is not None:
        return
    numbers = list(theirs)
    same("RangeSet iteration", case, list(ours), numbers)
    same("RangeSet str", case, str(ours), str(theirs))
    same("RangeSet len", case, len(ours), len(theirs))
    same("RangeSet padding", case, ours.padding, theirs.padding)
    same("RangeSet intiter", case, list(ours.intiter()), list(theirs.intiter()))
    autostep = r.randrange(2, 5)
    same(f"RangeSet autostep {autostep}", case, str(nodepart.RangeSet(case, autostep=autostep)),
         str(TheirRangeSet(case, autostep=autostep)))
    for element in r.sample(numbers, min(2, len(numbers))) + ["7", 7, "007"]:
        same(f"RangeSet {element!r} in", case, element in ours, element in theirs)
    for index in [0, -1, r.randrange(-len(numbers) - 2, len(numbers) + 2)]:
        same(f"RangeSet [{index}]", case, outcome_index(ours, index), outcome_index(theirs, index))
    for _ in range(3):
        sl = random_slice(r, len(numbers))
        same(f"RangeSet [{sl}]", case, str(ours[sl]), str(theirs[sl]))
    parts = r.randrange(1, 5)
    same(f"RangeSet split({parts})", case, [str(p) for p in ours.split(parts)],
         [str(p) for p in theirs.split(parts)])
    if not any(n.startswith("-") for n in numbers):  # ClusterShell fails at a part ending at -1
        same("RangeSet contiguous", case, [str(p) for p in ours.contiguous()],
             [str(p) for p in theirs.contiguous()])
    same("RangeSet fromlist", case, str(nodepart.RangeSet.fromlist(case.split(","))),
         str(TheirRangeSet.fromlist(case.split(","))))
    other, other_theirs = outcome(lambda: nodepart.RangeSet(other_case))[0], outcome(
        lambda: TheirRangeSet(other_case))[0]
    if other is None or other_theirs is None:
        return
    for operator, method in [("__or__", "union"), ("__and__", "intersection"),
                             ("__sub__", "difference"), ("__xor__", "symmetric_difference")]:
        expected = str(getattr(theirs, operator)(other_theirs))
        label = f"RangeSet {case!r} {operator} {other_case!r}"
        same(label, case, str(getattr(ours, operator)(other)), expected)
        same(label + " (named)", case, str(getattr(ours, method)(other)), expected)
        in_place = nodepart.RangeSet(case)
        getattr(in_place, operator.replace("__", "__i", 1))(other)
        same(label + " (in place)", case, str(in_place), expected)
    if r.random() < CHANGED_SHARE:
        check_rangeset_changes(r, case, other_case, numbers)


def check_rangeset_changes(r, case, other_case, numbers):
    """The changes by one element or several, the subset tests, slices(), fromone(), dim(), the
    reflected operators with Python's sets, and the round trips, on both sides."""
    def compare(what, case, ours, theirs):
        same(what, case, (str(ours), list(ours), len(ours)), (str(theirs), list(theirs),
                                                               len(theirs)))

    ours = lambda: nodepart.RangeSet(case)
    theirs = lambda: TheirRangeSet(case)
    present = r.choice(numbers) if numbers else "7"
    number, pad = r.randrange(0, 60), r.choice([0, 0, 2, 3])
    start = r.randrange(-5, 40)
    stop, step = start + r.randrange(-2, 30), r.randrange(1, 4)
    others = {str(n) for n in range(r.randrange(0, 20))} | set(r.sample(numbers, min(2, len(numbers))))
    changes = [
        (f"add({present!r})", lambda s: s.add(present)),
        (f"add({number}, pad={pad})", lambda s: s.add(number, pad=pad)),
        (f"remove({present!r})", lambda s: s.remove(present)),
        (f"remove({number}, pad={pad})", lambda s: s.remove(number, pad=pad)),
        ("remove('007')", lambda s: s.remove("007")),
        (f"discard({present!r})", lambda s: s.discard(present)),
        (f"discard({number})", lambda s: s.discard(number)),
        ("clear()", lambda s: s.clear()),
        (f"add_range({start}, {stop}, {step}, {pad})",
         lambda s: s.add_range(start, stop, step, pad if start >= 0 else 0)),
        (f"union_update({other_case!r})", lambda s: s.union_update(TheirRangeSet(other_case))
         if isinstance(s, TheirRangeSet) else s.union_update(nodepart.RangeSet(other_case))),
        (f"updaten([{other_case!r}, [3, 4]])", lambda s: s.updaten([other_case, [3, 4]])),
    ]
    for what, change in changes:
        same_change("RangeSet " + what, case, changed(ours, change), changed(theirs, change), compare)
    # pop: any element of the set (ClusterShell's is the set's arbitrary one), then the rest.
    for make in [ours, theirs]:
        s = make()
        try:
            popped = s.pop()
        except KeyError:
            same("RangeSet pop of an empty set", case, numbers, [])
            continue
        rest = make()
        rest.remove(popped)
        same("RangeSet pop", case, (popped in numbers, list(s)), (True, list(rest)))
    other, other_theirs = nodepart.RangeSet(other_case), TheirRangeSet(other_case)
    for method in ["issubset", "issuperset", "isdisjoint"]:
        for our_operand, their_operand in [(other, other_theirs), (others, others)]:
            same(f"RangeSet {method}({their_operand})", case,
                 getattr(nodepart.RangeSet(case), method)(our_operand),
                 getattr(TheirRangeSet(case), method)(their_operand))
    for apply in [ops.or_, ops.and_, ops.sub, ops.xor]:
        for operand in [others, frozenset(others), list(others)]:
            expected = outcome_of(lambda: apply(operand, TheirRangeSet(case)))
            result = outcome_of(lambda: apply(operand, nodepart.RangeSet(case)))
            same(f"RangeSet {operand!r} {apply.__name__}", case, result, expected)
    same("RangeSet slices", case, list(nodepart.RangeSet(case).slices()),
         list(TheirRangeSet(case).slices()))
    autostep = r.randrange(2, 5)
    stepped, their_stepped = nodepart.RangeSet(case), TheirRangeSet(case)
    stepped.set_autostep(autostep)
    their_stepped.set_autostep(autostep)
    same("RangeSet get_autostep", case, stepped.get_autostep(), their_stepped.get_autostep())
    same("RangeSet slices with autostep", case, list(stepped.slices()),
         list(their_stepped.slices()))
    same("RangeSet dim", case, nodepart.RangeSet(case).dim(), TheirRangeSet(case).dim())
    for index in [present, number, slice(start, stop, step), slice(None, stop)]:
        try:
            ours_one, our_err = nodepart.RangeSet.fromone(index, pad=pad if start >= 0 else 0), None
        except Exception as err:
            ours_one, our_err = None, type(err)
        try:
            theirs_one, their_err = TheirRangeSet.fromone(index, pad=pad if start >= 0 else 0), None
        except Exception as err:
            theirs_one, their_err = None, type(err)
        same(f"RangeSet fromone({index!r}) raises", case, our_err, their_err)
        if our_err is None:
            compare(f"RangeSet fromone({index!r})", case, ours_one, theirs_one)
    same_round_trips("RangeSet", case, stepped, their_stepped, compare)


GROUPS = {"rack1": "n[1-4]", "rack2": "n[5-8]", "gpus": "n[3-6]", "login": "n9", "all8": "n[1-8]"}


def check_groups(r, directory, count):
    """regroup() and groups() with one configuration: a source whose groups a file holds."""
    groups_file = os.path.join(directory, "groups.txt")
    with open(groups_file, "w") as out:
        out.writelines(f"{name}: {nodes}\n" for name, nodes in GROUPS.items())
    conf = os.path.join(directory, "groups.conf")
    with open(conf, "w") as out:
        out.write("[Main]\ndefault: racks\n[racks]\n"
                  f"map: sed -n 's/^$GROUP: *//p' {groups_file}\n"
                  f"list: sed -n 's/:.*//p' {groups_file}\n")
    ours_resolver = nodepart.GroupResolver(conf)
    theirs_resolver = GroupResolverConfig(conf)
    for _ in range(count):
        case = ",".join(f"n{r.randrange(1, 11)}" for _ in range(r.randrange(1, 10)))
        if r.random() < 0.3:
            case += ",@" + r.choice(sorted(GROUPS))
        ours = nodepart.NodeSet(case, resolver=ours_resolver)
        theirs = TheirNodeSet(case, resolver=theirs_resolver)
        same("groups str", case, str(ours), str(theirs))
        overlap = r.random() < 0.3
        same("regroup", case, ours.regroup(overlap=overlap), theirs.regroup(overlap=overlap))
        same("regroup racks", case, ours.regroup("racks"), theirs.regroup("racks"))
        same("groups", case, {k: (str(a), str(b)) for k, (a, b) in ours.groups().items()},
             {k: (str(a), str(b)) for k, (a, b) in theirs.groups().items()})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cases", type=int, default=400)
    parser.add_argument("--seed", type=int, default=20270104)
    args = parser.parse_args()
    r = random.Random(args.seed)
    try:
        for _ in range(args.cases):
            case = malformed(r) if r.random() < 0.15 else expression(r)
            check_nodeset(r, case, expression(r))
            rcase = r.choice(RANGE_MALFORMED) if r.random() < 0.1 else range_text(r)
            check_rangeset(r, rcase, range_text(r))
        with tempfile.TemporaryDirectory() as directory:
            check_groups(r, directory, max(20, args.cases // 10))
    except Failure as failure:
        print(f"FAIL (seed {args.seed}): {failure}")
        return 1
    print(f"{args.cases} node sets and range sets, and the groups, as ClusterShell's "
          f"(seed {args.seed})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
