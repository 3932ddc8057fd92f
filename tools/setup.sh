#!/usr/bin/env bash
# Installs what building and testing need on Debian, and nothing when all of
# it is present already. Usage: tools/setup.sh [test|demo|bench]
set -euo pipefail
purpose=${1:-test}

packages=(cmake ninja-build g++ make g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386)
case "$purpose" in
  test) packages+=(googletest libgtest-dev clang libclang-rt-14-dev) ;;
  bench) packages+=(googletest libgtest-dev libbenchmark-dev libpugixml-dev valgrind) ;;
  demo) ;;
  *) echo "setup: unknown purpose '$purpose'" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "setup: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
