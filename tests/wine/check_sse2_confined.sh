#!/usr/bin/env bash
# The 32-bit library runs on any i686 CPU: SSE2 instructions may stand only
# in the functions chosen at run time when the CPU has SSE2, whose names say
# SSE2. Checks the library's own objects function by function, then that
# the built DLL holds no SSE2 instruction besides theirs (its runtime parts
# included).
#   check_sse2_confined.sh OBJDUMP DLL ARCHIVE...
set -euo pipefail
objdump=$1 dll=$2
shift 2
# SSE2 works on xmm registers; the i686 build uses no other SSE.
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
"$objdump" -d --no-show-raw-insn -C "$@" >"$listing"
report=$(awk '
  /^[0-9a-f]+ <.*>:$/ { name = $0; next }
  /%xmm/ { count[name]++ }
  END {
    for (n in count) {
      if (n ~ /SSE2/) { total += count[n] } else { print "outside the SSE2 functions: " n; bad = 1 }
    }
    print "total " total + 0
    exit bad
  }' "$listing") || { echo "$report"; exit 1; }
expected=$(echo "$report" | awk '/^total/ { print $2 }')
[ "$expected" -gt 0 ] || { echo "no SSE2 function found in the objects"; exit 1; }
found=$("$objdump" -d --no-show-raw-insn "$dll" | grep -c '%xmm' || true)
if [ "$found" != "$expected" ]; then
  echo "the DLL has $found SSE2 instructions, its SSE2 functions $expected"
  exit 1
fi
echo "sse2: $found instructions, all in the functions chosen at run time"
