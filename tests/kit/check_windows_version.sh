#!/usr/bin/env bash
# The kit's DLLs and tools state in their PE headers the Windows they need,
# Vista (OS and subsystem version 6.0), and the 6.0 rests on what they
# import: each imports functions that Vista brought, which Windows XP lacks,
# and none of the later functions below. Both lists are of functions this
# code may reach for, not of every function each Windows brought.
#   check_windows_version.sh KIT.zip
set -euo pipefail
kit_zip=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unzip -q "$kit_zip" -d "$scratch"
kit=$(echo "$scratch"/Quelbrand-*)

vista_functions='GetFileInformationByHandleEx SetFileInformationByHandle
  GetFinalPathNameByHandleW CreateMutexExW CreateEventExW CreateSemaphoreExW
  GetTickCount64 InitializeSRWLock AcquireSRWLockExclusive ReleaseSRWLockExclusive
  AcquireSRWLockShared ReleaseSRWLockShared InitializeConditionVariable
  SleepConditionVariableSRW WakeConditionVariable WakeAllConditionVariable
  InitOnceExecuteOnce OpenFileById CreateSymbolicLinkW QueryFullProcessImageNameW
  LCMapStringEx CompareStringEx'
later_functions='TryAcquireSRWLockExclusive TryAcquireSRWLockShared
  GetSystemTimePreciseAsFileTime CreateFile2 CopyFile2 WaitOnAddress
  WakeByAddressSingle WakeByAddressAll GetCurrentThreadStackLimits
  SetThreadDescription'

failed=0
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
among() {  # NAME LIST: whether NAME is a word of LIST
  [[ " $(echo $2) " == *" $1 "* ]]
}

for file in x86/Quelbrand.dll x86/quelbrand.exe x64/Quelbrand.dll x64/quelbrand.exe; do
  dump=$(x86_64-w64-mingw32-objdump -p "$kit/$file")
  versions=""
  for field in MajorOSystemVersion MinorOSystemVersion MajorSubsystemVersion MinorSubsystemVersion; do
    versions+=" $(echo "$dump" | sed -n "s/^$field[[:space:]]*//p")"
  done
  read -r os_major os_minor subsystem_major subsystem_minor <<<"$versions"
  [ "$os_major.$os_minor $subsystem_major.$subsystem_minor" = "6.0 6.0" ] ||
    fail "$file states OS $os_major.$os_minor, subsystem $subsystem_major.$subsystem_minor, not 6.0"
  imports=$(echo "$dump" | sed -n '/^The Import Tables/,$p' |
            sed -En 's/^\t[0-9a-f]+\t +[0-9]+  (\S+)$/\1/p' | sort -u)
  needs_vista=() needs_later=()
  for name in $imports; do
    if among "$name" "$vista_functions"; then needs_vista+=("$name"); fi
    if among "$name" "$later_functions"; then needs_later+=("$name"); fi
  done
  [ ${#needs_vista[@]} -gt 0 ] || fail "$file imports nothing that needs Vista: 6.0 would claim too much"
  [ ${#needs_later[@]} -eq 0 ] || fail "$file imports what Vista lacks: ${needs_later[*]}"
  echo "$file: OS $os_major.$os_minor, subsystem $subsystem_major.$subsystem_minor; imports that need Vista: ${needs_vista[*]:-none}"
done
echo "windows version: $([ "$failed" = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed")"
[ "$failed" = 0 ]
