#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instructions per record for each case of the logger benchmark (callgrind): the count of a run
# of N records less that of a run of none, divided by N.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${BENCH:-build/bench/bench/nodepart_logger_bench}
n=${N:-20000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count() {
  env -i BENCH_DIR="$tmp" valgrind --tool=callgrind --callgrind-out-file="$tmp/out" \
    "$bench" --instructions "$1" "$2" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
echo "| case | instructions per record |"
echo "|---|---|"
for c in ${CASES:-bare_finish copy_fixed_bytes child_finish flat_finish spdlog_format child_file flat_file \
  spdlog_file spdlog_file_flush}; do
  none=$(count "$c" 0)
  some=$(count "$c" "$n")
  echo "| $c | $(( (some - none) / n )) |"
done
