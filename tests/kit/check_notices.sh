#!/usr/bin/env bash
# What may be shipped: the kit carries the project's licence and the notices
# of what the linker took into its DLLs and tools. The notices come from the
# link maps, so their reading is checked on small maps: each kind of part
# brings its notice and no other, and a part without a rule stops the kit.
#   check_notices.sh KIT.zip
set -euo pipefail
kit_zip=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unzip -q "$kit_zip" -d "$scratch/unpacked"
kit=$(echo "$scratch"/unpacked/Quelbrand-*)
failed=0
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }

cmp -s "$kit/LICENSE" "$root/LICENSE" || fail "the kit's LICENSE is not the project's"
grep -q '^MIT License$' "$kit/LICENSE" && grep -q 'Copyright (c) 2026 the Quelbrand developers' "$kit/LICENSE" ||
  fail "LICENSE is not the MIT licence of the Quelbrand developers"
# Every shipped file holds at least the MinGW-w64 startup code.
grep -q '^In: x86/Quelbrand.dll x86/quelbrand.exe x64/Quelbrand.dll x64/quelbrand.exe$' \
  "$kit/THIRD-PARTY-NOTICES.txt" 2>/dev/null || fail "THIRD-PARTY-NOTICES.txt lacks the MinGW-w64 runtime for every file"

mingw=/usr/lib/gcc/i686-w64-mingw32/12-win32/../../../../i686-w64-mingw32/lib
gcc=/usr/lib/gcc/i686-w64-mingw32/12-win32
# map PART...: a link map whose archive members (ARCHIVE(MEMBER)) and loaded
# files are the given parts.
map() {
  echo "Archive member included to satisfy reference by file (symbol)"
  echo
  for part in "$@"; do
    [[ "$part" == *"("* ]] && printf '%s\n                              host.obj (symbol)\n' "$part"
  done
  echo
  echo "Discarded input sections"
  for part in "$@"; do [[ "$part" == *"("* ]] || echo "LOAD $part"; done
}
while IFS='|' read -r parts expected; do
  # shellcheck disable=SC2086
  map $parts >"$scratch/test.map"
  if output=$("$root/tools/third-party-notices.sh" "x86/Quelbrand.dll=$scratch/test.map" 2>&1); then
    got=$(echo "$output" | grep -B1 '^=\{76\}$' | grep -v '^=\|^--' | tr '\n' ';' || true)
  else
    got="refused: $output"
  fi
  [[ "$got" == $expected ]] || fail "for $parts: wanted '$expected', got '$got'"
done <<CASES
$gcc/crtbegin.o $gcc/libstdc++.a(eh_throw.o) $gcc/libgcc.a(_chkstk_ms.o) CMakeFiles/Quelbrand.dir/api/exports.cpp.obj libquelbrand_core.a(xml_parse.cpp.obj)|
$mingw/dllcrt2.o $mingw/libmingw32.a(lib32_libmingw32_a-pseudo-reloc.o) $mingw/libkernel32.a(libkernel32s00136.o)|MinGW-w64 runtime;
$mingw/libmingwex.a(lib32_libmingwex_a-gdtoa.o) $mingw/libmingwex.a(lib32_libmingwex_a-mingw_pformat.o)|MinGW-w64 runtime;gdtoa, the MinGW-w64 runtime's number conversions;
$mingw/libmingwex.a(lib64_libmingwex_a-strtodnrp.o)|MinGW-w64 runtime;gdtoa: strtodnrp and qnan;
$mingw/../lib/libpthread.a(libwinpthread_la-mutex.o)|winpthreads, the MinGW-w64 POSIX threads library;
/opt/zlib/lib/libz.a(inflate.o)|refused: *no rule for libz.a(inflate.o) in x86/Quelbrand.dll*
$mingw/libmingwex.a(lib32_libmingwex_a-s_erf.o)|refused: *no rule for libmingwex.a(lib32_libmingwex_a-s_erf.o)*
CASES
echo "notices: $([ "$failed" = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed")"
[ "$failed" = 0 ]
