#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the libFuzzer targets of build/fuzz, JOBS at a time, each for SECONDS from its seeds in
# fuzz/corpus/TARGET with the dictionary fuzz/TARGET.dict when there is one. Each target's output
# goes to build/fuzz/logs/TARGET.log; its summary is printed when it ends, and the whole log of a
# target that fails. Fails when any target does.
#
# usage: fuzz/run.sh SECONDS JOBS TARGET...
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=$1 jobs=$2
shift 2
mkdir -p build/fuzz/logs

one() {
  local t=$1 seconds=$2 log=build/fuzz/logs/$1.log dict=()
  mkdir -p "build/fuzz/corpus/$t"
  [ -f "fuzz/$t.dict" ] && dict=("-dict=fuzz/$t.dict")
  if ./build/fuzz/fuzz/"${t}"_fuzz -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    "${dict[@]}" "build/fuzz/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    echo "== $t: $(grep -E 'stat::number_of_executed_units' "$log" | tr -s ' ')"
  else
    echo "== $t FAILED; its log:"
    cat "$log"
    return 1
  fi
}
export -f one

printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c 'one "$@"' _ {} "$seconds"
