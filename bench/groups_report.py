#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""nodepart-nodeset against ClusterShell's nodeset on node groups, whole process, start to exit,
on the same generated group files: a groups.conf whose [Main] names a YAML autodir, both written
into a temporary directory and given to both commands with --groupsconf.

Cases (source "bench", the default; group gK holds the K-th run of 100 names):
  regroup  -r of 10^5 names on standard input, one per line, against 10^3 groups; one name in
           each tenth group is left out, so that the answer mixes groups and names.
  list     -l with a set of 1,002 names against 10^4 groups (12 groups hold some of them).
  expand   -e and -c of @big, a group of 10^6 names written as one range, and of @racks, the
           same 10^6 names as the union of 10^3 groups of 10^3 (a group naming groups).
  memory   -l of the same set against one group: the peak resident set of the list case less
           this one, over 10^4 - 1, is the memory of a group; the peak of the list case over 10^4
           is given beside it.

Each case runs once on each side first and the outputs must be the same bytes (and the same exit
status); a side that fails or differs is reported "not comparable yet" with the reason, never
timed against the other. Then the runs are interleaved (nodeset's fewer runs spread evenly among
ours), every process pinned to one core (the last, or BENCH_CPU), spawned directly (posix_spawn,
no shell), timed by the wall clock from spawn to reaping, with its peak resident set from wait4.
Beside the median times: nodepart-nodeset's instructions from start to exit (callgrind; nodeset
under callgrind would take hours on these cases).

usage: groups_report.py            (from the top of the source tree)
environment: OURS (RELEASE_BUILD/nodepart-nodeset, RELEASE_BUILD build/release), NODESET (/usr/bin/nodeset), RUNS (20),
  NODESET_RUNS (3), BENCH_CPU, CASES (a comma-separated subset of the names in the table's first
  column, e.g. CASES=list,memory), PROFILE=DIR (keeps nodepart-nodeset's callgrind output per
  case in DIR, for callgrind_annotate), NO_INSTRUCTIONS=1 (skips callgrind).
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = "bench"


def name(n):
    return "nid%07d" % n


def write_groups(directory, groups, extra=()):
    """groups.conf and groups.d/bench.yaml in `directory`; `groups` is a list of (name, text)."""
    os.makedirs(os.path.join(directory, "groups.d"))
    conf = os.path.join(directory, "groups.conf")
    with open(conf, "w") as f:
        f.write("[Main]\ndefault: %s\nautodir: %s/groups.d\n" % (SOURCE, directory))
    with open(os.path.join(directory, "groups.d", SOURCE + ".yaml"), "w") as f:
        f.write("%s:\n" % SOURCE)
        for group, text in list(groups) + list(extra):
            f.write("    %s: '%s'\n" % (group, text))
    return conf


def runs_of(count, size, width):
    """`count` groups gK of `size` consecutive names each, from nid0000001."""
    return [("g%0*d" % (width, k + 1), "nid[%07d-%07d]" % (k * size + 1, (k + 1) * size))
            for k in range(count)]


class Case:
    def __init__(self, label, conf, args, stdin=None):
        self.label, self.conf, self.args, self.stdin = label, conf, args, stdin

    def argv(self, program):
        return [program, "--groupsconf", self.conf] + self.args


def build_cases(tmp):
    cases = {}
    # regroup: 10^3 groups of 100, 10^5 names less one in each tenth group.
    conf = write_groups(os.path.join(tmp, "regroup"), runs_of(1000, 100, 4))
    names = os.path.join(tmp, "regroup-names")
    with open(names, "w") as f:
        f.writelines(name(n) + "\n" for n in range(1, 100001) if n % 1000 != 500)
    cases["regroup"] = [Case("-r, 10^5 names on standard input, 10^3 groups", conf, ["-r"], names)]
    # list: 10^4 groups of 100; the set meets g00001, g05001-g05010 and g10000.
    conf = write_groups(os.path.join(tmp, "list"), runs_of(10000, 100, 5))
    wanted = "nid[0000001,0500001-0501000,1000000]"
    cases["list"] = [Case("-l with 1,002 names, 10^4 groups", conf, ["-l", wanted])]
    # memory: the same command against one group.
    conf = write_groups(os.path.join(tmp, "memory"), runs_of(1, 100, 5))
    cases["memory"] = [Case("-l with 1,002 names, 1 group (memory baseline)", conf,
                            ["-l", wanted])]
    # expand: one group of 10^6 names, and the same names as the union of 10^3 groups.
    racks = [("rack%04d" % (k + 1), "nid[%07d-%07d]" % (k * 1000 + 1, (k + 1) * 1000))
             for k in range(1000)]
    union = ",".join("@" + rack for rack, _ in racks)
    conf = write_groups(os.path.join(tmp, "expand"), racks,
                        [("big", "nid[0000001-1000000]"), ("racks", union)])
    cases["expand"] = [
        Case("-e @big (10^6 names, one range)", conf, ["-e", "@big"]),
        Case("-c @big", conf, ["-c", "@big"]),
        Case("-e @racks (10^6 names, 10^3 groups of 10^3)", conf, ["-e", "@racks"]),
        Case("-c @racks", conf, ["-c", "@racks"]),
    ]
    return cases


def run_once(argv, stdin, capture):
    """Runs argv (pinned, as the harness is): with `capture`, under GNU time for its peak resident
    set, returning (status, out, err, peak RSS in KiB); otherwise spawned directly, its output
    dropped, returning (status, seconds). The peak of a directly spawned process would not do:
    Linux counts in it the peak of the memory the spawn began with, the harness's own."""
    if capture:
        with tempfile.NamedTemporaryFile("r") as peak, open(stdin or os.devnull, "rb") as f:
            p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv, stdin=f,
                               capture_output=True)
            return p.returncode, p.stdout, p.stderr, int(peak.read().split()[-1])
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin or os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    return os.waitstatus_to_exitcode(status), elapsed


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def check(case, ours, theirs):
    """Runs each side once: (None when both give the same bytes and status, else why they cannot
    be compared; the peak RSS of each side in KiB, None for ours when it did not run)."""
    theirs_status, theirs_out, theirs_err, theirs_rss = run_once(case.argv(theirs), case.stdin,
                                                                 True)
    if theirs_status != 0:
        sys.exit("nodeset failed on %s: %s" % (case.label, theirs_err.decode(errors="replace")))
    rss = {"ours": None, "theirs": theirs_rss}
    if not os.access(ours, os.X_OK):
        return "no %s" % ours, rss
    status, out, err, rss["ours"] = run_once(case.argv(ours), case.stdin, True)
    if status != theirs_status:
        line = err.decode(errors="replace").strip().splitlines()[:1]
        return "exit %d: %s" % (status, line[0] if line else ""), rss
    if out != theirs_out:
        at = first_difference(out, theirs_out)
        return "output differs at byte %d (%r, nodeset %r)" % (
            at, out[max(0, at - 20):at + 20], theirs_out[max(0, at - 20):at + 20]), rss
    return None, rss


def spread(ours_runs, theirs_runs):
    """The order of the runs: nodeset's spread evenly among ours, ours first."""
    order = []
    done = 0
    for i in range(ours_runs):
        order.append("ours")
        while done < theirs_runs and (done + 1) * ours_runs <= (i + 1) * theirs_runs:
            order.append("theirs")
            done += 1
    order += ["theirs"] * (theirs_runs - done)
    return order


def instructions(argv, stdin, profile):
    """nodepart-nodeset's instructions from start to exit; its profile kept in the file `profile`
    when one is given."""
    out = profile or os.devnull
    with open(stdin or os.devnull, "rb") as f:
        p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + argv,
                           stdin=f, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    m = re.search(rb"Collected : (\d+)", p.stderr)
    return int(m.group(1)) if m else None


def main():
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ours = os.path.abspath(os.environ.get("OURS", os.path.join(os.environ.get("RELEASE_BUILD", "build/release"), "nodepart-nodeset")))
    theirs = os.environ.get("NODESET", "/usr/bin/nodeset")
    ours_runs = int(os.environ.get("RUNS", "20"))
    theirs_runs = int(os.environ.get("NODESET_RUNS", "3"))
    cpu = int(os.environ.get("BENCH_CPU", os.cpu_count() - 1))
    wanted = os.environ.get("CASES", "regroup,list,memory,expand").split(",")
    profile = os.environ.get("PROFILE")
    if profile:
        os.makedirs(profile, exist_ok=True)
    os.sched_setaffinity(0, {cpu})  # the harness and, by inheritance, every command it runs

    with tempfile.TemporaryDirectory() as tmp:
        cases = build_cases(tmp)
        rows = []
        for key in wanted:
            for case in cases[key]:
                why, rss = check(case, ours, theirs)
                times = {"ours": [], "theirs": []}
                for side in spread(0 if why else ours_runs, theirs_runs):
                    program = ours if side == "ours" else theirs
                    status, seconds = run_once(case.argv(program), case.stdin, False)
                    if status != 0:
                        sys.exit("%s failed (exit %d) on %s" % (program, status, case.label))
                    times[side].append(seconds)
                ir = None
                if not why and not os.environ.get("NO_INSTRUCTIONS"):
                    slug = re.sub(r"[^A-Za-z0-9]+", "_", " ".join(case.args))[:40]
                    ir = instructions(case.argv(ours), case.stdin, profile and os.path.join(
                        profile, "callgrind.%s.%s" % (key, slug.strip("_"))))
                rows.append((key, case, why, times, rss, ir))
                print("done: %s" % case.label, file=sys.stderr)

    print("| groups, whole process (cpu %d) | nodepart-nodeset | nodeset 1.9 (ClusterShell) "
          "| ratio | peak RSS, ours / nodeset | target |" % cpu)
    print("|---|---|---|---|---|---|")
    for key, case, why, times, rss, ir in rows:
        b = statistics.median(times["theirs"])
        theirs_cell = "%.0f ms (median of %d)" % (b * 1e3, len(times["theirs"]))
        if why:
            print("| %s | not comparable yet: %s | %s | — | — / %.1f MB | %s |" % (
                case.label, why.replace("|", "\\|"), theirs_cell, rss["theirs"] / 1024,
                "" if key == "memory" else ">= 100x"))
            continue
        a = statistics.median(times["ours"])
        ir_text = "; %s instructions" % format(ir, ",") if ir else ""
        target = "" if key == "memory" else ">= 100x (%s)" % ("met" if b / a >= 100 else "NOT met")
        print("| %s | %.1f ms (median of %d%s) | %s | %.0fx | %.1f / %.1f MB | %s |" % (
            case.label, a * 1e3, len(times["ours"]), ir_text, theirs_cell, b / a,
            rss["ours"] / 1024, rss["theirs"] / 1024, target))

    by_key = {key: (why, rss) for key, _, why, _, rss, _ in rows}
    if "list" in by_key and "memory" in by_key:
        print()
        print("| memory of a group (10^4 groups of 100 names, -l) | nodepart-nodeset | nodeset 1.9 |")
        print("|---|---|---|")
        (list_why, full), (mem_why, base) = by_key["list"], by_key["memory"]
        cells = {"marginal": [], "whole": []}
        for side in ("ours", "theirs"):
            if side == "ours" and (list_why or mem_why):
                cells["marginal"].append("not comparable yet")
                cells["whole"].append("not comparable yet")
                continue
            cells["marginal"].append("%.0f bytes" % ((full[side] - base[side]) * 1024 / 9999))
            cells["whole"].append("%.0f bytes" % (full[side] * 1024 / 10000))
        print("| (peak RSS at 10^4 groups - at 1 group) / 9,999 | %s | %s |" % tuple(
            cells["marginal"]))
        print("| peak RSS at 10^4 groups / 10^4 | %s | %s |" % tuple(cells["whole"]))


if __name__ == "__main__":
    main()
