#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of both commands, driven as bash drives it: COMP_WORDS and COMP_CWORD set
# as readline splits the line (at '=' and ':' too), the function called, COMPREPLY checked.
# Usage: completion_test.sh SOURCE_DIR NODESET PARTITIONS
set -uo pipefail
dir=$1 nodeset=$2 partitions=$3
source "$dir/completions/nodepart-nodeset.bash"
source "$dir/completions/nodepart-partitions.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '[Main]\ndefault: rack\n[rack]\nmap: echo n1\nlist: echo r1 r2 x1\n[other]\nmap: echo n2\nlist: echo o1 o2\n' \
  >"$work/groups.conf"
touch "$work/slurm.conf" "$work/sinfo.txt"
failed=0
# expect FUNCTION "WANTED REPLIES" WORD...: the last word is the one completed.
expect() {
  local function=$1 wanted=$2
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')
  if [[ $got != "$wanted" ]]; then
    echo "FAIL: ${COMP_WORDS[*]}: got '$got', wanted '$wanted'"
    failed=1
  fi
}
c="--groupsconf $work/groups.conf"
expect _nodepart_nodeset "auto" "$nodeset" --autostep = ""
expect _nodepart_nodeset "auto" "$nodeset" --autostep = a
expect _nodepart_nodeset "other rack" "$nodeset" $c -s ""
expect _nodepart_nodeset "other" "$nodeset" $c --groupsource = o
expect _nodepart_nodeset "@r1 @r2" "$nodeset" $c -f @r
expect _nodepart_nodeset "@other:o1 @other:o2" "$nodeset" $c -s other -f @
expect _nodepart_nodeset "o1 o2" "$nodeset" $c -f @other : ""
expect _nodepart_nodeset "@x1" "$nodeset" $c -f n1 -x @x
expect _nodepart_nodeset "--split=" "$nodeset" --spl
expect _nodepart_nodeset "-x" "$nodeset" -f n1 -x
expect _nodepart_nodeset "$work/groups.conf" "$nodeset" --groupsconf "$work/gr"
expect _nodepart_nodeset "" "$nodeset" -S ""
expect _nodepart_partitions "json text" "$partitions" --format = ""
expect _nodepart_partitions "diff" "$partitions" --slurm "$work/slurm.conf" d
expect _nodepart_partitions "$work/sinfo.txt $work/slurm.conf" "$partitions" --slurm "$work/s"
expect _nodepart_partitions "--werror" "$partitions" --we
expect _nodepart_partitions "" "$partitions" --slurm x which ""
exit "$failed"
