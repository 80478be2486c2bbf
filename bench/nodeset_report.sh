#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# nodepart-nodeset against ClusterShell's nodeset, whole process, start to exit: expanding
# nid[0000001-1000000] and folding its 10^6 names read from standard input, one per line, in
# wall time (hyperfine; nodeset takes seconds a run, so it runs fewer times) and, for
# nodepart-nodeset, in instructions (callgrind; nodeset under callgrind would take an hour).
# The outputs are checked to be the same bytes first. Also the in-process instructions of the
# benchmark operations at 10^5 names (nodeset_bench --instructions; at 10^6 the Slurm runs take
# minutes under callgrind).
set -euo pipefail
cd "$(dirname "$0")/.."
ours=build/release/nodepart-nodeset
bench=build/bench/bench/nodeset_bench
theirs=${NODESET:-/usr/bin/nodeset}
ours_runs=${RUNS:-20}
theirs_runs=${NODESET_RUNS:-3}
pin=()
command -v taskset >/dev/null && pin=(taskset -c $(($(nproc) - 1)))

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
set_text='nid[0000001-1000000]'
"$ours" -e -S '\n' "$set_text" >"$tmp/names"

# The same bytes from both, before anything is timed.
"$ours" -e "$set_text" >"$tmp/ours.e"
"$theirs" -e "$set_text" >"$tmp/theirs.e"
"$ours" -f <"$tmp/names" >"$tmp/ours.f"
"$theirs" -f <"$tmp/names" >"$tmp/theirs.f"
cmp "$tmp/ours.e" "$tmp/theirs.e"
cmp "$tmp/ours.f" "$tmp/theirs.f"

measure() {  # name runs command...
  local name=$1 runs=$2
  shift 2
  "${pin[@]}" hyperfine --warmup 1 --runs "$runs" --shell=bash --output=null \
    --export-json "$tmp/$name.json" "$*" >/dev/null 2>&1
}
measure ours_expand "$ours_runs" "$ours -e '$set_text'"
measure theirs_expand "$theirs_runs" "$theirs -e '$set_text'"
measure ours_fold "$ours_runs" "$ours -f < $tmp/names"
measure theirs_fold "$theirs_runs" "$theirs -f < $tmp/names"

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
ours_expand_ir=$(instructions "$ours" -e "$set_text")
ours_fold_ir=$(instructions "$ours" -f <"$tmp/names")

python3 - "$tmp" "$ours_expand_ir" "$ours_fold_ir" <<'PY'
import json, sys
tmp, expand_ir, fold_ir = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def median(name):
    r = json.load(open(f"{tmp}/{name}.json"))["results"][0]
    return r["median"], len(r["times"])
print("| whole process, 10^6 names | nodepart-nodeset | nodeset 1.9 (ClusterShell) | ratio | target |")
print("|---|---|---|---|---|")
for op, ir in (("expand", expand_ir), ("fold", fold_ir)):
    (a, na), (b, nb) = median(f"ours_{op}"), median(f"theirs_{op}")
    what = "-e nid[0000001-1000000]" if op == "expand" else "-f, 10^6 names on standard input"
    print(f"| {what} | {a * 1e3:.0f} ms (median of {na}; {ir:,} instructions) "
          f"| {b * 1e3:.0f} ms (median of {nb}) | {b / a:.0f}x "
          f"| >= 100x ({'met' if b / a >= 100 else 'NOT met'}) |")
PY

# Standard input with gaps: the 857,143 names of nid[0000001-1000000] without every seventh, one
# per line, folded with -f. Both commands give the same bytes first; then they run pinned and
# interleaved (one of each in turn), timed from start to exit with their peak memory; the
# instructions are callgrind's for the whole process and for SetBuilder::AddWords alone (the
# standard-input words).
python3 -c '
import sys
with open(sys.argv[1], "w") as f:
    f.write("".join("nid%07d\n" % i for i in range(1, 1000001) if i % 7))
' "$tmp/gaps"
gap_names=$(wc -l <"$tmp/gaps")
"$ours" -f <"$tmp/gaps" >"$tmp/ours.gaps"
"$theirs" -f <"$tmp/gaps" >"$tmp/theirs.gaps"
cmp "$tmp/ours.gaps" "$tmp/theirs.gaps"
gaps_ir=$(instructions "$ours" -f <"$tmp/gaps")
words_ir=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
  --toggle-collect='nodepart::nodesets::SetBuilder::AddWords*' "$ours" -f <"$tmp/gaps" 2>&1 \
  >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
"${pin[@]}" python3 - "$tmp/gaps" "${GAPS_RUNS:-3}" "$gaps_ir" "$words_ir" "$gap_names" \
  "$ours" "$theirs" <<'PY'
import os, statistics, subprocess, sys, time
gaps, runs, gaps_ir, words_ir, names = sys.argv[1], int(sys.argv[2]), *map(int, sys.argv[3:6])
commands = {"ours": [sys.argv[6], "-f"], "theirs": [sys.argv[7], "-f"]}
times = {k: [] for k in commands}
peaks = {k: 0 for k in commands}
for _ in range(runs):
    for name, argv in commands.items():
        with open(gaps, "rb") as stdin:
            start = time.perf_counter()
            child = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.DEVNULL)
            _, status, usage = os.wait4(child.pid, 0)
            times[name].append(time.perf_counter() - start)
        assert status == 0, name
        peaks[name] = max(peaks[name], usage.ru_maxrss)
a, b = statistics.median(times["ours"]), statistics.median(times["theirs"])
print()
print(f"| -f, {names:,} names with gaps on standard input | nodepart-nodeset | nodeset 1.9 (ClusterShell) "
      "| ratio | target |")
print("|---|---|---|---|---|")
print(f"| whole process, median of {runs} interleaved runs | {a * 1e3:.0f} ms, "
      f"{peaks['ours'] / 1024:.0f} MB peak ({gaps_ir:,} instructions) | {b * 1e3:.0f} ms, "
      f"{peaks['theirs'] / 1024:.0f} MB peak | {b / a:.0f}x "
      f"| >= 150x ({'met' if b / a >= 150 else 'NOT met'}) |")
print(f"| standard-input words (SetBuilder::AddWords), instructions a name | {words_ir / names:.0f} "
      f"| | | <= 300 ({'met' if words_ir / names <= 300 else 'NOT met'}) |")
PY

echo
echo "| in-process operation at 10^5 names | instructions (callgrind) | per name |"
echo "|---|---|---|"
for name in BM_Expand/{contiguous,gaps,2d}/100000/{nodepart,slurm} \
  BM_Fold/{contiguous,gaps,2d}/100000/{nodepart_names,nodepart_text,slurm}; do
  ir=$(valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=/dev/null \
    "$bench" --instructions="$name" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
  printf '| %s | %s | %s |\n' "$name" "$ir" "$((ir / 100000))"
done
