#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# nodepart-partitions on a generated slurm.conf of 10^6 nodes (NodeName=nid[0000001-1000000]) in
# 10^4 partitions of 100 nodes each, whole process, start to exit: `check` and `export`, in wall
# time (hyperfine) and peak memory (/usr/bin/time -v, maximum resident set size), and `check` of
# its export read back with --layout, against
#   - a plain Python reading of the same file (bench/partitions_python.py: sets and dicts), and
#   - the same hostlists read by the node-set code alone: nodepart-nodeset -c (the sets, as
#     ranges) and -e (every name written out, as the manager must hold every name).
# The exports of nodepart-partitions and of the Python reading are checked to be the same bytes
# first. RELEASE_BUILD is the Release build tree whose commands are measured (build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
ours=${RELEASE_BUILD:-build/release}/nodepart-partitions
nodeset=${RELEASE_BUILD:-build/release}/nodepart-nodeset
runs=${RUNS:-10}
python_runs=${PYTHON_RUNS:-3}
pin=()
command -v taskset >/dev/null && pin=(taskset -c $(($(nproc) - 1)))

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
conf=$tmp/slurm.conf
python3 - "$conf" "$tmp/hostlists" <<'PY'
import sys
conf, hostlists = sys.argv[1], sys.argv[2]
with open(conf, "w") as c, open(hostlists, "w") as h:
    c.write("NodeName=nid[0000001-1000000] CPUs=128 RealMemory=256000\n")
    h.write("nid[0000001-1000000]\n")
    for p in range(10000):
        nodes = "nid[%07d-%07d]" % (p * 100 + 1, p * 100 + 100)
        c.write("PartitionName=p%05d Nodes=%s State=UP\n" % (p, nodes))
        h.write(nodes + "\n")
PY

# diff: a second layout of the same nodes, every 100th partition removed and its nodes in a new
# one at the end, every 50th giving its last 10 nodes to the next; -e of both sides' hostlists.
python3 - "$tmp/hostlists" "$tmp/new.conf" "$tmp/diff_hostlists" <<'PY'
import sys
hostlists, conf, both = sys.argv[1:]
with open(conf, "w") as c, open(both, "w") as h:
    h.write(open(hostlists).read())
    c.write("NodeName=nid[0000001-1000000] CPUs=128 RealMemory=256000\n")
    h.write("nid[0000001-1000000]\n")
    added = []
    for p in range(10000):
        lo, hi = p * 100 + 1, p * 100 + 100
        if p % 100 == 99:
            added.append("PartitionName=q%05d Nodes=nid[%07d-%07d]\n" % (p, lo, hi))
            h.write("nid[%07d-%07d]\n" % (lo, hi))
            continue
        hi -= 10 if p % 50 == 0 else 0
        lo -= 10 if p % 50 == 1 else 0
        c.write("PartitionName=p%05d Nodes=nid[%07d-%07d] State=UP\n" % (p, lo, hi))
        h.write("nid[%07d-%07d]\n" % (lo, hi))
    c.writelines(added)
PY

"$ours" --slurm "$conf" export >"$tmp/ours.json"
python3 bench/partitions_python.py export "$conf" >"$tmp/python.json"
cmp "$tmp/ours.json" "$tmp/python.json"
"$ours" --slurm "$conf" check

measure() {  # name runs command...
  local name=$1 runs=$2
  shift 2
  "${pin[@]}" hyperfine --warmup 1 --runs "$runs" --shell=bash --output=null \
    --export-json "$tmp/$name.json" "$*" >/dev/null 2>&1
  /usr/bin/time -v bash -c "$* >/dev/null" 2>"$tmp/$name.time" || true
}
measure ours_check "$runs" "$ours --slurm $conf check"
measure ours_export "$runs" "$ours --slurm $conf export"
measure ours_layout "$runs" "$ours --layout $tmp/ours.json check"
measure python_check "$python_runs" "python3 bench/partitions_python.py check $conf"
measure python_export "$python_runs" "python3 bench/partitions_python.py export $conf"
measure nodeset_count "$runs" "$nodeset -c <$tmp/hostlists"
measure nodeset_expand "$runs" "$nodeset -e <$tmp/hostlists"
# diff exits 1, as the layouts differ.
measure ours_diff "$runs" "{ $ours diff --slurm $conf -- --slurm $tmp/new.conf || [ \$? = 1 ]; }"
measure nodeset_expand_diff "$runs" "$nodeset -e <$tmp/diff_hostlists"

python3 - "$tmp" <<'PY'
import json, re, sys
tmp = sys.argv[1]
def mean(name):
    return json.load(open("%s/%s.json" % (tmp, name)))["results"][0]["mean"]
def rss(name):
    text = open("%s/%s.time" % (tmp, name)).read()
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1)) / 1024
rows = [("nodepart-partitions check", "ours_check"), ("nodepart-partitions export", "ours_export"),
        ("nodepart-partitions --layout, check", "ours_layout"),
        ("Python reading, check", "python_check"), ("Python reading, export", "python_export"),
        ("nodepart-nodeset -c (sets only)", "nodeset_count"),
        ("nodepart-nodeset -e (every name)", "nodeset_expand"),
        ("nodepart-partitions diff (two layouts)", "ours_diff"),
        ("nodepart-nodeset -e (both sides)", "nodeset_expand_diff")]
print("10^6 nodes in 10^4 partitions, whole process (hyperfine mean; peak RSS)")
print("%-36s %10s %10s" % ("", "time", "peak RSS"))
for label, name in rows:
    print("%-36s %8.1f ms %7.1f MB" % (label, mean(name) * 1000, rss(name)))
print("Python / nodepart-partitions: check %.1fx, export %.1fx" %
      (mean("python_check") / mean("ours_check"), mean("python_export") / mean("ours_export")))
print("nodepart-partitions check / nodepart-nodeset -e: %.2fx, / -c: %.2fx" %
      (mean("ours_check") / mean("nodeset_expand"), mean("ours_check") / mean("nodeset_count")))
nodes = 10 ** 6
print("%-36s %8.2fx" % ("check / nodeset -e", mean("ours_check") / mean("nodeset_expand")))
print("%-36s %8.2fx" % ("export / nodeset -e", mean("ours_export") / mean("nodeset_expand")))
for label, name in (("check", "ours_check"), ("export", "ours_export")):
    print("%-36s %8.1f B" % ("peak bytes per node, " + label, rss(name) * 1024 * 1024 / nodes))
print("nodepart-partitions diff / nodepart-nodeset -e of both sides: %.2fx" %
      (mean("ours_diff") / mean("nodeset_expand_diff")))
PY
