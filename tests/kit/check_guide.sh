#!/usr/bin/env bash
# The host guide's tables of what the kit and the NuGet package hold are
# what they hold: every path a table names is in the archive, and every
# file of the archive is in a row of it (a row of a folder, "hosts/", holds
# what lies below it). The package's own parts of the Open Packaging
# Conventions ([Content_Types].xml, _rels/, package/) are no reader's
# business and stay out of its table.
#   check_guide.sh KIT.zip PACKAGE.nupkg
set -euo pipefail
kit_zip=$1 package=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
passed=0 failed=0

# table_paths HEADING: the first column of the table in the guide's section
# HEADING, one path a line: "`x86/`, `x64/` `Quelbrand.lib`" names
# x86/Quelbrand.lib and x64/Quelbrand.lib; "`LICENSE`, `NOTICES`" names both.
table_paths() {
  sed -n "/^## $1\$/,/^## /p" "$root/docs/hosts.md" | grep '^| `' |
    cut -d'|' -f2 | while read -r cell; do
    paths=$(echo "$cell" | grep -o '`[^`]*`' | tr -d '`')
    folders=$(echo "$paths" | grep '/$' || true)
    leaf=$(echo "$paths" | tail -1)
    if [ -n "$folders" ] && [ "$(echo "$paths" | wc -l)" -gt 1 ] && [[ "$leaf" != */ ]]; then
      for folder in $folders; do echo "$folder$leaf"; done
    else
      echo "$paths"
    fi
  done
}

# check_table HEADING WHAT FILES: the table of HEADING names FILES, WHAT's.
check_table() {
  local heading=$1 what=$2 files=$3 wrong=0 named
  named=$(table_paths "$heading")
  [ -n "$named" ] || { echo "FAIL: the guide has no table under '## $heading'"; failed=$((failed + 1)); return; }
  for path in $named; do
    if [[ "$path" == */ ]]; then
      echo "$files" | grep -q "^$path" || { wrong=1; echo "FAIL: the guide names $path, which the $what does not hold"; }
    else
      echo "$files" | grep -qxF "$path" || { wrong=1; echo "FAIL: the guide names $path, which the $what does not hold"; }
    fi
  done
  for file in $files; do
    local covered=no
    for path in $named; do
      if [ "$file" = "$path" ] || { [[ "$path" == */ ]] && [[ "$file" == "$path"* ]]; }; then covered=yes; fi
    done
    [ "$covered" = yes ] || { wrong=1; echo "FAIL: the $what holds $file, which the guide's table does not name"; }
  done
  if [ "$wrong" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

check_table "What is in the kit" kit "$(unzip -Z1 "$kit_zip" | sed 's|^[^/]*/||' | grep -v '/$')"
check_table "C#" package "$(unzip -Z1 "$package" | grep -v -e '^\[Content_Types\]\.xml$' -e '^_rels/' -e '^package/')"
# VB6 and VBA import a module only with CR LF line ends.
if unzip -p "$kit_zip" '*/hosts/vb/Quelbrand.bas' | python3 -c 'import sys
b = sys.stdin.buffer.read(); sys.exit(0 if b.count(b"\n") == b.count(b"\r\n") > 0 else 1)'; then
  passed=$((passed + 1))
else
  echo "FAIL: hosts/vb/Quelbrand.bas has line ends other than CR LF"; failed=$((failed + 1))
fi
# The guide points at no file the kit does not carry.
if grep -q 'README' "$root/docs/hosts.md"; then
  echo "FAIL: the guide points at a README the kit does not carry"; failed=$((failed + 1))
else
  passed=$((passed + 1))
fi
echo "guide: $passed passed, $failed failed"
[ "$failed" = 0 ]
