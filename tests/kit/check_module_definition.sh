#!/usr/bin/env bash
# The build's reading of Quelbrand.def: the real file gives the decorated
# and plain lists the import libraries are made from, and a line it cannot
# read stops the build with its text, so that no export is dropped unseen.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/read.cmake" <<CMAKE
include($root/cmake/ModuleDefinition.cmake)
quelbrand_module_definitions(\${DEF})
CMAKE
failed=0
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
# CMake wraps its messages: runs of blanks and line ends become one space.
read_def() {
  local output status=0
  output=$(cd "$scratch" && cmake -DDEF="$1" -P read.cmake 2>&1) || status=$?
  echo "$output" | tr -s ' \n' ' '
  return $status
}

read_def "$root/Quelbrand.def" >/dev/null || fail "the real module definition was refused"
expected_decorated=$'LIBRARY "Quelbrand.dll"\nEXPORTS\n    SetAppStartTime@8 @1\n    SetAppInstallTime@8 @2\n    SetDeadlineTime@8 @3\n    SetLastBackupTime@8 @4\n    FindNode@8 @5\n    GetAppStartTime@8 @6\n    GetAppInstallTime@8 @7\n    GetDeadlineTime@8 @8\n    GetLastBackupTime@8 @9'
[ "$(cat "$scratch/Quelbrand-decorated.def")" = "$expected_decorated" ] ||
  fail "decorated list: $(cat "$scratch/Quelbrand-decorated.def")"
[ "$(cat "$scratch/Quelbrand-plain.def")" = "$(echo "$expected_decorated" | sed 's/@8 / /')" ] ||
  fail "plain list: $(cat "$scratch/Quelbrand-plain.def")"

while IFS='|' read -r line message; do
  printf 'LIBRARY "Quelbrand.dll"\nEXPORTS\n    SetAppStartTime = SetAppStartTime@8 @1\n%s\n' "$line" >"$scratch/bad.def"
  if output=$(read_def "$scratch/bad.def"); then
    fail "accepted the line '$line'"
  elif [[ "$output" != *"$message"* ]]; then
    fail "for '$line' said: $output"
  fi
done <<'CASES'
    FindNode @5|cannot read the line " FindNode @5"
    FindNode=FindNode@8 @5|cannot read the line
    FindNode = FindNode@8|cannot read the line
    FindNode = FindNodeW@8 @5|export FindNode is bound to another symbol, FindNodeW
CASES
printf 'LIBRARY "Quelbrand.dll"\nEXPORTS\n' >"$scratch/empty.def"
output=$(read_def "$scratch/empty.def") && fail "accepted a file without exports"
[[ "${output:-}" == *"no exports"* ]] || fail "for no exports said: ${output:-}"
echo "module definition: $([ "$failed" = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed")"
[ "$failed" = 0 ]
