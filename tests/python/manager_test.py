#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""nodepart.Manager, Partition and Group: the partition manager's rules and errors through Python,
against a small model of the rules written here, against nodepart-partitions export, and shared
between threads."""
import json
import os
import random
import subprocess
import tempfile
import threading
import unittest

import nodepart


def raised(call):
    """What `call` raised, as (class name, text, cause, member), or None."""
    try:
        call()
    except nodepart.ManagerError as err:
        return (type(err).__name__, str(err), err.cause, getattr(err, "member", None))
    return None


class Model:
    """The manager's rules, plainly: a list of [id, members or None], every lookup a scan."""

    def __init__(self):
        self.parts = None

    def _index(self, pid):
        for i, (id_, _) in enumerate(self.parts or []):
            if id_ == pid:
                return i
        return None

    def holder(self, member):
        for i, (_, members) in enumerate(self.parts or []):
            if members is not None and member in members:
                return i
        return None

    def create(self, pid, members):
        if self._index(pid) is not None:
            return ("PartitionExistsError", "partition exists", "partition exists", None)
        for member in members or []:
            if self.holder(member) is not None:
                return ("NodeExistsError", "node exists: " + member, "node exists", member)
        if self.parts is None:
            self.parts = []
        self.parts.append([pid, None if members is None else list(members)])
        return None

    def add(self, pid, member):
        at = self._index(pid)
        if at is None:
            return ("PartitionNotFoundError", "partition not found", "partition not found", None)
        if self.holder(member) is not None:
            return ("NodeExistsError", "node exists: " + member, "node exists", member)
        if self.parts[at][1] is None:
            self.parts[at][1] = []
        self.parts[at][1].append(member)
        return None

    def resolve(self, labels):
        nodes, parts = [], []
        for label in labels:
            at = self.holder(label)
            if at is None:
                continue
            if label not in nodes:
                nodes.append(label)
            if self.parts[at][0] not in parts:
                parts.append(self.parts[at][0])
        return nodes, parts

    def to_json(self):
        if self.parts is None:
            return "null"
        return json.dumps([{"ID": i, "Members": m} for i, m in self.parts],
                          separators=(",", ":"), ensure_ascii=False)


def layout_of(manager):
    return [(p.id, p.members) for p in manager.get_partitions() or []]


class Rules(unittest.TestCase):
    def test_a_new_manager_holds_nothing_and_its_list_is_absent(self):
        m = nodepart.Manager()
        self.assertIsNone(m.get_partitions())
        self.assertEqual(len(m), 0)
        self.assertEqual(m.to_json(), "null")
        self.assertEqual(repr(m), "Manager(partitions=0)")
        for lookup in [m.lookup_partition_by_id, m.lookup_partition_by_member_id, m.lookup_member]:
            self.assertIsNone(lookup("p1"))
        self.assertFalse(m.contains_member("p1"))
        self.assertFalse(m.contains_partition("p1"))

    def test_refusals_carry_the_library_text_and_cause_and_change_nothing(self):
        cases = [  # name, setup, refused call, (class, text, cause, member)
            ("an ID taken", [("c", "p1", ["a"])], ("c", "p1", None),
             ("PartitionExistsError", "partition exists", "partition exists", None)),
            ("an ID taken, with members held: the ID is checked first", [("c", "p1", ["a"])],
             ("c", "p1", ["a"]),
             ("PartitionExistsError", "partition exists", "partition exists", None)),
            ("the second member held", [("c", "p1", ["b"])], ("c", "p2", ["a", "b"]),
             ("NodeExistsError", "node exists: b", "node exists", "b")),
            ("the first held member is named", [("c", "p1", ["b", "c"])],
             ("c", "p2", ["a", "c", "b"]),
             ("NodeExistsError", "node exists: c", "node exists", "c")),
            ("no such partition", [], ("a", "p1", "a"),
             ("PartitionNotFoundError", "partition not found", "partition not found", None)),
            ("no such partition, the member held elsewhere: the ID is checked first",
             [("c", "p1", ["a"])], ("a", "p2", "a"),
             ("PartitionNotFoundError", "partition not found", "partition not found", None)),
            ("a member held by another partition", [("c", "p1", ["a"]), ("c", "p2", None)],
             ("a", "p2", "a"), ("NodeExistsError", "node exists: a", "node exists", "a")),
            ("a member held by the very partition", [("c", "p1", ["a"])], ("a", "p1", "a"),
             ("NodeExistsError", "node exists: a", "node exists", "a")),
            ("IDs compare exactly", [("c", "p1", None)], ("a", "P1", "a"),
             ("PartitionNotFoundError", "partition not found", "partition not found", None)),
        ]
        for name, setup, call, expected in cases:
            with self.subTest(name):
                m = nodepart.Manager()
                for op, pid, arg in setup:
                    (m.create_partition if op == "c" else m.add_node_to_partition)(pid, arg)
                before, json_before = layout_of(m), m.to_json()
                op, pid, arg = call
                method = m.create_partition if op == "c" else m.add_node_to_partition
                self.assertEqual(raised(lambda: method(pid, arg)), expected)
                self.assertEqual(layout_of(m), before)
                self.assertEqual(m.to_json(), json_before)

    def test_exception_classes(self):
        cases = [  # call on a manager holding p1 = [a], class, its other base
            (lambda m: m.create_partition("p1"), nodepart.PartitionExistsError, None),
            (lambda m: m.add_node_to_partition("p9", "b"), nodepart.PartitionNotFoundError,
             LookupError),
            (lambda m: m.add_node_to_partition("p1", "a"), nodepart.NodeExistsError, None),
        ]
        for call, cls, other in cases:
            with self.subTest(cls.__name__):
                m = nodepart.Manager()
                m.create_partition("p1", ["a"])
                with self.assertRaises(cls) as caught:
                    call(m)
                err = caught.exception
                self.assertIsInstance(err, nodepart.ManagerError)
                self.assertIsInstance(err, Exception)
                self.assertEqual(err.text, str(err))
                self.assertEqual(cls.__module__, "nodepart")
                if other is not None:
                    self.assertIsInstance(err, other)
                self.assertEqual(isinstance(err, LookupError), other is LookupError)

    def test_a_refused_list_leaves_its_members_free(self):
        m = nodepart.Manager()
        m.create_partition("p1", ["b"])
        with self.assertRaises(nodepart.NodeExistsError):
            m.create_partition("p2", ["a", "b"])
        self.assertFalse(m.contains_partition("p2"))
        self.assertFalse(m.contains_member("a"))
        m.create_partition("p2", ["a"])  # neither the ID nor "a" was kept by the refusal
        self.assertEqual(layout_of(m), [("p1", ["b"]), ("p2", ["a"])])

    def test_lists_as_given(self):
        cases = [  # members given, stored, len
            (None, None, 0),
            ([], [], 0),
            (["a", "a"], ["a", "a"], 2),
            (["c", "a", "b"], ["c", "a", "b"], 3),
            ([""], [""], 1),
        ]
        for given, stored, length in cases:
            with self.subTest(given=given):
                m = nodepart.Manager()
                m.create_partition("p", given)
                p = m.lookup_partition_by_id("p")
                self.assertEqual(p.members, stored)
                self.assertEqual(len(p), length)
                self.assertEqual(list(p), stored or [])
                self.assertEqual(m.to_json(),
                                 json.dumps([{"ID": "p", "Members": stored}], separators=(",", ":")))

    def test_an_absent_list_is_made_by_the_first_member(self):
        m = nodepart.Manager()
        m.create_partition("p1")
        p = m.lookup_partition_by_id("p1")
        self.assertIsNone(p.members)
        self.assertEqual(m.to_json(), '[{"ID":"p1","Members":null}]')
        m.add_node_to_partition("p1", "x")
        self.assertEqual(p.members, ["x"])
        self.assertEqual(m.to_json(), '[{"ID":"p1","Members":["x"]}]')

    def test_orders_of_creation_and_insertion(self):
        m = nodepart.Manager()
        for pid in ["z", "a", "m"]:
            m.create_partition(pid)
        for pid, member in [("a", "n3"), ("z", "n9"), ("a", "n1"), ("m", "n0"), ("a", "n2")]:
            m.add_node_to_partition(pid, member)
        self.assertEqual(layout_of(m), [("z", ["n9"]), ("a", ["n3", "n1", "n2"]), ("m", ["n0"])])
        self.assertEqual([p.id for p in m.get_partitions()], ["z", "a", "m"])
        self.assertEqual(len(m), 3)

    def test_lookups_compare_exactly(self):
        m = nodepart.Manager()
        m.create_partition("Rack1", ["nid01", "Login"])
        cases = [  # text, partition ID found by ID, by member, member found
            ("Rack1", "Rack1", None, None),
            ("rack1", None, None, None),
            ("nid01", None, "Rack1", "nid01"),
            ("NID01", None, None, None),
            ("nid01 ", None, None, None),
            ("login", None, None, None),
            ("Login", None, "Rack1", "Login"),
        ]
        for text, by_id, by_member, member in cases:
            with self.subTest(text=text):
                found = m.lookup_partition_by_id(text)
                self.assertEqual(found.id if found else None, by_id)
                self.assertEqual(m.contains_partition(text), by_id is not None)
                found = m.lookup_partition_by_member_id(text)
                self.assertEqual(found.id if found else None, by_member)
                self.assertEqual(m.lookup_member(text), member)
                self.assertEqual(m.contains_member(text), member is not None)

    def test_members_must_be_a_list_of_strings(self):
        m = nodepart.Manager()
        for members in ["ab", [1], ["a", None]]:
            with self.subTest(members=members), self.assertRaises(TypeError):
                m.create_partition("p", members)
        self.assertIsNone(m.get_partitions())


class Views(unittest.TestCase):
    def test_a_view_sees_later_additions(self):
        m = nodepart.Manager()
        m.create_partition("p1", ["a"])
        p = m.lookup_partition_by_id("p1")
        snapshot = p.members
        for name in ["p2", "p3", "p4", "p5", "p6"]:  # the list grows past its first room
            m.create_partition(name, [name + "-n"])
        m.add_node_to_partition("p1", "b")
        self.assertEqual(p.members, ["a", "b"])
        self.assertEqual(snapshot, ["a"])  # .members is a new list each time
        self.assertEqual(len(p), 2)
        self.assertIn("b", p)
        self.assertEqual(repr(p), "Partition('p1', members=2)")

    def test_membership_is_this_partitions(self):
        m = nodepart.Manager()
        m.create_partition("p1", ["a", "b"])
        m.create_partition("p2", ["c"])
        p1 = m.lookup_partition_by_id("p1")
        cases = [("a", True), ("b", True), ("c", False), ("d", False), ("A", False), (1, False),
                 (None, False)]
        for member, held in cases:
            with self.subTest(member=member):
                self.assertEqual(member in p1, held)

    def test_iteration_is_over_a_snapshot(self):
        m = nodepart.Manager()
        m.create_partition("p1", ["a"])
        p = m.lookup_partition_by_id("p1")
        seen = []
        for member in p:
            seen.append(member)
            m.add_node_to_partition("p1", member + "x")  # not seen by this iteration
        self.assertEqual(seen, ["a"])
        self.assertEqual(p.members, ["a", "ax"])

    def test_equality_and_hash_by_manager_and_place(self):
        m, other = nodepart.Manager(), nodepart.Manager()
        for manager in [m, other]:
            manager.create_partition("p1", ["a"])
            manager.create_partition("p2")
        by_id = m.lookup_partition_by_id("p1")
        self.assertEqual(by_id, m.lookup_partition_by_member_id("a"))
        self.assertEqual(by_id, m.get_partitions()[0])
        self.assertEqual(hash(by_id), hash(m.get_partitions()[0]))
        self.assertNotEqual(by_id, m.get_partitions()[1])
        self.assertNotEqual(by_id, other.lookup_partition_by_id("p1"))
        self.assertNotEqual(by_id, "p1")
        self.assertEqual(len({*m.get_partitions(), *m.get_partitions(), by_id}), 2)

    def test_a_view_keeps_its_manager(self):
        m = nodepart.Manager()
        m.create_partition("p1", ["a", "b"])
        p = m.lookup_partition_by_id("p1")
        del m
        self.assertEqual((p.id, p.members, "a" in p), ("p1", ["a", "b"], True))

    def test_views_are_not_made_directly(self):
        with self.assertRaises(TypeError):
            nodepart.Partition()


class Differential(unittest.TestCase):
    IDS = ["p0", "p1", "p2", "P1", "p 1", ""]
    MEMBERS = ["a", "b", "c", "d", "A", "e\"q", "f\\g", "n[1-2]", "é"]

    def check_views(self, model, views):
        for at, view in views:
            pid, members = model.parts[at]
            self.assertEqual((view.id, view.members, len(view)), (pid, members, len(members or [])))

    def test_random_operations_agree_with_the_model(self):
        rng = random.Random(20270104)
        m, model, views = nodepart.Manager(), Model(), []
        for step in range(4000):
            op = rng.randrange(10)
            pid = rng.choice(self.IDS)
            member = rng.choice(self.MEMBERS)
            with self.subTest(step=step, op=op, pid=pid, member=member):
                if op < 2:
                    members = None if rng.random() < 0.3 else [
                        rng.choice(self.MEMBERS) for _ in range(rng.randrange(4))]
                    self.assertEqual(raised(lambda: m.create_partition(pid, members)),
                                     model.create(pid, members))
                elif op < 5:
                    self.assertEqual(raised(lambda: m.add_node_to_partition(pid, member)),
                                     model.add(pid, member))
                elif op == 5:
                    found = m.lookup_partition_by_id(pid)
                    at = model._index(pid)
                    self.assertEqual(found is None, at is None)
                    self.assertEqual(m.contains_partition(pid), at is not None)
                    if found is not None:
                        views.append((at, found))
                elif op == 6:
                    found = m.lookup_partition_by_member_id(member)
                    at = model.holder(member)
                    self.assertEqual(found is None, at is None)
                    self.assertEqual(m.lookup_member(member), None if at is None else member)
                    self.assertEqual(m.contains_member(member), at is not None)
                    if found is not None:
                        self.assertEqual(found.id, model.parts[at][0])
                        views.append((at, found))
                elif op == 7:
                    labels = [rng.choice(self.MEMBERS) for _ in range(rng.randrange(5))]
                    group = nodepart.Group("g", labels)
                    self.assertEqual((group.get_node_ids(m), group.get_partitions(m)),
                                     model.resolve(labels))
                elif op == 8 and views:
                    at, view = rng.choice(views)
                    held = model.holder(member) == at
                    self.assertEqual(member in view, held)
                else:
                    self.assertEqual(layout_of(m), [tuple(p) for p in model.parts or []])
                    self.assertEqual(len(m), len(model.parts or []))
        self.check_views(model, views)
        self.assertGreater(len(model.parts), 3)  # the walk reached a manager worth comparing
        self.assertEqual(m.to_json(), model.to_json())


class Export(unittest.TestCase):
    def test_to_json_is_what_nodepart_partitions_export_writes(self):
        program = os.environ.get("NODEPART_PARTITIONS")
        if not program:
            self.skipTest("NODEPART_PARTITIONS names no nodepart-partitions")
        layout = [
            {"ID": "rack1", "Members": ["n1", "n2", "n1"]},
            {"ID": "empty", "Members": []},
            {"ID": "absent", "Members": None},
            {"ID": "rack1", "Members": ["x"]},
            {"ID": "q\"uote\\d é", "Members": ["n2", "tab\there", "<&>"]},
        ]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "layout.json")
            with open(path, "w", encoding="utf-8") as out:
                json.dump(layout, out)
            exported = subprocess.run([program, "--layout", path, "export"], check=True,
                                      capture_output=True).stdout
        # The command reads a layout as the manager's operations: each partition created with
        # an absent list, then one addition per member, a refusal skipping only that step.
        m = nodepart.Manager()
        for entry in layout:
            if raised(lambda: m.create_partition(entry["ID"])) is not None:
                continue
            for member in entry["Members"] or []:
                raised(lambda: m.add_node_to_partition(entry["ID"], member))
        self.assertEqual(m.to_json().encode() + b"\n", exported)
        self.assertEqual(len(m), 4)


class Groups(unittest.TestCase):
    def manager(self):
        m = nodepart.Manager()
        m.create_partition("test1", ["nid0003", "nid0001"])
        m.create_partition("test2", ["nid0002"])
        return m

    def test_resolutions(self):
        cases = [  # labels, node IDs, partitions
            (["nid0001", "nid0002", "hello"], ["nid0001", "nid0002"], ["test1", "test2"]),
            (["nid0001", "nid0003", "world"], ["nid0001", "nid0003"], ["test1"]),
            ([], [], []),
            (["hello", "NID0001"], [], []),
            (["nid0002", "nid0002", "nid0001", "nid0002"], ["nid0002", "nid0001"],
             ["test2", "test1"]),
            (["test1"], [], []),  # a partition ID is not a member
        ]
        m = self.manager()
        for labels, nodes, parts in cases:
            with self.subTest(labels=labels):
                group = nodepart.Group("g", labels)
                self.assertEqual(group.get_node_ids(m), nodes)
                self.assertEqual(group.get_partitions(m), parts)

    def test_a_new_manager_resolves_nothing(self):
        group = nodepart.Group("g", ["nid0001"])
        self.assertEqual(group.get_node_ids(nodepart.Manager()), [])
        self.assertEqual(group.get_partitions(nodepart.Manager()), [])

    def test_the_group_itself(self):
        labels = ["nid0001", "x"]
        group = nodepart.Group("racks", labels)
        labels.append("y")  # the group keeps a copy
        self.assertEqual((group.name, group.labels), ("racks", ["nid0001", "x"]))
        self.assertEqual(repr(group), "Group('racks', ['nid0001', 'x'])")
        with self.assertRaises(TypeError):
            group.get_node_ids("not a manager")
        with self.assertRaises(TypeError):
            nodepart.Group("g", "nid0001")


class Threads(unittest.TestCase):
    THREADS = 8
    EACH = 400

    def run_threads(self, work):
        threads = [threading.Thread(target=work, args=(t,)) for t in range(self.THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    def test_threads_adding_distinct_members(self):
        m = nodepart.Manager()
        m.create_partition("shared")

        def work(t):
            m.create_partition(f"own{t}")
            for i in range(self.EACH):
                m.add_node_to_partition("shared" if i % 2 else f"own{t}", f"t{t}n{i}")

        self.run_threads(work)
        parts = m.get_partitions()
        self.assertEqual(len(parts), self.THREADS + 1)
        self.assertEqual(sum(len(p) for p in parts), self.THREADS * self.EACH)
        for t in range(self.THREADS):
            own = m.lookup_partition_by_id(f"own{t}")
            self.assertEqual(own.members, [f"t{t}n{i}" for i in range(0, self.EACH, 2)])
        shared = m.lookup_partition_by_id("shared").members
        self.assertEqual(len(set(shared)), len(shared))

    def test_threads_racing_for_the_same_members(self):
        m = nodepart.Manager()
        m.create_partition("p")
        won = [0] * self.THREADS

        def work(t):
            for i in range(self.EACH):
                if raised(lambda: m.add_node_to_partition("p", f"n{i}")) is None:
                    won[t] += 1

        self.run_threads(work)
        self.assertEqual(sum(won), self.EACH)  # each member placed once, by one thread
        self.assertEqual(sorted(m.lookup_partition_by_id("p").members),
                         sorted(f"n{i}" for i in range(self.EACH)))


if __name__ == "__main__":
    unittest.main()
