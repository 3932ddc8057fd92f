#!/usr/bin/env bash
# The release kit is reproducible: the Windows builds made again in another
# folder and packed again give the same bytes as KIT.zip, and no file of the
# kit carries a build folder's name.
#   check_reproducible.sh KIT.zip REBUILD-FOLDER
set -euo pipefail
kit=$1 rebuild=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
failed=0
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }

rm -rf "$rebuild"
for arch in i686 x86_64; do
  build=$rebuild/$arch
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUELBRAND_TESTS=OFF \
    -DQUELBRAND_LLVM_VERSION="${LLVM_VERSION:-14}" >/dev/null
  # Only what the kit holds.
  ninja -C "$build" Quelbrand.dll quelbrand.exe >/dev/null
done
"$root/tools/dist.sh" "$rebuild/i686" "$rebuild/x86_64" "$rebuild/again.zip" >/dev/null

if ! cmp -s "$kit" "$rebuild/again.zip"; then
  fail "a rebuild in $rebuild gave other bytes"
  mkdir "$rebuild/a" "$rebuild/b"
  unzip -q "$kit" -d "$rebuild/a" && unzip -q "$rebuild/again.zip" -d "$rebuild/b"
  diff -r "$rebuild/a" "$rebuild/b" | sed 's/^/  /' | head -20
fi
unpacked=$rebuild/unpacked
mkdir -p "$unpacked" && unzip -q "$kit" -d "$unpacked"
for folder in "$root" "$rebuild" /tmp; do
  found=$(grep -rlaF "$folder" "$unpacked" || true)
  [ -z "$found" ] || fail "the kit names $folder in: $found"
done
echo "reproducible kit: $([ "$failed" = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed")"
[ "$failed" = 0 ]
