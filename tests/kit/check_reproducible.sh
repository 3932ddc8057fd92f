#!/usr/bin/env bash
# The release kit and the NuGet package are reproducible: the Windows builds
# made again in another folder and packed again give the same bytes as
# KIT.zip and PACKAGE.nupkg, and no file of either carries a build folder's
# name.
#   check_reproducible.sh KIT.zip PACKAGE.nupkg REBUILD-FOLDER
set -euo pipefail
kit=$1 nupkg=$2 rebuild=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
passed=0 failed=0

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
"$root/tools/nupkg.sh" "$rebuild/i686" "$rebuild/x86_64" "$rebuild/again.nupkg" >/dev/null

# same ARCHIVE AGAIN NAME: AGAIN has ARCHIVE's bytes, and no file of it names
# a build folder.
same() {
  local archive=$1 again=$2 name=$3 wrong=0
  fail() { wrong=1; echo "FAIL: $*"; }
  if ! cmp -s "$archive" "$again"; then
    fail "a rebuild in $rebuild gave other bytes for the $name"
    mkdir "$rebuild/$name-a" "$rebuild/$name-b"
    unzip -q "$archive" -d "$rebuild/$name-a" && unzip -q "$again" -d "$rebuild/$name-b"
    diff -r "$rebuild/$name-a" "$rebuild/$name-b" | sed 's/^/  /' | head -20  || true
  fi
  local unpacked=$rebuild/$name-unpacked
  mkdir -p "$unpacked" && unzip -q "$archive" -d "$unpacked"
  for folder in "$root" "$rebuild" /tmp; do
    found=$(grep -rlaF "$folder" "$unpacked" || true)
    [ -z "$found" ] || fail "the $name names $folder in: $found"
  done
  if [ "$wrong" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
same "$kit" "$rebuild/again.zip" kit
same "$nupkg" "$rebuild/again.nupkg" package
echo "reproducible kit and package: $passed passed, $failed failed"
[ "$failed" = 0 ]
