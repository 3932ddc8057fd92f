#!/usr/bin/env bash
# The host guide's table of the kit's contents is the kit: every path it
# names is in the zip, and every file of the zip is in a row of it (a row
# of a folder, "hosts/", holds what lies below it).
#   check_guide.sh KIT.zip
set -euo pipefail
kit_zip=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
failed=0
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }

# The table's first column, one path a line: "`x86/`, `x64/` `Quelbrand.lib`"
# names x86/Quelbrand.lib and x64/Quelbrand.lib.
named=$(sed -n '/^## What is in the kit/,/^## /p' "$root/docs/hosts.md" | grep '^| `' |
        cut -d'|' -f2 | while read -r cell; do
  paths=$(echo "$cell" | grep -o '`[^`]*`' | tr -d '`')
  folders=$(echo "$paths" | grep '/$' || true)
  leaf=$(echo "$paths" | tail -1)
  if [ "$(echo "$paths" | wc -l)" -gt 1 ] && [[ "$leaf" != */ ]]; then
    for folder in $folders; do echo "$folder$leaf"; done
  else
    echo "$paths"
  fi
done)
files=$(unzip -Z1 "$kit_zip" | sed 's|^[^/]*/||' | grep -v '/$')

for path in $named; do
  if [[ "$path" == */ ]]; then
    echo "$files" | grep -q "^$path" || fail "the guide names $path, which the kit does not hold"
  else
    echo "$files" | grep -qxF "$path" || fail "the guide names $path, which the kit does not hold"
  fi
done
for file in $files; do
  covered=no
  for path in $named; do
    if [ "$file" = "$path" ] || { [[ "$path" == */ ]] && [[ "$file" == "$path"* ]]; }; then covered=yes; fi
  done
  [ "$covered" = yes ] || fail "the kit holds $file, which the guide's table does not name"
done
# VB6 and VBA import a module only with CR LF line ends.
unzip -p "$kit_zip" '*/hosts/vb/Quelbrand.bas' | python3 -c 'import sys
b = sys.stdin.buffer.read(); sys.exit(0 if b.count(b"\n") == b.count(b"\r\n") > 0 else 1)' ||
  fail "hosts/vb/Quelbrand.bas has line ends other than CR LF"
# The guide points at no file the kit does not carry.
grep -q 'README' "$root/docs/hosts.md" && fail "the guide points at a README the kit does not carry"
echo "guide: $([ "$failed" = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed")"
[ "$failed" = 0 ]
