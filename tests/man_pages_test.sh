#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every man page of the build (DIR/*.1) formats without a warning from man or groff, and has the
# sections a page of a command needs. Exit 77 (skipped) when groff or man is missing.
set -euo pipefail
dir=$1
for tool in groff man; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
status=0
pages=("$dir"/*.1)
[ -e "${pages[0]}" ] || { echo "no man page in $dir"; exit 1; }
for page in "${pages[@]}"; do
  warnings=$( { LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >/dev/null; } 2>&1;
              groff -ww -man -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page:"; echo "$warnings"; status=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES \
                 'SEE ALSO'; do
    grep -qx "\.SH \"\?$section\"\?" "$page" || { echo "$page: no $section section"; status=1; }
  done
done
exit "$status"
