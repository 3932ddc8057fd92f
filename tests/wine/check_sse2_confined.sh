#!/usr/bin/env bash
# The 32-bit library runs on any i686 CPU: SSE2 instructions may stand only
# in the functions chosen at run time when the CPU has SSE2, whose names say
# SSE2. Checks the library's own objects function by function, then that
# the built DLL holds no SSE2 instruction besides theirs (its runtime parts
# included; the link map beside it tells its data in .text).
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
# The linker places exception tables in .text: they are data, whatever
# their bytes would decode as, so the link map's ranges of them are left out.
found=$("$objdump" -d --no-show-raw-insn "$dll" | python3 -c '
import re, sys
lines = open(sys.argv[1]).read().split("\n")
tables = []
for name, place in zip(lines, lines[1:]):
    where = re.match(r"\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s", place)
    if name.strip() == ".gcc_except_table" and where:
        start = int(where.group(1), 16)
        tables.append((start, start + int(where.group(2), 16)))
count = 0
for line in sys.stdin:
    at = re.match(r"\s*([0-9a-f]+):", line)
    if "%xmm" in line and at and not any(a <= int(at.group(1), 16) < b for a, b in tables):
        count += 1
print(count)' "$dll.map")
if [ "$found" != "$expected" ]; then
  echo "the DLL has $found SSE2 instructions, its SSE2 functions $expected"
  exit 1
fi
echo "sse2: $found instructions, all in the functions chosen at run time"
