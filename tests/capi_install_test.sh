#!/bin/sh
# SPDX-License-Identifier: MIT
# capi_install_test.sh BUILD_DIR MAJOR c CC EXAMPLE.c CFLAGS
# capi_install_test.sh BUILD_DIR MAJOR go GO EXAMPLE_DIR
# Installs the C component of BUILD_DIR to a fresh prefix, builds the C or the Go (cgo) example
# there with nothing but `pkg-config nodepart-c`, and runs it.
set -eu
build=$1 major=$2 language=$3
prefix=$(mktemp -d)
trap 'chmod -R u+w "$prefix"; rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --component c > "$prefix/install.log"
pcdir=$(find "$prefix" -name nodepart-c.pc -exec dirname {} \;)
[ -n "$pcdir" ] || { echo "nodepart-c.pc not installed" >&2; exit 1; }
export PKG_CONFIG_PATH="$pcdir"
libdir=$(pkg-config --variable=libdir nodepart-c)
[ -f "$(pkg-config --variable=includedir nodepart-c)/nodepart.h" ]

case $language in
  c)
    cc=$4 example=$5 cflags=$6
    # shellcheck disable=SC2046,SC2086: the flags are words
    "$cc" $cflags -o "$prefix/example" "$example" $(pkg-config --cflags --libs nodepart-c) \
      -Wl,-rpath,"$libdir"
    ;;
  go)
    go=$4 example=$5
    cp -r "$example" "$prefix/go-example"
    (cd "$prefix/go-example" &&
      GOCACHE="$prefix/go-cache" GOPATH="$prefix/go-path" GOPROXY=off GOFLAGS=-mod=mod \
        CGO_ENABLED=1 CGO_LDFLAGS="-Wl,-rpath,$libdir" "$go" build -o "$prefix/example" .)
    ;;
  *) echo "language c or go, not $language" >&2; exit 2 ;;
esac

# The example links the soname, and reads and writes the set as nodeset would.
objdump -p "$prefix/example" | grep -q "NEEDED *libnodepart\.so\.$major\$"
out=$("$prefix/example" 'n[1-2],m1,n[10-11]')
expected=$(printf 'm1,n[1-2,10-11]\n5\nm1 n1 n2 n10 n11')
if [ "$out" != "$expected" ]; then
  printf 'the installed %s example wrote:\n%s\n' "$language" "$out" >&2
  exit 1
fi
# A malformed expression fails with the library's message.
if err=$("$prefix/example" 'n[1-' 2>&1); then
  echo "the $language example accepted n[1-" >&2
  exit 1
fi
case $err in *NODEPART_ERR_PARSE*unbalanced*) ;; *) echo "$err" >&2; exit 1 ;; esac
