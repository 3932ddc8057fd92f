#!/usr/bin/env bash
# Installs what building and testing need on Debian, and nothing when all of
# it is present already. Usage: tools/setup.sh [test|demo|bench|dist]
set -euo pipefail
purpose=${1:-test}
# One LLVM release for clang, its fuzzer runtime, lld-link and llvm-dlltool,
# named with its version everywhere, so that they cannot drift apart.
llvm=${LLVM_VERSION:-14}

# Every Windows build makes Quelbrand.lib with llvm-dlltool and configures
# the Wine test host, which builds GoogleTest from its source. The MinGW
# compilers are the Win32-threads ones (cmake/mingw-toolchain.cmake says why).
packages=(cmake ninja-build g++ make g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine wine32:i386
          "llvm-$llvm" googletest)
# The 64-bit DLL and its tests; the kit.
kit=(g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 wine64 zip unzip git)
case "$purpose" in
  test) packages+=(libgtest-dev "clang-$llvm" "lld-$llvm" "libclang-rt-$llvm-dev"
                   "${kit[@]}" mono-mcs mono-runtime fp-compiler fp-units-rtl python3 pkg-config strace) ;;
  # g++-multilib: the i686 Linux build that callgrind counts.
  bench) packages+=(libgtest-dev libbenchmark-dev valgrind g++-multilib) ;;
  dist) packages+=("${kit[@]}") ;;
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
