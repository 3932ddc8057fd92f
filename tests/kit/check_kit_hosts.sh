#!/usr/bin/env bash
# The release kit alone, unpacked into an empty folder, is enough to build C
# hosts for both processors against both of its import libraries, by hand
# and through its CMake package, and those hosts, and the kit's tool, run
# under Wine beside the kit's DLL. The guide's own C and C++ programs, read
# out of the kit's copy of the guide, build and run the same way.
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
# with the kit's DLL (unless the build put it there) and tool beside it, runs
# it, then asks the tool. The host prints $want_host, where @STORED@ stands
# for what the tool's `get 0 StartTime` printed, which matches $want_stored.
want_host='stored 0 found 1 read 0: 2016-12-5 8:2:9 day 1' want_stored='^2016-12-5 8:2:9$'
run_host() {
  local name=$1 arch=$2; shift 2
  local folder=$scratch/$name
  mkdir -p "$folder" && cd "$folder"
  cp "$kit/$arch/quelbrand.exe" .
  if ! "$@" >build.log 2>&1; then fail "$name did not build"; cat build.log; return; fi
  [ -f Quelbrand.dll ] || cp "$kit/$arch/Quelbrand.dll" .
  local prefix=$WINEPREFIX wine_arch=win32
  [ "$arch" = x64 ] && prefix=$WINEPREFIX64 wine_arch=win64
  local output tool
  output=$(WINEPREFIX=$prefix WINEARCH=$wine_arch "$tools/wine-run.sh" host.exe 2>&1 | tr -d '\r') || true
  tool=$(WINEPREFIX=$prefix WINEARCH=$wine_arch "$tools/wine-run.sh" quelbrand.exe get 0 StartTime 2>&1) || true
  if [ "$output" = "${want_host//@STORED@/$tool}" ] && [[ "$tool" =~ $want_stored ]]; then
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

msvc_target() {  # x86|x64
  if [ "$1" = x86 ]; then echo i686-pc-windows-msvc; else echo x86_64-pc-windows-msvc; fi
}

kernel32_lib() {  # x86|x64: kernel32.lib in this folder
  local machine=i386
  [ "$1" = x64 ] && machine=i386:x86-64
  kernel32_def "$1" >kernel32.def
  llvm-dlltool-"$llvm" -m "$machine" -k -d kernel32.def -l kernel32.lib
}

msvc_build() {  # x86|x64
  kernel32_lib "$1" &&
    clang-"$llvm" --target="$(msvc_target "$1")" -O1 -Wall -Werror -c "$here/msvc_host.c" -o host.obj &&
    lld-link-"$llvm" /nologo /nodefaultlib /entry:start /subsystem:console /out:host.exe \
      host.obj "$kit/$1/Quelbrand.lib" kernel32.lib
}

# cmake_build mingw|msvc x86|x64: the host project in consumer/, which finds
# the kit by find_package(Quelbrand) and links Quelbrand::quelbrand, by the
# guide's route, Quelbrand_DIR; the MinGW toolchain looks for packages only
# below its root path, as most MinGW toolchain files have it.
cmake_build() {
  local processor=x86 triple=i686-w64-mingw32
  [ "$2" = x64 ] && processor=AMD64 triple=x86_64-w64-mingw32
  local -a where=("-DQuelbrand_DIR=$kit/cmake")
  {
    echo "set(CMAKE_SYSTEM_NAME Windows)"
    echo "set(CMAKE_SYSTEM_PROCESSOR $processor)"
    if [ "$1" = mingw ]; then
      echo "set(CMAKE_C_COMPILER $triple-gcc)"
      echo "set(CMAKE_FIND_ROOT_PATH /usr/$triple)"
      echo "set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)"
    else
      echo "set(CMAKE_C_COMPILER clang-cl-$llvm)"
      echo "set(CMAKE_C_COMPILER_TARGET $(msvc_target "$2"))"
      echo "set(CMAKE_LINKER lld-link-$llvm)"
      echo "set(CMAKE_RC_COMPILER llvm-rc-$llvm)"
      echo "set(CMAKE_MT llvm-mt-$llvm)"
      # Without the SDK's libraries nothing links until the host says how.
      echo "set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)"
      echo 'set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "")'
    fi
  } >toolchain.cmake
  if [ "$1" = msvc ]; then
    kernel32_lib "$2" || return
    where=("-DQuelbrand_DIR=$kit/cmake" "-DQUELBRAND_TEST_KERNEL32=$PWD/kernel32.lib")
  fi
  cmake -S "$here/consumer" -B . -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/toolchain.cmake" "${where[@]}" && ninja
}

run_host mingw-x86 x86 i686-w64-mingw32-gcc -std=c11 -Wall -Werror -I"$kit/include" \
  -o host.exe "$here/kit_host.c" -L"$kit/x86" -lQuelbrand
run_host mingw-x64 x64 x86_64-w64-mingw32-gcc -std=c11 -Wall -Werror -I"$kit/include" \
  -o host.exe "$here/kit_host.c" -L"$kit/x64" -lQuelbrand
run_host msvc-x86 x86 msvc_build x86
run_host msvc-x64 x64 msvc_build x64
for toolchain in mingw msvc; do
  for arch in x86 x64; do run_host "cmake-$toolchain-$arch" "$arch" cmake_build "$toolchain" "$arch"; done
done

# The guide's programs store the time of day and read it back.
want_host=$'stored; FindNode says 1\nread back @STORED@'
want_stored='^[0-9]{4}(-[0-9]{1,2}){2} [0-9]{1,2}(:[0-9]{1,2}){2}$'
"$here/guide_program.sh" "$kit/hosts.md" host.c >"$scratch/host.c"
"$here/guide_program.sh" "$kit/hosts.md" host.cpp >"$scratch/host.cpp"
for arch in x86 x64; do
  triple=i686-w64-mingw32
  [ "$arch" = x64 ] && triple=x86_64-w64-mingw32
  run_host "guide-c-$arch" "$arch" "$triple-gcc" -std=c11 -Wall -Werror -I"$kit/include" \
    -o host.exe "$scratch/host.c" -L"$kit/$arch" -lQuelbrand
  run_host "guide-cpp-$arch" "$arch" "$triple-g++" -Wall -Wextra -Werror -static \
    -o host.exe "$scratch/host.cpp"
done

cd "$kit" && sha256sum --quiet -c SHA256SUMS || fail "SHA256SUMS does not match the kit"
echo "kit hosts: $passed passed, $failed failed"
[ "$failed" = 0 ]
