#!/usr/bin/env bash
# The DLL's face: its name, the nine exports with their ordinals, only
# system DLLs imported, and no thread-local slot taken that is never given
# back.   check_dll_face.sh DLL x86|x64
set -eu
dll=$1 arch=$2
case "$arch" in
  x86) objdump=i686-w64-mingw32-objdump format=pei-i386 ;;
  x64) objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 ;;
  *) echo "check_dll_face: unknown architecture $arch" >&2; exit 2 ;;
esac
dump=$("$objdump" -p "$dll")
fail() { echo "FAIL: $*"; echo "$dump" | sed -n '/Export Table/,/^$/p;/DLL Name/p'; exit 1; }

echo "$dump" | grep -q "file format $format\$" || fail "not a $format image"
echo "$dump" | grep -Eq '^Name[[:space:]]+[0-9a-f]+[[:space:]]+Quelbrand\.dll$' || fail "export directory does not name Quelbrand.dll"
echo "$dump" | grep -Eq '^Ordinal Base[[:space:]]+1$' || fail "ordinal base is not 1"
# The name table gives each name's index into the address table: ordinal = index + base.
exports=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^\s+\[' |
          sed -E 's/^\s+\[\s*([0-9]+)\]\s+(\S+)$/\1 \2/' |
          while read -r index name; do echo "$((index + 1)) $name"; done | sort -n)
expected=$'1 SetAppStartTime\n2 SetAppInstallTime\n3 SetDeadlineTime\n4 SetLastBackupTime\n5 FindNode\n6 GetAppStartTime\n7 GetAppInstallTime\n8 GetDeadlineTime\n9 GetLastBackupTime'
[ "$exports" = "$expected" ] || fail "exports were: $exports"
imports=$(echo "$dump" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
# ntdll for files opened and renamed relative to the library's folder and
# for the file security a save carries over; nothing else that a process
# would not have loaded anyway.
[ "$imports" = "kernel32.dll msvcrt.dll ntdll.dll " ] || fail "imports were: $imports"
# The host guide names the same: "it imports only `a`, `b` and `c`".
guide=$(dirname "$0")/../../docs/hosts.md
named=$(tr '\n' ' ' <"$guide" | tr -s ' ' | grep -oE 'it imports only (`[^`]*`(, | and )?)+' |
        grep -o '`[^`]*`' | tr -d '`' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
[ "$named" = "$imports" ] || fail "the guide names the imports '$named', the DLL has '$imports'"
# A runtime that takes a slot at load with TlsAlloc and has no TlsFree to give
# it back (the POSIX-threads one did) stops a host that loads and unloads the
# DLL after about a thousand loads: a process has 1,088 slots.
imported() { echo "$dump" | grep -Eq "^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+$1\$"; }
if imported TlsAlloc && ! imported TlsFree; then
  fail "imports TlsAlloc without TlsFree"
fi
echo "dll face: $format, 9 exports with ordinals 1-9, imports: $imports"
echo "1 passed, 0 failed"
