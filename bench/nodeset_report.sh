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

echo
echo "| in-process operation at 10^5 names | instructions (callgrind) | per name |"
echo "|---|---|---|"
for name in BM_Expand/{contiguous,gaps,2d}/100000/{nodepart,slurm} \
  BM_Fold/{contiguous,gaps,2d}/100000/{nodepart_names,nodepart_text,slurm}; do
  ir=$(valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=/dev/null \
    "$bench" --instructions="$name" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
  printf '| %s | %s | %s |\n' "$name" "$ir" "$((ir / 100000))"
done
