#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole-program comparison: the Release program against the static C floor (floor.c), start
# to exit, in instructions (callgrind) and in wall time (hyperfine). Both run with the same
# environment, holding only TZ=UTC, so that both load the same zone and see the same variables.
# The two must write the same bytes (times masked), checked before anything is measured.
set -euo pipefail
cd "$(dirname "$0")/.."
program=build/release/nodepart
floor=build/bench/bench/nodepart_floor
runs=${RUNS:-2000}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mask() { sed -E 's/"time":"[^"]*"/"time":"…"/'; }
env -i TZ=UTC "$floor" 2>&1 >/dev/null | mask >"$tmp/floor.txt"
env -i TZ=UTC "$program" 2>&1 >/dev/null | mask >"$tmp/program.txt"
if ! cmp -s "$tmp/floor.txt" "$tmp/program.txt"; then
  echo "report: the floor does not write the program's records" >&2
  diff "$tmp/floor.txt" "$tmp/program.txt" >&2 || true
  exit 1
fi

# Callgrind counts the instructions of the whole process, start-up and exit included. A run that
# crosses a second boundary formats the time twice, so each count is the least of three runs.
instructions() {
  local best=
  for _ in 1 2 3; do
    local n
    n=$(env -i TZ=UTC valgrind --tool=callgrind --callgrind-out-file="$tmp/callgrind.out" "$1" \
      2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
    if [ -z "$best" ] || [ "$n" -lt "$best" ]; then best=$n; fi
  done
  echo "$best"
}
floor_ir=$(instructions "$floor")
program_ir=$(instructions "$program")

env -i TZ=UTC "$(command -v hyperfine)" -N --warmup 200 --runs "$runs" --output=pipe \
  --export-json "$tmp/hyperfine.json" "$floor" "$program" >/dev/null 2>&1

python3 - "$tmp/hyperfine.json" "$floor_ir" "$program_ir" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
floor, program = (r["median"] for r in results)
floor_ir, program_ir = int(sys.argv[2]), int(sys.argv[3])
print("| whole program, start to exit (env -i TZ=UTC) | floor (static C) | nodepart | ratio | target |")
print("|---|---|---|---|---|")
i = program_ir / floor_ir
w = program / floor
print(f"| instructions (callgrind, least of 3 runs) | {floor_ir:,} | {program_ir:,} | {i:.2f}x "
      f"| <= 1.15x ({'met' if i <= 1.15 else 'NOT met'}) |")
print(f"| wall time, median of {len(results[0]['times'])} runs (hyperfine) "
      f"| {floor*1e6:.0f} us | {program*1e6:.0f} us | {w:.2f}x "
      f"| <= 1.10x ({'met' if w <= 1.10 else 'NOT met'}) |")
PY
