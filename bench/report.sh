#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole-program comparison: the Release program against the static C floor (floor.c), start
# to exit, in instructions (callgrind) and in wall time (hyperfine). Both run with the same
# environment, holding only TZ=UTC, so that both load the same zone and see the same variables.
# The two must write the same bytes (times masked), checked before anything is measured.
# usage: report.sh [--instructions-only] [--json FILE]
# RELEASE_BUILD: the Release build tree whose program is measured (build/release).
#   --instructions-only  callgrind alone, no hyperfine (the targets' table needs no more)
#   --json FILE          the figures also written to FILE, as JSON
set -euo pipefail
wall=1
json=
while [ $# -gt 0 ]; do
  case $1 in
    --instructions-only) wall=0 ;;
    --json) json=$(realpath -m "$2") && shift ;;
    *) echo "usage: $0 [--instructions-only] [--json FILE]" >&2 && exit 2 ;;
  esac
  shift
done
cd "$(dirname "$0")/.."
program=${RELEASE_BUILD:-build/release}/nodepart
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
    [ -n "$n" ] || { echo "report: callgrind gave no count for $1" >&2 && exit 1; }
    if [ -z "$best" ] || [ "$n" -lt "$best" ]; then best=$n; fi
  done
  echo "$best"
}
floor_ir=$(instructions "$floor")
program_ir=$(instructions "$program")

if [ "$wall" = 1 ]; then
  env -i TZ=UTC "$(command -v hyperfine)" -N --warmup 200 --runs "$runs" --output=pipe \
    --export-json "$tmp/hyperfine.json" "$floor" "$program" >/dev/null 2>&1
fi

python3 - "$tmp/hyperfine.json" "$floor_ir" "$program_ir" "$wall" "$json" <<'PY'
import json, sys
floor_ir, program_ir, wall, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1", sys.argv[5]
figures = {"floor_instructions": floor_ir, "program_instructions": program_ir,
           "instructions_ratio": program_ir / floor_ir}
print("| whole program, start to exit (env -i TZ=UTC) | floor (static C) | nodepart | ratio | target |")
print("|---|---|---|---|---|")
i = figures["instructions_ratio"]
print(f"| instructions (callgrind, least of 3 runs) | {floor_ir:,} | {program_ir:,} | {i:.2f}x "
      f"| <= 1.15x ({'met' if i <= 1.15 else 'NOT met'}) |")
if wall:
    results = json.load(open(sys.argv[1]))["results"]
    floor, program = (r["median"] for r in results)
    w = program / floor
    figures.update(floor_wall_s=floor, program_wall_s=program, wall_ratio=w,
                   wall_runs=len(results[0]["times"]))
    print(f"| wall time, median of {len(results[0]['times'])} runs (hyperfine) "
          f"| {floor*1e6:.0f} us | {program*1e6:.0f} us | {w:.2f}x "
          f"| <= 1.10x ({'met' if w <= 1.10 else 'NOT met'}) |")
if out:
    with open(out, "w") as f:
        json.dump(figures, f, indent=1, sort_keys=True)
PY
