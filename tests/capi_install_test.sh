#!/bin/sh
# SPDX-License-Identifier: MIT
# capi_install_test.sh BUILD_DIR CC EXAMPLE.c CFLAGS: installs the C component of BUILD_DIR to a
# fresh prefix, builds the example there with nothing but `pkg-config nodepart-c`, and runs it.
set -eu
build=$1 cc=$2 example=$3 cflags=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --component c > "$prefix/install.log"
libdir=$(find "$prefix" -name nodepart-c.pc -exec dirname {} \;)
[ -n "$libdir" ] || { echo "nodepart-c.pc not installed" >&2; exit 1; }
export PKG_CONFIG_PATH="$libdir"
# shellcheck disable=SC2046,SC2086: the flags are words
"$cc" $cflags -o "$prefix/example" "$example" $(pkg-config --cflags --libs nodepart-c) \
  -Wl,-rpath,"$(pkg-config --variable=libdir nodepart-c)"
out=$("$prefix/example" 'n[1-2],m1')
expected=$(printf 'm1,n[1-2]\n3\nm1 n1 n2')
if [ "$out" != "$expected" ]; then
  printf 'the installed example wrote:\n%s\n' "$out" >&2
  exit 1
fi
# The soname link is what the example was linked to, and the header sits beside the C++ ones.
objdump -p "$prefix/example" | grep -q 'NEEDED *libnodepart\.so\.0$'
[ -f "$(pkg-config --variable=includedir nodepart-c)/nodepart.h" ]
