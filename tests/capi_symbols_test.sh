#!/bin/sh
# SPDX-License-Identifier: MIT
# capi_symbols_test.sh LIBRARY HEADER MAJOR: libnodepart.so exports exactly the functions that
# nodepart.h declares (and its version node), and its soname is libnodepart.so.MAJOR.
set -eu
library=$1 header=$2 major=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Defined dynamic symbols, without their version ("name@@NODEPART_0"); the version node itself
# is an absolute symbol of that name.
nm -D --defined-only "$library" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort \
  > "$work/exported"
sed -n 's/^NODEPART_API [^(]*[ *]\(nodepart_[a-z_]*\)(.*/\1/p' "$header" | sort > "$work/declared"

status=0
if grep -v '^nodepart_' "$work/exported" > "$work/foreign"; then
  echo "exported symbols that are not nodepart_*:" >&2
  cat "$work/foreign" >&2
  status=1
fi
if ! diff -u "$work/declared" "$work/exported" >&2; then
  echo "the exports differ from nodepart.h's functions (- declared, + exported)" >&2
  status=1
fi
if [ ! -s "$work/declared" ]; then
  echo "no function found in $header" >&2
  status=1
fi
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
if [ "$soname" != "libnodepart.so.$major" ]; then
  echo "soname is '$soname', not libnodepart.so.$major" >&2
  status=1
fi
exit $status
