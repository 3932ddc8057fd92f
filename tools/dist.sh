#!/usr/bin/env bash
# Packs the release kit from the 32-bit and 64-bit Windows builds:
#   tools/dist.sh X86-BUILD X64-BUILD OUTPUT.zip
# The same commit gives the same bytes: every entry has the commit's time
# (or SOURCE_DATE_EPOCH), fixed modes, and a sorted place in the archive.
set -euo pipefail
x86=$1 x64=$2 output=$3
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(Quelbrand VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "dist: no version in CMakeLists.txt" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
kit=$stage/Quelbrand-$version
mkdir -p "$kit"

for arch in x86 x64; do
  build=$x86
  [ "$arch" = x64 ] && build=$x64
  mkdir "$kit/$arch"
  cp "$build/Quelbrand.dll" "$build/libQuelbrand.dll.a" "$build/Quelbrand.lib" \
     "$build/quelbrand.exe" "$kit/$arch/"
done
# The names the import libraries resolve: decorated on x86, plain on x64.
cp "$x86/Quelbrand-decorated.def" "$kit/x86/Quelbrand.def"
cp "$x64/Quelbrand-plain.def" "$kit/x64/Quelbrand.def"
mkdir "$kit/include" "$kit/hosts" "$kit/cmake"
cp "$root/include/quelbrand.h" "$kit/include/"
# find_package(Quelbrand) for CMake hosts, the kit's folder on their prefix path.
cp "$root/cmake/QuelbrandKitConfig.cmake" "$kit/cmake/QuelbrandConfig.cmake"
cp "$x86/QuelbrandConfigVersion.cmake" "$kit/cmake/"
cp -r "$root/hosts/csharp" "$root/hosts/pascal" "$root/hosts/python" "$root/hosts/vb" "$kit/hosts/"
cp "$root/docs/hosts.md" "$root/CHANGELOG.md" "$root/LICENSE" "$kit/"
# The notices of what the linker took into the DLLs and tools, from its maps.
"$root/tools/third-party-notices.sh" \
  "x86/Quelbrand.dll=$x86/Quelbrand.dll.map" "x86/quelbrand.exe=$x86/quelbrand.exe.map" \
  "x64/Quelbrand.dll=$x64/Quelbrand.dll.map" "x64/quelbrand.exe=$x64/quelbrand.exe.map" \
  >"$kit/THIRD-PARTY-NOTICES.txt"
find "$kit" -name '__pycache__' -prune -exec rm -rf {} +

(cd "$kit" && find . -type f ! -name SHA256SUMS | LC_ALL=C sort | sed 's|^\./||' |
   xargs -d '\n' sha256sum >SHA256SUMS)

find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$(dirname "$output")"
rm -f "$output"
(cd "$stage" && find "Quelbrand-$version" -type f | LC_ALL=C sort |
   TZ=UTC zip -q -X -D -9 "$output" -@)
echo "dist: $output"
