#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The nodepart module's own behaviour: its errors, its choices of group resolver, its operands'
types, pickling, and sets shared between threads."""
import copy
import operator
import os
import pickle
import tempfile
import threading
import time
import unittest

import nodepart


def groups_conf(test):
    """A groups.conf of one source, local (the group rack: n[1-4]), removed when `test` ends."""
    directory = tempfile.TemporaryDirectory()
    test.addCleanup(directory.cleanup)
    conf = os.path.join(directory.name, "groups.conf")
    with open(conf, "w") as out:
        out.write("[Main]\ndefault: local\n[local]\nmap: echo n[1-4]\nlist: echo rack\n")
    return conf


class Errors(unittest.TestCase):
    def test_parse_errors_carry_the_library_message_offset_and_cause(self):
        cases = [  # text, offset, cause
            ("n[1-", 1, "unbalanced bracket: '[' is never closed"),
            ("n1,x[3-1]", 5, "reversed range: start is after end"),
            ("n[1-2/0]", 6, "step of 0"),
            ("n1,,n2", 3, "empty item"),
            ("n[01-2]", 2, "padding mismatch: a zero-padded range needs bounds of equal width"),
        ]
        for text, offset, cause in cases:
            with self.subTest(text=text):
                with self.assertRaises(nodepart.NodeSetParseError) as caught:
                    nodepart.NodeSet(text)
                err = caught.exception
                self.assertIsInstance(err, ValueError)
                self.assertIsInstance(err, nodepart.NodeSetError)
                self.assertEqual(err.offset, offset)
                self.assertEqual(err.cause, cause)
                self.assertEqual(str(err), f"{cause} at offset {offset}")

    def test_every_reader_of_text_raises_the_parse_error(self):
        s = nodepart.NodeSet("n1")
        for call in [lambda: s.update("n["), lambda: s.union("n["), lambda: "n[" in s,
                     lambda: nodepart.NodeSet.fromlist(["n1", "n["]), lambda: s.issubset("n[")]:
            with self.assertRaises(nodepart.NodeSetParseError):
                call()
        self.assertEqual(str(s), "n1")  # a failed update leaves the set as it was

    def test_range_set_errors(self):
        for text in ["1-", "3-1", "a", "1-2/0"]:
            with self.subTest(text=text), self.assertRaises(nodepart.RangeSetParseError) as caught:
                nodepart.RangeSet(text)
            self.assertIsInstance(caught.exception, ValueError)
            self.assertIsNotNone(caught.exception.cause)

    def test_operators_take_sets_of_their_own_class_only(self):
        s, r = nodepart.NodeSet("n1"), nodepart.RangeSet("1")
        for call in [lambda: s | "n2", lambda: s & 3, lambda: r | "2", lambda: s | r,
                     lambda: s.update(3), lambda: s[1.5], lambda: r["x"]]:
            with self.assertRaises(TypeError):
                call()
        self.assertFalse(s == "n1")
        with self.assertRaises(TypeError):
            hash(s)

    def test_a_wrong_operand_changes_nothing(self):
        # In place or by name, an operand the operation does not take raises TypeError and leaves
        # the set as it was. A RangeSet's named methods take iterables of numbers, not a number.
        in_place = [operator.ior, operator.iand, operator.isub, operator.ixor]
        named = ["update", "intersection_update", "difference_update",
                 "symmetric_difference_update", "union", "intersection", "difference",
                 "symmetric_difference", "issubset", "issuperset"]
        cases = [  # the set, operands its operators refuse, operands its named methods refuse
            (lambda: nodepart.NodeSet("n[1-3]"), ["n2", 3, None, nodepart.RangeSet("1")],
             [3, None, 1.5, nodepart.RangeSet("1"), ["n1"]]),
            (lambda: nodepart.RangeSet("1-3"), ["2", 3, [2], None, nodepart.NodeSet("n1")],
             [3, None, 1.5]),
        ]
        for make, operands, named_operands in cases:
            for apply in in_place:
                for other in operands:
                    s = make()
                    with self.subTest(set=repr(s), op=apply.__name__, other=repr(other)):
                        with self.assertRaises(TypeError):
                            apply(s, other)
                        self.assertEqual(str(s), str(make()))
            for name in named:
                if not hasattr(make(), name):
                    continue
                for other in named_operands:
                    s = make()
                    with self.subTest(set=repr(s), method=name, other=repr(other)):
                        with self.assertRaises(TypeError):
                            getattr(s, name)(other)
                        self.assertEqual(str(s), str(make()))

    def test_operators_give_way_to_the_other_operand(self):
        # An operand of another type gives NotImplemented, so that Python asks that operand's
        # reflected method, for the plain and the in-place forms and for ==.
        class Other:
            def __ror__(self, left):
                return ("|", str(left))

            def __rand__(self, left):
                return ("&", str(left))

            def __rsub__(self, left):
                return ("-", str(left))

            def __rxor__(self, left):
                return ("^", str(left))

            def __eq__(self, left):
                return ("==", str(left))

        cases = [  # operator, in-place form, its symbol
            (operator.or_, operator.ior, "|"), (operator.and_, operator.iand, "&"),
            (operator.sub, operator.isub, "-"), (operator.xor, operator.ixor, "^"),
        ]
        for s in [nodepart.NodeSet("n[1-3]"), nodepart.RangeSet("1-3")]:
            for plain, in_place, symbol in cases:
                with self.subTest(set=repr(s), op=symbol):
                    self.assertEqual(plain(s, Other()), (symbol, str(s)))
                    self.assertEqual(in_place(s, Other()), (symbol, str(s)))
                    dunder = plain.__name__.strip("_")
                    self.assertIs(getattr(s, f"__{dunder}__")(Other()), NotImplemented)
                    self.assertIs(getattr(s, f"__i{dunder}__")(Other()), NotImplemented)
            with self.subTest(set=repr(s), op="=="):
                self.assertEqual(s == Other(), ("==", str(s)))
                self.assertIs(s.__eq__(Other()), NotImplemented)

    def test_a_result_folds_and_resolves_as_its_left_operand(self):
        conf = groups_conf(self)
        cases = [  # the left operand, the right one, the fold of the union with the left's autostep
            (nodepart.NodeSet("n[1,3]", autostep=3, resolver=conf), nodepart.NodeSet("n5"),
             "n[1-5/2]"),
            (nodepart.RangeSet("1,3", autostep=3), nodepart.RangeSet("5"), "1-5/2"),
        ]
        for left, right, folded in cases:
            results = [left | right, left.union(right), left.union(str(right)),
                       (left - right) ^ right, left.copy()]
            results[-1] |= right
            results.append(left.copy())
            results[-1].update(right)
            for result in results:
                with self.subTest(left=repr(left), result=repr(result)):
                    self.assertEqual(result.autostep, 3)
                    self.assertEqual(str(result), folded)
        s = nodepart.NodeSet("n1", resolver=conf)
        for result in [s | nodepart.NodeSet("n2"), s.union("n2"), s.intersection("@rack")]:
            with self.subTest(result=repr(result)):
                self.assertEqual(str(result.union("@rack")), "n[1-4]")

    def test_contiguous_by_the_autostep(self):
        # A NodeSet's autostep keeps a pattern's last run in one step as one part; a RangeSet cuts
        # at every gap whatever its autostep. Each part folds as the set.
        cases = [  # the set, the name of a number, the numbers of each part
            (nodepart.NodeSet("n[1-3,5,7,9,11]", autostep=3), "n{}", [[1, 2, 3], [5, 7, 9, 11]]),
            (nodepart.RangeSet("1-3,5,7,9,11", autostep=3), "{}", [[1, 2, 3], [5], [7], [9], [11]]),
        ]
        for s, name, numbers in cases:
            with self.subTest(set=repr(s)):
                parts = s.contiguous()
                self.assertEqual([list(p) for p in parts],
                                 [[name.format(n) for n in part] for part in numbers])
                self.assertEqual([p.autostep for p in parts], [3] * len(numbers))

    def test_indexes_past_the_end(self):
        s, r = nodepart.NodeSet("n[1-3]"), nodepart.RangeSet("1-3")
        for index in [3, -4, 2**63]:
            with self.subTest(index=index):
                with self.assertRaises((IndexError, OverflowError)):
                    s[index]
                with self.assertRaises((IndexError, OverflowError)):
                    r[index]
        self.assertEqual((s[-3], s[2], r[-1]), ("n1", "n3", "3"))


class Changes(unittest.TestCase):
    def test_remove_of_an_absent_name_raises_key_error_and_changes_nothing(self):
        cases = [  # the set, what is removed, the name the KeyError gives
            (lambda: nodepart.NodeSet("n[1-3],x1"), "n5", "n5"),
            (lambda: nodepart.NodeSet("n[1-3],x1"), "n[2-3],y1", "y1"),
            (lambda: nodepart.NodeSet("n[1-3],x1"), "n[1-4]", "n4"),
            (lambda: nodepart.NodeSet(), "n1", "n1"),
            (lambda: nodepart.RangeSet("1-3"), "4", "4"),
            (lambda: nodepart.RangeSet("1-3"), "01", "01"),
            (lambda: nodepart.RangeSet("1-3"), 2.0 + 2, "4"),
        ]
        for make, absent, named in cases:
            s = make()
            with self.subTest(set=repr(s), absent=absent):
                with self.assertRaises(KeyError) as caught:
                    s.remove(absent)
                self.assertEqual(caught.exception.args, (named,))
                self.assertEqual(s, make())
        s = nodepart.NodeSet("n[1-3],x1")
        s.remove("n[2-3],x1")
        self.assertEqual(str(s), "n1")

    def test_range_set_elements(self):
        # A text is one number as written; a number is written with `pad` digits at least.
        r = nodepart.RangeSet("1-3")
        r.add("05")
        r.add(7, pad=3)
        r.add_range(10, 20, 4)
        r.discard("2")
        r.discard("9")
        r.remove(3)
        self.assertEqual(str(r), "1,05,10,14,18,007")
        for bad in ["1-3", "x", " 5"]:
            with self.subTest(bad=bad), self.assertRaises(nodepart.RangeSetParseError):
                r.add(bad)
        for args in [(3, 1), (1, 5, 0), (0, 10**9), (-3, 2, 1, 2), (1, 3, 1, -1)]:
            with self.subTest(args=args), self.assertRaises(AssertionError):
                r.add_range(*args)
        self.assertEqual(str(r), "1,05,10,14,18,007")
        with self.assertRaises(TypeError):
            r.add(None)


class Pickling(unittest.TestCase):
    def test_round_trips_keep_the_set_and_its_autostep(self):
        cases = [  # how the set is made
            lambda: nodepart.NodeSet("n[-5--3,2],n-5"),
            lambda: nodepart.NodeSet("n[1,01,001,9-10],x[08-11]"),
            lambda: nodepart.NodeSet("rack[1-2]-n[01-04],rack3-n[1,001]", autostep=3),
            lambda: nodepart.NodeSet("n[1-5,7,9,11]", autostep=2, fold_axis=[0]),
            lambda: nodepart.NodeSet("a,b-c,n1.x"),
            lambda: nodepart.NodeSet(),
            # More names than one expression may denote.
            lambda: nodepart.NodeSet("n[1-9000000]") | nodepart.NodeSet("x[1-9000000]"),
            lambda: nodepart.RangeSet("-5--3,0,1,01,001,9-10", autostep=3),
            lambda: nodepart.RangeSet(),
            lambda: nodepart.RangeSet("0-9000000") | nodepart.RangeSet("10000000-19000000"),
        ]
        for make in cases:
            s = make()
            with self.subTest(set=repr(s)[:60]):
                for back in [pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s)]:
                    self.assertIs(type(back), type(s))
                    self.assertEqual(back, s)
                    self.assertEqual(len(back), len(s))
                    self.assertEqual(str(back), str(s))
                    self.assertEqual(back.autostep, s.autostep)

    def test_a_set_whose_fold_reads_back_as_another_is_refused(self):
        # n[-5] folds as "n-5", as ClusterShell writes it, which reads back as another name: no
        # state is better than a wrong one. A copy keeps it.
        s = nodepart.NodeSet("n[-5],x[1-3]")
        self.assertNotEqual(nodepart.NodeSet(str(s)), s)
        with self.assertRaises(ValueError):
            pickle.dumps(s)
        self.assertEqual(copy.copy(s), s)

    def test_a_large_set_is_pickled_as_its_fold(self):
        for s in [nodepart.NodeSet("n[1-5000000]"), nodepart.RangeSet("1-5000000")]:
            with self.subTest(set=repr(s)):
                data = pickle.dumps(s)
                self.assertLess(len(data), 200)
                self.assertEqual(len(pickle.loads(data)), 5000000)

    def test_a_set_comes_back_without_its_resolver(self):
        conf = groups_conf(self)
        s = nodepart.NodeSet("@rack", resolver=conf)
        self.assertEqual(str(copy.copy(s).union("@rack")), "n[1-4]")  # a copy keeps it
        back = pickle.loads(pickle.dumps(s))
        self.assertEqual(str(back), "n[1-4]")
        with self.assertRaises(nodepart.NodeSetParseError):
            back.union("@rack")

    def test_a_state_that_is_not_one(self):
        for cls, state in [(nodepart.NodeSet, ("n[", None, None)), (nodepart.NodeSet, ("n1",)),
                           (nodepart.RangeSet, ("1-", None)), (nodepart.RangeSet, (1, 2, 3))]:
            s = cls.__new__(cls)
            with self.subTest(cls=cls.__name__, state=state):
                with self.assertRaises((ValueError, TypeError)):
                    s.__setstate__(state)


class Resolvers(unittest.TestCase):
    def setUp(self):
        self.conf = groups_conf(self)
        self.dir = os.path.dirname(self.conf)

    def test_a_groups_conf_given_as_a_resolver_or_as_a_path(self):
        resolver = nodepart.GroupResolver(self.conf)
        self.assertEqual(resolver.sources(), ["local"])
        for choice in [resolver, self.conf]:
            with self.subTest(choice=choice):
                s = nodepart.NodeSet("@rack,n9", resolver=choice)
                self.assertEqual(str(s), "n[1-4,9]")
                self.assertEqual(s.regroup(), "@rack,n9")
                self.assertEqual(list(s.groups()), ["@rack"])
                # The sets made from it resolve with it too.
                self.assertEqual(str(s.union("@rack")), "n[1-4,9]")
                self.assertEqual(str(nodepart.NodeSet.fromlist(["@rack"], resolver=choice)),
                                 "n[1-4]")

    def test_fromall(self):
        # Every node of a source: through "all" when the source has it, else every group's.
        conf = os.path.join(self.dir, "two.conf")
        groups = os.path.join(self.dir, "groups.txt")
        with open(groups, "w") as out:
            out.write("rack1: n[1-4]\nrack2: n[3-8]\nlogin: x1\n")
        with open(conf, "w") as out:
            out.write("[Main]\ndefault: local\n[local]\nmap: echo n[1-4]\nlist: echo rack\n"
                      "all: echo n[1-9]\n"
                      f"[file]\nmap: sed -n 's/^$GROUP: *//p' {groups}\n"
                      f"list: sed -n 's/:.*//p' {groups}\n")
        resolver = nodepart.GroupResolver(conf)
        cases = [  # source, the set
            (None, "n[1-9]"), ("local", "n[1-9]"), ("file", "n[1-8],x1"),
        ]
        for source, expected in cases:
            for choice in [resolver, conf]:
                with self.subTest(source=source, choice=repr(choice)):
                    s = nodepart.NodeSet.fromall(source, autostep=2, resolver=choice)
                    self.assertEqual(str(nodepart.NodeSet(s)), expected)
                    self.assertEqual(s.autostep, 2)
                    self.assertEqual(str(s.union("@rack")), str(s | nodepart.NodeSet("n[1-4]")))
        with self.assertRaises(nodepart.NodeSetExternalError):
            nodepart.NodeSet.fromall("nosuch", resolver=resolver)
        with self.assertRaises(nodepart.NodeSetExternalError):
            nodepart.NodeSet.fromall(resolver=nodepart.RESOLVER_NOGROUP)

    def test_no_groups(self):
        s = nodepart.NodeSet("n[1-4]", resolver=nodepart.RESOLVER_NOGROUP)
        with self.assertRaises(nodepart.NodeSetParseError) as caught:
            nodepart.NodeSet("n1,@rack", resolver=nodepart.RESOLVER_NOGROUP)
        self.assertEqual(caught.exception.offset, 3)
        self.assertEqual(s.regroup(), "n[1-4]")
        self.assertEqual(s.groups(), {})

    def test_failures_of_the_groups(self):
        malformed = os.path.join(self.dir, "malformed.conf")
        with open(malformed, "w") as out:
            out.write("map: echo n1\n")
        with self.assertRaises(nodepart.NodeSetExternalError) as caught:
            nodepart.GroupResolver(malformed)
        self.assertIn("before any [section]", str(caught.exception))
        # A file that is not there holds no source, as for nodepart-nodeset --groupsconf.
        missing = nodepart.GroupResolver(os.path.join(self.dir, "missing.conf"))
        self.assertEqual(missing.sources(), [])
        with self.assertRaises(nodepart.NodeSetExternalError):
            nodepart.NodeSet("@a", resolver=missing)
        with self.assertRaises(nodepart.NodeSetExternalError) as caught:
            nodepart.NodeSet("@nosuch:g", resolver=self.conf)
        self.assertNotIsInstance(caught.exception, ValueError)
        with self.assertRaises(TypeError):
            nodepart.NodeSet("n1", resolver=3.5)


class Threads(unittest.TestCase):
    def test_one_set_changed_and_read_by_many_threads(self):
        # Each thread adds its own names to the shared set, in place, and reads it meanwhile;
        # the set ends with every name, and no read sees a set smaller than one seen before.
        shared = nodepart.NodeSet()
        threads, per_thread, failures = 8, 300, []

        def work(t):
            nonlocal shared
            seen = 0
            for i in range(per_thread):
                shared.update(nodepart.NodeSet(f"t{t}n{i}"))
                shared |= nodepart.NodeSet(f"u{t}n[{i * 3}-{i * 3 + 2}]")
                size = len(shared)
                if size < seen:
                    failures.append((size, seen))
                seen = size
                str(shared)

        workers = [threading.Thread(target=work, args=(t,)) for t in range(threads)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        self.assertEqual(failures, [])
        self.assertEqual(len(shared), threads * per_thread * 4)
        self.assertEqual(len(set(shared)), len(shared))

    def test_a_change_under_readers_is_seen_whole_or_not_at_all(self):
        # One thread fills the set by updaten() and empties it by clear(), remove(), pop() or
        # add_range() then difference; readers in other threads (str, len, pickle, iteration)
        # see the set whole or empty, never part of a change.
        cases = [  # the set, the operands of updaten, how it is emptied, its texts
            (nodepart.NodeSet(), [f"n{i}" for i in range(1, 501)] + ["x[1-500]"],
             [lambda s: s.clear(), lambda s: s.remove("n[1-500],x[1-500]")],
             {"", "n[1-500],x[1-500]"}),
            (nodepart.RangeSet(), [str(i) for i in range(1, 501)] + ["1001-1500"],
             [lambda s: s.clear(), lambda s: s.difference_update("1-500,1001-1500")],
             {"", "1-500,1001-1500"}),
        ]
        for shared, operands, empties, texts in cases:
            with self.subTest(set=type(shared).__name__):
                failures, done = [], threading.Event()

                def change():
                    for i in range(30):
                        shared.updaten(operands)
                        empties[i % len(empties)](shared)
                    done.set()

                def read():
                    while not done.is_set():
                        for seen in [str(shared), str(pickle.loads(pickle.dumps(shared))),
                                     str(copy.copy(shared))]:
                            if seen not in texts:
                                failures.append(seen)
                        if len(shared) not in (0, 1000) or len(list(shared)) not in (0, 1000):
                            failures.append(len(shared))
                        time.sleep(0.0001)  # a writer waits while readers overlap

                workers = [threading.Thread(target=change)] + [
                    threading.Thread(target=read) for _ in range(2)]
                for worker in workers:
                    worker.start()
                for worker in workers:
                    worker.join(timeout=120)
                    self.assertFalse(worker.is_alive())
                self.assertEqual(failures[:3], [])

    def test_sets_applied_to_each_other_in_both_orders(self):
        # a |= b and b |= a at once take their locks in one order: neither waits forever.
        a, b = nodepart.RangeSet("1-1000"), nodepart.RangeSet("500-2000")

        def work(x, y):
            for _ in range(2000):
                x |= y
                x &= y | x

        workers = [threading.Thread(target=work, args=pair) for pair in [(a, b), (b, a)]]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join(timeout=60)
            self.assertFalse(worker.is_alive())
        self.assertEqual((str(a), str(b)), ("1-2000", "1-2000"))

    def test_a_set_applied_to_itself(self):
        s = nodepart.NodeSet("n[1-5]")
        s |= s
        self.assertEqual(str(s), "n[1-5]")
        s ^= s
        self.assertEqual(str(s), "")
        r = nodepart.RangeSet("1-5")
        r -= r
        self.assertEqual(len(r), 0)


if __name__ == "__main__":
    unittest.main()
