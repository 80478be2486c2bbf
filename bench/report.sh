#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole-program comparison: the Release program against the static C floor, start to exit,
# in wall time (hyperfine) and in instructions (callgrind, with an empty environment so that
# both runs see the same one).
set -euo pipefail
cd "$(dirname "$0")/.."
program=build/release/nodepart
floor=build/bench/bench/nodepart_floor
runs=${RUNS:-2000}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

hyperfine -N --warmup 200 --runs "$runs" --output=pipe --export-json "$tmp/hyperfine.json" \
  "$floor" "$program" >/dev/null 2>&1
instructions() {
  env -i valgrind --tool=callgrind --callgrind-out-file="$tmp/callgrind.out" "$1" \
    2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
floor_ir=$(instructions "$floor")
program_ir=$(instructions "$program")

python3 - "$tmp/hyperfine.json" "$floor_ir" "$program_ir" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
floor, program = (r["median"] for r in results)
floor_ir, program_ir = int(sys.argv[2]), int(sys.argv[3])
print("| whole program, start to exit | floor (static C) | nodepart | ratio | target |")
print("|---|---|---|---|---|")
w = program / floor
i = program_ir / floor_ir
print(f"| wall time, median of {len(results[0]['times'])} runs | {floor*1e6:.0f} us | {program*1e6:.0f} us "
      f"| {w:.2f}x | <= 1.10x ({'met' if w <= 1.10 else 'NOT met'}) |")
print(f"| instructions (callgrind) | {floor_ir:,} | {program_ir:,} | {i:.2f}x "
      f"| <= 1.2x ({'met' if i <= 1.2 else 'NOT met'}) |")
PY
