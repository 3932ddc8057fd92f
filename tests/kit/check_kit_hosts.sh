#!/usr/bin/env bash
# The release kit alone, unpacked into an empty folder, is enough to build C
# hosts for both processors against both of its import libraries, and those
# hosts, and the kit's tool, run under Wine beside the kit's DLL.
#   WINEPREFIX=32-BIT WINEPREFIX64=64-BIT check_kit_hosts.sh KIT.zip
set -euo pipefail
kit_zip=$1
: "${WINEPREFIX:?}" "${WINEPREFIX64:?}"
here=$(cd "$(dirname "$0")" && pwd)
tools=$(cd "$here/../../tools" && pwd)
llvm=${LLVM_VERSION:-14}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unzip -q "$kit_zip" -d "$scratch/unpacked"
kit=$(echo "$scratch"/unpacked/Quelbrand-*)

passed=0 failed=0
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }

# run_host NAME ARCH BUILD-COMMAND...: builds host.exe in a folder of its own
# with the kit's DLL and tool beside it, runs it, then asks the tool.
run_host() {
  local name=$1 arch=$2; shift 2
  local folder=$scratch/$name
  mkdir -p "$folder" && cd "$folder"
  cp "$kit/$arch/Quelbrand.dll" "$kit/$arch/quelbrand.exe" .
  if ! "$@" >build.log 2>&1; then fail "$name did not build"; cat build.log; return; fi
  local prefix=$WINEPREFIX wine_arch=win32
  [ "$arch" = x64 ] && prefix=$WINEPREFIX64 wine_arch=win64
  local output tool
  output=$(WINEPREFIX=$prefix WINEARCH=$wine_arch "$tools/wine-run.sh" host.exe 2>&1) || true
  tool=$(WINEPREFIX=$prefix WINEARCH=$wine_arch "$tools/wine-run.sh" quelbrand.exe get 0 StartTime 2>&1) || true
  if [ "$output" = "stored 0 found 1" ] && [ "$tool" = "2016-12-5 8:2:9" ]; then
    passed=$((passed + 1))
  else
    fail "$name printed '$output', the tool '$tool'"
  fi
}

kernel32_def() {  # x86|x64: the three functions the MSVC-style host calls
  if [ "$1" = x86 ]; then
    printf 'LIBRARY kernel32.dll\nEXPORTS\n    GetStdHandle@4\n    WriteFile@20\n    ExitProcess@4\n'
  else
    printf 'LIBRARY kernel32.dll\nEXPORTS\n    GetStdHandle\n    WriteFile\n    ExitProcess\n'
  fi
}

msvc_build() {  # x86|x64
  local target=i686-pc-windows-msvc machine=i386
  [ "$1" = x64 ] && target=x86_64-pc-windows-msvc machine=i386:x86-64
  kernel32_def "$1" >kernel32.def
  llvm-dlltool-"$llvm" -m "$machine" -k -d kernel32.def -l kernel32.lib &&
    clang-"$llvm" --target="$target" -O1 -Wall -Werror -c "$here/msvc_host.c" -o host.obj &&
    lld-link-"$llvm" /nologo /nodefaultlib /entry:start /subsystem:console /out:host.exe \
      host.obj "$kit/$1/Quelbrand.lib" kernel32.lib
}

run_host mingw-x86 x86 i686-w64-mingw32-gcc -std=c11 -Wall -Werror -I"$kit/include" \
  -o host.exe "$here/kit_host.c" -L"$kit/x86" -lQuelbrand
run_host mingw-x64 x64 x86_64-w64-mingw32-gcc -std=c11 -Wall -Werror -I"$kit/include" \
  -o host.exe "$here/kit_host.c" -L"$kit/x64" -lQuelbrand
run_host msvc-x86 x86 msvc_build x86
run_host msvc-x64 x64 msvc_build x64

cd "$kit" && sha256sum --quiet -c SHA256SUMS || fail "SHA256SUMS does not match the kit"
echo "kit hosts: $passed passed, $failed failed"
[ "$failed" = 0 ]
