#!/usr/bin/env bash
# `cmake --install` of each Windows build lays out the kit's files for its
# processor: every file the kit holds outside the other processor's folder
# is installed under the same name (the checksum list aside, which is the
# zip's own), with the same bytes where they are built the same way, and
# nothing else is.
#   check_install.sh KIT.zip X86-BUILD X64-BUILD
set -euo pipefail
kit_zip=$1 x86=$2 x64=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unzip -q "$kit_zip" -d "$scratch/kit"
kit=$(echo "$scratch"/kit/Quelbrand-*)
failed=0
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }

for arch in x86 x64; do
  build=$x86 other=x64
  [ "$arch" = x64 ] && build=$x64 other=x86
  prefix=$scratch/install-$arch
  cmake --install "$build" --prefix "$prefix" >/dev/null || { fail "install of $build"; continue; }
  want=$(cd "$kit" && find . -type f ! -path "./$other/*" ! -name SHA256SUMS | LC_ALL=C sort)
  got=$(cd "$prefix" && find . -type f | LC_ALL=C sort)
  [ "$want" = "$got" ] || fail "$arch install differs from the kit: $(diff <(echo "$want") <(echo "$got") | tr '\n' ' ')"
  for file in $arch/Quelbrand.dll $arch/quelbrand.exe $arch/Quelbrand.def include/quelbrand.h \
              cmake/QuelbrandConfig.cmake hosts.md; do
    cmp -s "$kit/$file" "$prefix/$file" || fail "$arch install: $file is not the kit's"
  done
done
echo "install: $([ "$failed" = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed")"
[ "$failed" = 0 ]
