#!/usr/bin/env bash
# `cmake --install` of the POSIX build into an empty prefix, then a C host
# outside the tree built against it twice: through find_package(Quelbrand)
# and through pkg-config. Each runs in a folder of its own with the library.
#   check_install.sh BUILD-DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'chattr -i "$libdir" 2>/dev/null; rm -rf "$scratch"' EXIT
prefix=$scratch/prefix libdir=
cmake --install "$build" --prefix "$prefix" >/dev/null

failed=0
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
library=$(find "$prefix" -name 'libquelbrand.so.1.*' -type f)
[ -n "$library" ] || { echo "FAIL: no libquelbrand.so.1.* installed"; exit 1; }
libdir=$(dirname "$library")
[ "$(readlink "$libdir/libquelbrand.so.1")" = "$(basename "$library")" ] || fail "no SONAME link"
[ "$(readlink "$libdir/libquelbrand.so")" = libquelbrand.so.1 ] || fail "no link name"
objdump -p "$library" | grep -Eq 'SONAME +libquelbrand\.so\.1$' || fail "SONAME is not libquelbrand.so.1"
[ -f "$prefix/include/quelbrand.h" ] || fail "no header"
[ -x "$prefix/bin/quelbrand" ] || fail "no tool"
# The installed tool finds the installed library, and reads what it stored.
# Before the first set the file is missing: path says so, and answers 4.
rc=0; tool_path=$("$prefix/bin/quelbrand" path) || rc=$?
[ "$rc" = 4 ] || fail "the installed tool's path: $tool_path"
[[ "$tool_path" == *"library:        $libdir/libquelbrand.so.1"* ]] || fail "the tool's library: $tool_path"
"$prefix/bin/quelbrand" start 2 2017-01-02 03:04:05 >/dev/null || fail "the installed tool could not set"
[ "$("$prefix/bin/quelbrand" get 2 StartTime)" = "2017-1-2 3:4:5" ] || fail "the installed tool reads back"
# path says whether the file's folder takes new files, trying with one it
# removes at once: an immutable folder refuses them even to root.
[[ "$tool_path" == *"; its folder takes new files)"* ]] || fail "the folder's facts: $tool_path"
if [ "$(id -u)" = 0 ] && chattr +i "$libdir" 2>/dev/null; then
  before=$(ls -A "$libdir")
  rc=0; refused=$("$prefix/bin/quelbrand" path) || rc=$?
  [ "$rc" = 0 ] || fail "path in a frozen folder: $refused"
  [ "$(ls -A "$libdir")" = "$before" ] || fail "path added files: $(ls -A "$libdir")"
  chattr -i "$libdir"
  [[ "$refused" == *"; its folder refuses new files: create a file failed, "*"(code 1))"* ]] ||
    fail "a frozen folder's facts: $refused"
fi

# Each run is in a folder of its own, since the file lies beside the library.
run_host() {  # name program
  local folder=$scratch/run-$1
  mkdir -p "$folder"
  cp -P "$libdir"/libquelbrand.so* "$folder/"
  cp "$2" "$folder/host"
  local output
  output=$(cd "$folder" && LD_LIBRARY_PATH=$folder ./host) || true
  [ "$output" = "stored 0 found 1 read 0: 2016-12-5 8:2:9 day 1" ] || fail "$1 host printed: $output"
  [ -f "$folder/Quelbrand.xml" ] || fail "$1 host left no Quelbrand.xml beside the library"
}

cmake -S "$here/consumer" -B "$scratch/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
ninja -C "$scratch/consumer" >/dev/null || fail "find_package(Quelbrand) host did not build"
run_host cmake "$scratch/consumer/consumer"

export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion quelbrand)" = "$(sed -n 's/^Version: //p' "$PKG_CONFIG_PATH/quelbrand.pc")" ] || fail "pkg-config version"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror -o "$scratch/pc-host" "$here/consumer/consumer.c" \
  $(pkg-config --cflags --libs quelbrand) || fail "pkg-config host did not build"
run_host pkg-config "$scratch/pc-host"
echo "install: $([ "$failed" = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed")"
[ "$failed" = 0 ]
