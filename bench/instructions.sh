#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instructions per record for each record case of the benchmark suite, from callgrind: prints a
# table and, given a path, writes the figures there as JSON for ratios.py.
# usage: instructions.sh PROGRAM [OUT.json]
set -euo pipefail
program=$1
out=${2:-}
runs=1000  # as kRuns in instructions.cpp

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
env -i TZ=UTC valgrind --tool=callgrind --collect-atstart=no \
  --callgrind-out-file="$tmp/callgrind.%p" "$program" >/dev/null 2>"$tmp/log" ||
  { cat "$tmp/log" >&2; exit 1; }

python3 - "$tmp" "$runs" "$out" <<'PY'
import glob, json, sys
tmp, runs, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
figures = {}
for path in glob.glob(f"{tmp}/callgrind.*"):
    name = total = None
    for line in open(path):
        if line.startswith("desc: Trigger: Client Request: "):
            name = line.split("Client Request: ", 1)[1].strip()
        elif line.startswith(("totals: ", "summary: ")) and total is None:
            total = int(line.split()[1])
    if name is not None and total is not None:
        figures[name] = total / runs
print("| case | instructions per record (callgrind) |")
print("|---|---|")
for name in sorted(figures):
    print(f"| {name} | {figures[name]:,.0f} |")
if out:
    with open(out, "w") as f:
        json.dump(figures, f, indent=1, sort_keys=True)
PY
