#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""nodepart.read_partitions against nodepart-partitions on the same files: the same findings
(every field of check's records, and its --format=text lines), the same partitions (export), the
same groups (resolve), the same failures. NODEPART_PARTITIONS names the built command."""
import json
import os
import subprocess
import tempfile
import threading
import unittest

import nodepart

PROGRAM = os.path.abspath(os.environ["NODEPART_PARTITIONS"])

# A configuration with a finding of nearly every kind, one in an included file.
FILES = {
    "slurm.conf": """\
NodeName=n[1-6] CPUs=4
NodeName=n7 CPUs=4 Feature=ssd
PartitionName=p1 Nodes=n[1-3]
PartitionName=p2 Nodes=n[3-4],n99
PartitionName=p1 Nodes=n5
NodeSet=gpus Feature=gpu
Include extra.conf
""",
    "extra.conf": "NodeName=n6 CPUs=8\nPartitionName=empty State=UP\n",
    "layout.json": '[{"ID":"p3","Members":["n4","n7","Bad_Name"]}]',
    "topology.conf": "SwitchName=s1 Nodes=n[1-4]\nSwitchName=top Switches=s[1-2]\n",
    "groups.yaml": "rack:\n  r1: 'n[1-3],n7'\n  r2: 'n[4-5]'\nrow:\n  all: 'n[1-7]'\n",
    # What the other commands read: they refuse an undefined node and one defined twice.
    "clean.conf": "NodeName=n[1-4]\nPartitionName=a Nodes=n[1-2]\nPartitionName=b Nodes=n2,n3\n",
}


def run(args, cwd):
    return subprocess.run([PROGRAM, *args], cwd=cwd, capture_output=True, text=True, check=False)


def record_of(finding):
    """The finding as check's JSON record holds it, without level, time and message."""
    record = {"error": finding.text, **finding.fields, "where": finding.where}
    if finding.included_from:
        record["included"] = ", ".join(f"{f}:{l}" for f, l in reversed(finding.included_from))
    record.update(code=finding.code, severity=finding.severity)
    return record


class Reader(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        for name, text in FILES.items():
            with open(os.path.join(self.dir, name), "w", encoding="utf-8") as out:
                out.write(text)
        self.cwd = os.getcwd()
        os.chdir(self.dir)  # the places name the files as given, relative here

    def tearDown(self):
        os.chdir(self.cwd)
        self.tmp.cleanup()

    def check(self, args):
        result = run([*args, "check"], self.dir)
        records = []
        for line in result.stderr.splitlines():
            record = json.loads(line)
            for key in ("level", "time", "message"):
                record.pop(key)
            records.append(record)
        text = run([*args, "--format=text", "check"], self.dir).stderr
        return result.returncode, records, text

    def test_findings_are_check_s_records_and_lines(self):
        cases = [  # read_partitions' arguments, the command line's
            (dict(slurm="slurm.conf"), ["--slurm", "slurm.conf"]),
            (dict(slurm=["slurm.conf"], layout=["layout.json"], topology="topology.conf"),
             ["--slurm", "slurm.conf", "--layout", "layout.json", "--topology", "topology.conf"]),
            (dict(slurm="slurm.conf", layout="layout.json", allow_overlap=True),
             ["--slurm", "slurm.conf", "--layout", "layout.json", "--allow-overlap"]),
            (dict(slurm="slurm.conf", layout="layout.json", allow_overlap=["p1", "p3"]),
             ["--slurm", "slurm.conf", "--layout", "layout.json", "--allow-overlap=p1,p3"]),
        ]
        for kwargs, args in cases:
            with self.subTest(args=args):
                configuration = nodepart.read_partitions(**kwargs)
                status, records, text = self.check(args)
                self.assertTrue(records)  # so that the comparison below says something
                self.assertEqual([record_of(f) for f in configuration.findings], records)
                self.assertEqual("".join(str(f) + "\n" for f in configuration.findings), text)
                errors = [f for f in configuration.findings if f.severity == "error"]
                self.assertEqual(configuration.errors, errors)
                self.assertEqual(status, 1 if errors else 0)

    def test_findings_name_their_place_and_fields(self):
        findings = nodepart.read_partitions(slurm="slurm.conf").findings
        by_code = {f.code: f for f in findings}
        refused = by_code["node-exists"]
        self.assertEqual((refused.file, refused.line, refused.where), ("slurm.conf", 4,
                                                                        "slurm.conf:4"))
        self.assertEqual(refused.fields, {"partition": "p2", "nodes": "n3", "holder": "p1"})
        self.assertEqual(str(refused),
                         "slurm.conf:4: error: node exists: n3 (partition p2, held by p1) "
                         "[node-exists]")
        empty = by_code["empty-partition"]
        self.assertEqual(empty.included_from, [("slurm.conf", 7)])
        self.assertEqual(repr(empty), f"Finding('empty-partition', 'warning', 'extra.conf:2', "
                                      f"{empty.text!r})")
        self.assertEqual(findings, nodepart.read_partitions(slurm="slurm.conf").findings)

    def test_the_manager_holds_what_export_writes(self):
        configuration = nodepart.read_partitions(slurm="clean.conf", layout="layout.json")
        exported = run(["--slurm", "clean.conf", "--layout", "layout.json", "export"], self.dir)
        self.assertEqual(exported.returncode, 0, exported.stderr)
        self.assertEqual(configuration.manager.to_json() + "\n", exported.stdout)
        self.assertEqual(configuration.manager.lookup_partition_by_member_id("n2").id, "a")
        # The manager is a manager of its own: its rules go on.
        with self.assertRaises(nodepart.NodeExistsError):
            configuration.manager.add_node_to_partition("b", "n1")
        configuration.manager.create_partition("c", ["n8"])
        self.assertEqual(configuration.manager.lookup_partition_by_member_id("n8").id, "c")

    def test_groups_resolve_as_resolve_does(self):
        configuration = nodepart.read_partitions(slurm="clean.conf", groups="groups.yaml")
        self.assertEqual(configuration.groups.sources(), ["rack", "row"])
        for name in ["@rack:r1", "r2", "row:all", "@r1"]:
            with self.subTest(group=name):
                resolved = run(["--slurm", "clean.conf", "--groups", "groups.yaml", "resolve",
                                name], self.dir)
                expected = json.loads(resolved.stdout)
                group = configuration.resolve(name)
                self.assertEqual(group.get_node_ids(configuration.manager),
                                 expected["found node IDs in manager"])
                self.assertEqual(group.get_partitions(configuration.manager),
                                 expected["partitions containing found nodes"])
        self.assertIsNone(nodepart.read_partitions(slurm="slurm.conf").groups)
        for name in ["@rack:nosuch", "@nosuch:r1"]:
            with self.subTest(group=name):
                with self.assertRaises(nodepart.SourceError) as caught:
                    configuration.resolve(name)
                self.assertEqual(str(caught.exception), f"unknown group {name}")
                self.assertEqual(caught.exception.cause, "unknown group")
        with self.assertRaises(nodepart.SourceError):
            nodepart.read_partitions(slurm="slurm.conf").resolve("@rack:r1")

    def test_failures_are_the_command_s(self):
        with open("broken.conf", "w", encoding="utf-8") as out:
            out.write("PartitionName=p Nodes=n[1-\n")
        cases = [  # read_partitions' arguments, the command line's
            (dict(slurm="missing.conf"), ["--slurm", "missing.conf", "check"]),
            (dict(slurm="broken.conf"), ["--slurm", "broken.conf", "check"]),
            (dict(layout="slurm.conf"), ["--layout", "slurm.conf", "check"]),
            (dict(slurm="slurm.conf", topology="missing.conf"),
             ["--slurm", "slurm.conf", "--topology", "missing.conf", "check"]),
            (dict(slurm="clean.conf", groups="clean.conf"),
             ["--slurm", "clean.conf", "--groups", "clean.conf", "resolve", "x"]),
        ]
        for kwargs, args in cases:
            with self.subTest(args=args):
                result = run(args, self.dir)
                self.assertEqual(result.returncode, 2)
                with self.assertRaises(nodepart.SourceError) as caught:
                    nodepart.read_partitions(**kwargs)
                self.assertEqual(f"nodepart-partitions: {caught.exception}\n", result.stderr)
                self.assertIsInstance(caught.exception.cause, (str, type(None)))
        for bad in [dict(allow_overlap="p1"), dict(allow_overlap=[1]), dict(slurm=3),
                    dict(layout=[None]), dict(groups=3.5)]:
            with self.subTest(kwargs=bad):
                with self.assertRaises(TypeError):
                    nodepart.read_partitions(**bad)

    def test_paths_may_be_path_objects(self):
        import pathlib  # pylint: disable=import-outside-toplevel
        by_path = nodepart.read_partitions(slurm=pathlib.Path("slurm.conf"),
                                           layout=(pathlib.Path("layout.json"),))
        by_text = nodepart.read_partitions(slurm="slurm.conf", layout="layout.json")
        self.assertEqual(by_path.findings, by_text.findings)
        self.assertEqual(by_path.manager.to_json(), by_text.manager.to_json())

    def test_no_sources_is_an_empty_manager_and_no_findings(self):
        configuration = nodepart.read_partitions()
        self.assertIsNone(configuration.manager.get_partitions())
        self.assertEqual(configuration.findings, [])
        alone = nodepart.read_partitions(layout="layout.json")
        self.assertEqual(alone.findings, [])
        self.assertEqual(self.check(["--layout", "layout.json"])[:2], (0, []))
        self.assertEqual(alone.manager.lookup_partition_by_id("p3").members,
                         ["n4", "n7", "Bad_Name"])

    def test_threads_read_at_once(self):
        results, failures = [], []

        def read():
            try:
                results.append(nodepart.read_partitions(slurm="slurm.conf", layout="layout.json"))
            except Exception as err:  # pylint: disable=broad-except
                failures.append(err)

        threads = [threading.Thread(target=read) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])
        self.assertEqual(len(results), 8)
        for configuration in results:
            self.assertEqual(configuration.findings, results[0].findings)
            self.assertEqual(configuration.manager.to_json(), results[0].manager.to_json())


if __name__ == "__main__":
    unittest.main()
