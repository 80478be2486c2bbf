#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# nodepart-nodeset against ClusterShell's nodeset, whole process, start to exit: expanding
# nid[0000001-1000000] and folding its 10^6 names read from standard input, one per line, in
# wall time (hyperfine; nodeset takes seconds a run, so it runs fewer times) and, for
# nodepart-nodeset, in instructions (callgrind; nodeset under callgrind would take an hour).
# The outputs are checked to be the same bytes first. Also the in-process instructions of the
# benchmark operations at 10^5 names (nodeset_bench --instructions; at 10^6 the Slurm runs take
# minutes under callgrind).
# usage: nodeset_report.sh [--section all|gaps] [--json FILE]
#   --section gaps  the standard input with gaps alone (bench/targets_report.py's rows)
#   --json FILE     that section's figures also written to FILE, as JSON
# Environment: RELEASE_BUILD, the Release build tree whose nodepart-nodeset is measured
# (build/release); RUNS and NODESET_RUNS, the runs of each command (nodepart-nodeset, nodeset);
# GAPS_UPTO, the last number of the names with gaps (10^6); BENCH_CORE, the core it is pinned
# to (the last one).
set -euo pipefail
section=all
json=
while [ $# -gt 0 ]; do
  case $1 in
    --section) section=$2 && shift ;;
    --json) json=$(realpath -m "$2") && shift ;;
    *) echo "usage: $0 [--section all|gaps] [--json FILE]" >&2 && exit 2 ;;
  esac
  shift
done
case $section in all | gaps) ;; *) echo "$0: no section $section" >&2 && exit 2 ;; esac
cd "$(dirname "$0")/.."
ours=${RELEASE_BUILD:-build/release}/nodepart-nodeset
bench=build/bench/bench/nodeset_bench
theirs=${NODESET:-/usr/bin/nodeset}
ours_runs=${RUNS:-20}
theirs_runs=${NODESET_RUNS:-3}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${BENCH_CORE:-$(($(nproc) - 1))}")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

instructions() {
  local n
  n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
  [ -n "$n" ] || { echo "nodeset_report: callgrind gave no count for $*" >&2 && exit 1; }
  echo "$n"
}

measure() {  # name runs command...
  local name=$1 runs=$2
  shift 2
  "${pin[@]}" hyperfine --warmup 1 --runs "$runs" --shell=bash --output=null \
    --export-json "$tmp/$name.json" "$*" >/dev/null 2>&1
}

# nid[0000001-1000000] expanded, and its 10^6 names folded from standard input.
million() {
  local set_text='nid[0000001-1000000]'
  "$ours" -e -S '\n' "$set_text" >"$tmp/names"

  # The same bytes from both, before anything is timed.
  "$ours" -e "$set_text" >"$tmp/ours.e"
  "$theirs" -e "$set_text" >"$tmp/theirs.e"
  "$ours" -f <"$tmp/names" >"$tmp/ours.f"
  "$theirs" -f <"$tmp/names" >"$tmp/theirs.f"
  cmp "$tmp/ours.e" "$tmp/theirs.e"
  cmp "$tmp/ours.f" "$tmp/theirs.f"

  measure ours_expand "$ours_runs" "$ours -e '$set_text'"
  measure theirs_expand "$theirs_runs" "$theirs -e '$set_text'"
  measure ours_fold "$ours_runs" "$ours -f < $tmp/names"
  measure theirs_fold "$theirs_runs" "$theirs -f < $tmp/names"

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
}
if [ "$section" = all ]; then
  million
  echo
fi

# Standard input with gaps: the 857,143 names of nid[0000001-1000000] without every seventh, one
# per line, folded with -f. Both commands give the same bytes first; then they run pinned and
# interleaved (one of each in turn, RUNS of nodepart-nodeset and NODESET_RUNS of nodeset, the
# later runs of the one with more runs in a row), timed from start to exit with their peak memory;
# the instructions are callgrind's for the whole process and for SetBuilder::AddWords alone (the
# standard-input words).
python3 -c '
import sys
with open(sys.argv[1], "w") as f:
    f.write("".join("nid%07d\n" % i for i in range(1, int(sys.argv[2]) + 1) if i % 7))
' "$tmp/gaps" "${GAPS_UPTO:-1000000}"
gap_names=$(wc -l <"$tmp/gaps")
"$ours" -f <"$tmp/gaps" >"$tmp/ours.gaps"
"$theirs" -f <"$tmp/gaps" >"$tmp/theirs.gaps"
cmp "$tmp/ours.gaps" "$tmp/theirs.gaps"
gaps_ir=$(instructions "$ours" -f <"$tmp/gaps")
words_ir=$(instructions --toggle-collect='nodepart::nodesets::SetBuilder::AddWords*' "$ours" -f \
  <"$tmp/gaps")
if [ "$words_ir" = 0 ]; then  # the function was renamed: no count rather than a false one
  echo "nodeset_report: no instructions in SetBuilder::AddWords" >&2
  exit 1
fi
"${pin[@]}" python3 - "$tmp/gaps" "$ours_runs" "$theirs_runs" "$gaps_ir" "$words_ir" \
  "$gap_names" "$ours" "$theirs" "$json" <<'PY'
import json, os, statistics, subprocess, sys, time
gaps, runs, theirs_runs, gaps_ir, words_ir, names = sys.argv[1], *map(int, sys.argv[2:7])
commands = {"ours": [sys.argv[7], "-f"], "theirs": [sys.argv[8], "-f"]}
counts = {"ours": runs, "theirs": theirs_runs}
times = {k: [] for k in commands}
peaks = {k: 0 for k in commands}
for i in range(max(counts.values())):
    for name, argv in commands.items():
        if i >= counts[name]:
            continue
        with open(gaps, "rb") as stdin:
            start = time.perf_counter()
            child = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.DEVNULL)
            _, status, usage = os.wait4(child.pid, 0)
            times[name].append(time.perf_counter() - start)
        assert status == 0, name
        peaks[name] = max(peaks[name], usage.ru_maxrss)
a, b = statistics.median(times["ours"]), statistics.median(times["theirs"])
print(f"| -f, {names:,} names with gaps on standard input | nodepart-nodeset | nodeset 1.9 (ClusterShell) "
      "| ratio | target |")
print("|---|---|---|---|---|")
print(f"| whole process, median of {runs} and {theirs_runs} interleaved runs | {a * 1e3:.0f} ms, "
      f"{peaks['ours'] / 1024:.0f} MB peak ({gaps_ir:,} instructions) | {b * 1e3:.0f} ms, "
      f"{peaks['theirs'] / 1024:.0f} MB peak | {b / a:.0f}x "
      f"| >= 150x ({'met' if b / a >= 150 else 'NOT met'}) |")
print(f"| standard-input words (SetBuilder::AddWords), instructions a name | {words_ir / names:.0f} "
      f"| | | <= 300 ({'met' if words_ir / names <= 300 else 'NOT met'}) |")
if sys.argv[9]:
    with open(sys.argv[9], "w") as f:
        json.dump({"names": names, "ours_wall_s": a, "ours_runs": runs, "theirs_wall_s": b,
                   "theirs_runs": theirs_runs, "wall_ratio": b / a, "ours_peak_kib": peaks["ours"],
                   "theirs_peak_kib": peaks["theirs"], "ours_instructions": gaps_ir,
                   "words_instructions": words_ir, "words_instructions_per_name": words_ir / names},
                  f, indent=1, sort_keys=True)
PY
[ "$section" = all ] || exit 0

echo
echo "| in-process operation at 10^5 names | instructions (callgrind) | per name |"
echo "|---|---|---|"
for name in BM_Expand/{contiguous,gaps,2d}/100000/{nodepart,slurm} \
  BM_Fold/{contiguous,gaps,2d}/100000/{nodepart_names,nodepart_text,slurm}; do
  ir=$(valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=/dev/null \
    "$bench" --instructions="$name" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
  printf '| %s | %s | %s |\n' "$name" "$ir" "$((ir / 100000))"
done
