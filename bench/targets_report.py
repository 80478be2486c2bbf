#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The performance targets' table, every figure measured in this one run by the programs and
scripts that measure it for the other reports, printed in Markdown under a line naming the date,
the machine and the commit, and written to build/bench/targets.md.

Each of those checks that its peers give the same bytes before it times them: instructions.cpp's
main (PeersAgree), report.sh (cmp of the records, times masked), logger_bench.cpp (SameLines, a
benchmark skipped with an error otherwise, which fails this script), nodeset_report.sh (cmp of
both outputs), nodeset_bench.cpp's main (Check) and, for the build of the managers, a lookup run
of nodepart_scale_bench at the same size first (World::Check, which aborts on a disagreement).
A measurement that fails fails the script (exit status 1); a target missed does not: its status
says so.

usage: targets_report.py [--smoke]
  --smoke  every row at tiny sizes, one repetition, to show that the script works (CI); the
           table goes to build/bench/targets-smoke.md and its statuses judge nothing.
Needs `make build-bench build-release`. Environment: BENCH_CORE, the core the timed runs are
pinned to (the last one); CALLGRIND_CORE, the one for the callgrind counts (the one before it);
BENCH_ARGS and SCALE_BENCH_ARGS, the Google Benchmark options of the timed runs (the Makefile's).
"""
import argparse
import datetime
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from scale_ratios import figure
from target_table import TargetTable, medians, seconds

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = "build/bench/bench"
PARTITIONS = (1, 100, 10000)
# As the Makefile's, for a run outside make.
BENCH_ARGS = ("--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true "
              "--benchmark_min_time=0.2")
SCALE_BENCH_ARGS = ("--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true "
                    "--benchmark_min_time=0.1")
SMOKE_ARGS = ["--benchmark_min_time=0.01", "--benchmark_repetitions=1"]


class MeasurementFailed(Exception):
    pass


class Runner:
    """Runs the measuring commands from the repository's top, pinned, each one's output kept in
    the log and shown when it fails."""

    def __init__(self, log, scratch):
        self.log = log
        self.scratch = scratch
        allowed = sorted(os.sched_getaffinity(0))
        self.timed_core = int(os.environ.get("BENCH_CORE", allowed[-1]))
        self.callgrind_core = int(os.environ.get("CALLGRIND_CORE",
                                                 allowed[-2] if len(allowed) > 1 else allowed[-1]))
        self.taskset = shutil.which("taskset") is not None

    def run(self, what, argv, core=None, env=None):
        if core is not None and self.taskset:
            argv = ["taskset", "-c", str(core), *argv]
        print(f"targets: {what}", file=sys.stderr, flush=True)
        self.log.write(f"\n== {what}\n$ {shlex.join(argv)}\n")
        self.log.flush()
        done = subprocess.run(argv, cwd=ROOT, env={**os.environ, **(env or {})}, text=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.log.write(done.stdout + done.stderr)
        self.log.flush()
        if done.returncode != 0:
            raise MeasurementFailed(f"{what}: {argv[0]} exited with {done.returncode}\n"
                                    + (done.stdout + done.stderr)[-3000:])
        return done

    def path(self, name):
        return os.path.join(self.scratch, name)

    def benchmark(self, what, program, pattern, args):
        """The median runs of a Google Benchmark program's cases that `pattern` selects."""
        out = self.path(os.path.basename(program) + ".json")
        self.run(what, [program, f"--benchmark_filter={pattern}", *args, f"--benchmark_out={out}",
                        "--benchmark_out_format=json"], core=self.timed_core)
        _, runs = medians(out)
        failed = [name for name, r in runs.items() if r.get("error_occurred")]
        if failed:
            raise MeasurementFailed(f"{what}: " + "; ".join(
                f"{name}: {runs[name].get('error_message', '')}" for name in failed))
        if not runs:
            raise MeasurementFailed(f"{what}: no benchmark matched {pattern}")
        return runs


def duration(s):
    """A time in seconds, in the unit that gives it at least one digit before the point."""
    for unit, scale in (("s", 1), ("ms", 1e-3), ("us", 1e-6)):
        if s >= scale:
            v = s / scale
            return f"{v:,.{2 if v < 10 else 1 if v < 100 else 0}f} {unit}"
    return f"{s * 1e9:,.0f} ns"


def partitions(p):
    return f"{p:,} partition" + ("" if p == 1 else "s")


def need(runs, name, what):
    if name not in runs:
        raise MeasurementFailed(f"{what}: no run {name}")
    return runs[name]


def records(r, table):
    out = r.path("instructions.json")
    r.run("records: instructions a record (callgrind)",
          ["bash", "bench/instructions.sh", f"{BENCH}/nodepart_instructions", out],
          core=r.callgrind_core)
    with open(out) as f:
        counts = json.load(f)
    for record in ("partition", "group"):
        ours, peer = (counts.get(f"BM_Assemble/{record}/{who}") for who in ("nodepart", "pointer_bump"))
        if ours is None or peer is None:
            raise MeasurementFailed(f"records: no count for the {record} record")
        ratio = ours / peer
        table.row(f"{record} record / the project's pointer-bump writer",
                  f"{ratio:.2f}x ({ours:,.0f} against {peer:,.0f} instructions a record)",
                  "<= 0.90x", ratio <= 0.90)


def program(r, table):
    out = r.path("program.json")
    r.run("whole program against the static C floor (callgrind)",
          ["bash", "bench/report.sh", "--instructions-only", "--json", out], core=r.callgrind_core)
    with open(out) as f:
        counts = json.load(f)
    ratio = counts["instructions_ratio"]
    table.row("whole program / static C floor with localtime_r (env -i TZ=UTC)",
              f"{ratio:.2f}x ({counts['program_instructions']:,} against "
              f"{counts['floor_instructions']:,} instructions, least of 3 runs each)",
              "<= 1.15x", ratio <= 1.15)


def file_records(r, table, args):
    flushing = lambda name: "spdlog" in name and "flush" in name
    runs = r.benchmark("records to a regular file against spdlog",
                       f"{BENCH}/nodepart_logger_bench",
                       "^logger/(child_file|spdlog_file)$|spdlog.*flush|flush.*spdlog", args)
    ours = seconds(need(runs, "logger/child_file", "records to a file"))
    buffered = seconds(need(runs, "logger/spdlog_file", "records to a file"))
    beside = f"spdlog buffered (its default): {duration(buffered)}, ours {ours / buffered:.2f}x that"
    figure_name = ("a child's record written to a regular file, time / spdlog basic_file_sink_mt "
                   "flush_on(trace)")
    peers = sorted((seconds(run), name) for name, run in runs.items() if flushing(name))
    if not peers:
        table.row(figure_name, f"missing: nodepart_logger_bench has no spdlog flush case "
                  f"(ours {duration(ours)} a record; {beside})", "<= 1.0x", False)
        return
    flushed, name = peers[0]  # the fastest, if there are several
    ratio = ours / flushed
    table.row(figure_name, f"{ratio:.2f}x ({duration(ours)} against {duration(flushed)} a record, "
              f"{name[len('logger/'):]}; {beside})", "<= 1.0x", ratio <= 1.0)


def standard_input(r, table, smoke):
    out = r.path("gaps.json")
    env = {"BENCH_CORE": str(r.timed_core), "RUNS": "1" if smoke else "11", "NODESET_RUNS": "1",
           "GAPS_UPTO": "1000" if smoke else "1000000"}
    r.run("nodepart-nodeset -f of names with gaps against nodeset, and its words' instructions",
          ["bash", "bench/nodeset_report.sh", "--section", "gaps", "--json", out],
          core=r.callgrind_core, env=env)
    with open(out) as f:
        g = json.load(f)
    ratio = g["wall_ratio"]
    table.row(f"nodepart-nodeset -f of {g['names']:,} names with gaps (every 7th missing) on "
              "stdin, whole process / nodeset",
              f"{ratio:.0f}x ({duration(g['ours_wall_s'])}, median of {g['ours_runs']}, against "
              f"{duration(g['theirs_wall_s'])}, {g['theirs_runs']} run; "
              f"peak {g['ours_peak_kib'] / 1024:.0f} MB against {g['theirs_peak_kib'] / 1024:.0f} MB)",
              ">= 150x", ratio >= 150)
    per = g["words_instructions_per_name"]
    table.row("standard-input words, instructions per name",
              f"{per:.0f} (SetBuilder::AddWords, {g['words_instructions']:,} instructions over "
              f"{g['names']:,} names)", "<= 300", per <= 300)


def fold(r, table, smoke, args):
    count = 1000 if smoke else 1000000
    runs = r.benchmark("fold against Slurm's hostlist", f"{BENCH}/nodeset_bench",
                       f"^BM_Fold/[^/]+/{count}/", args)
    ratios = {}
    for shape in ("contiguous", "gaps", "2d"):
        slurm = seconds(need(runs, f"BM_Fold/{shape}/{count}/slurm", "fold"))
        for ours, how in (("nodepart_text", "from one text"), ("nodepart_names", "from the names")):
            t = seconds(need(runs, f"BM_Fold/{shape}/{count}/{ours}", "fold"))
            ratios[(shape, how)] = (slurm / t, t, slurm)
    two_d = "; ".join(f"{ratios[('2d', how)][0]:.2f}x {how} ({duration(ratios[('2d', how)][1])} "
                      f"against {duration(ratios[('2d', how)][2])})"
                      for how in ("from one text", "from the names"))
    worst, (shape, how) = min((v[0], k) for k, v in ratios.items())
    table.row(f"fold of {count:,} two-dimensional names / Slurm's hostlist",
              f"{two_d}; worst of every fold shape {worst:.2f}x ({shape}, {how})",
              ">= 3x on every shape", worst >= 3)


def build(r, table, smoke, args):
    members = 1000 if smoke else 1000000
    program_path = f"{BENCH}/nodepart_scale_bench"
    # The lookup run builds the managers of that size the way BM_Build does and checks that they
    # answer alike (World::Check) before BM_Build is timed.
    r.run("the managers agree (a lookup run of nodepart_scale_bench)",
          [program_path, f"--benchmark_filter=^BM_LookupFound/floor/2/members:{members}/",
           "--benchmark_min_time=0.01"], core=r.timed_core)
    runs = r.benchmark("the managers' build against the open-addressing floor", program_path,
                       f"^BM_Build/(indexed|floor)/[0-9]+/members:{members}/", args)
    times = {}
    for p in PARTITIONS:
        ours, floor = (figure(runs, "Build", impl, members, p) for impl in ("indexed", "floor"))
        if ours is None or floor is None:
            raise MeasurementFailed(f"build: no BM_Build at {members} members, {partitions(p)}")
        times[p] = (ours / floor, ours / 1e9, floor / 1e9)
    counts = {}
    for p in PARTITIONS:
        for impl in ("indexed", "floor"):
            done = r.run(f"the build's instructions, {impl}, {partitions(p)} (callgrind)",
                         ["valgrind", "--tool=callgrind", "--instr-atstart=no",
                          "--callgrind-out-file=/dev/null", program_path, "--callgrind", "build",
                          impl, str(members), str(p), "0"], core=r.callgrind_core)
            found = re.search(r"Collected : (\d+)", done.stderr)
            if not found or f"hits={members}" not in done.stdout:
                raise MeasurementFailed(f"build: no count for {impl} at {partitions(p)}")
            counts[(impl, p)] = int(found.group(1))
    worst, p = max((v[0], p) for p, v in times.items())
    ir, ip = max((counts[("indexed", p)] / counts[("floor", p)], p) for p in PARTITIONS)
    table.row(f"the manager's build of {members:,} members / open-addressing floor",
              f"{worst:.2f}x in time, worst of 1, 100 and 10,000 partitions (at {partitions(p)}: "
              f"{duration(times[p][1])} against {duration(times[p][2])}); instructions "
              f"{ir:.2f}x, worst (at {partitions(ip)}: {counts[('indexed', ip)]:,} against "
              f"{counts[('floor', ip)]:,}); judged on time", "<= 1.2x", worst <= 1.2)


def commit():
    """The commit measured, as `git rev-parse --short HEAD` names it."""
    git = lambda *args: subprocess.run(["git", *args], cwd=ROOT, text=True, capture_output=True)
    head = git("rev-parse", "--short", "HEAD")
    if head.returncode != 0:
        return "unknown (not a git work tree)"
    dirty = git("status", "--porcelain", "--untracked-files=no").stdout.strip()
    return head.stdout.strip() + (" with uncommitted changes" if dirty else "")


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown CPU"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true",
                        help="tiny sizes and one repetition, to show that the script works")
    smoke = parser.parse_args().smoke
    out_dir = os.path.join(ROOT, "build", "bench")
    os.makedirs(out_dir, exist_ok=True)
    name = "targets-smoke" if smoke else "targets"
    if smoke:
        args = scale_args = SMOKE_ARGS
    else:
        args = shlex.split(os.environ.get("BENCH_ARGS", BENCH_ARGS))
        scale_args = shlex.split(os.environ.get("SCALE_BENCH_ARGS", SCALE_BENCH_ARGS))

    date = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    measured = commit()
    load_start = os.getloadavg()[0]
    start = time.monotonic()
    table = TargetTable()
    with open(os.path.join(out_dir, name + ".log"), "w") as log, \
            tempfile.TemporaryDirectory() as scratch:
        r = Runner(log, scratch)
        try:
            records(r, table)
            program(r, table)
            file_records(r, table, args)
            standard_input(r, table, smoke)
            fold(r, table, smoke, args)
            build(r, table, smoke, scale_args)
        except (MeasurementFailed, OSError, KeyError, ValueError) as failure:
            print(f"targets: a measurement failed: {failure}", file=sys.stderr)
            print(f"targets: the commands' output is in build/bench/{name}.log", file=sys.stderr)
            return 1
    minutes, secs = divmod(round(time.monotonic() - start), 60)
    header = (f"Measured {date} on {cpu_model()}, {os.cpu_count()} cores (load average "
              f"{load_start:.2f} at start, {os.getloadavg()[0]:.2f} at end), commit {measured}; "
              f"times pinned to core {r.timed_core}, callgrind to core {r.callgrind_core}; "
              f"the run took {minutes} min {secs} s.")
    if smoke:
        header += " Smoke run: tiny sizes, one repetition; the statuses judge nothing."
    text = "\n".join([header, "", *table.markdown(("figure", "measured", "goal", "status"))]) + "\n"
    print(text, end="")
    with open(os.path.join(out_dir, name + ".md"), "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
