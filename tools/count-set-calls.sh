#!/usr/bin/env bash
# What one steady set asks of the system: a process that set before sets
# again on a file only it writes. Natively the system calls (strace), under
# Wine the requests to the server (WINEDEBUG=+server, on a copy of the
# prefix with a server of its own). Prints each call of one set, counted
# by name, and the total.
#   tools/count-set-calls.sh native [libquelbrand.so]     (build/posix's)
#   tools/count-set-calls.sh wine [Quelbrand.dll]         (build/mingw's)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
kind=${1:?usage: count-set-calls.sh native|wine [LIBRARY]}
scratch=$(mktemp -d)
# KEEP=1 keeps the scratch folder, trace and all, and names it.
if [ -n "${KEEP:-}" ]; then echo "count-set-calls: kept $scratch" >&2; else trap 'rm -rf "$scratch"' EXIT; fi
# The set counted: the 5th of 6, the first ones having made the file, the
# log, the lock files and the process's view of them.
counted=5

case $kind in
  native)
    library=${2:-$root/build/posix/libquelbrand.so}
    mkdir "$scratch/folder" "$scratch/runtime"
    cp -L "$library" "$scratch/folder/libquelbrand.so"
    cc -O2 -o "$scratch/set_loop" "$root/bench/set_loop.c" -ldl
    # The log's mutex in a runtime folder of this run's own.
    export XDG_RUNTIME_DIR=$scratch/runtime
    strace -f -qq -o "$scratch/trace" "$scratch/set_loop" "$scratch/folder/libquelbrand.so" 6
    # Markers are getppid() calls; the calls between the counted set's and
    # the next one's.
    awk -v n="$counted" '/ getppid\(\)/ { ++marks; next } marks == n' "$scratch/trace" |
      sed -E 's/^[0-9]+ +//; s/\(.*//' > "$scratch/calls"
    ;;
  wine)
    dll=${2:-$root/build/mingw/Quelbrand.dll}
    base=${WINEPREFIX:-$root/build/wine-prefix}
    export WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir "$scratch/folder"
    cp "$dll" "$scratch/folder/Quelbrand.dll"
    i686-w64-mingw32-gcc -O2 -o "$scratch/folder/set_loop.exe" "$root/bench/set_loop.c"
    WINEDEBUG=-all "$here/wine-prefix.sh" --from "$base" "$scratch/prefix"
    export WINEPREFIX=$scratch/prefix
    WINEDEBUG=-all "$here/wine-prefix.sh" --stop "$WINEPREFIX"
    wineserver -w || true
    # The server this first program starts inherits its error output and,
    # with the trace on, writes every request there.
    (cd "$scratch/folder" && WINEDEBUG=+server wine ./set_loop.exe Quelbrand.dll 6 \
      > "$scratch/out" 2> "$scratch/trace")
    WINEDEBUG=-all wineserver -k || true
    wineserver -w || true
    # Requests (not replies) of the thread that marks; markers are opens of
    # the event "set_loop-marker".
    thread=$(grep -m1 'open_event(.*set_loop-marker' "$scratch/trace" | cut -d: -f1)
    grep -E "^$thread: [a-z_]+\(" "$scratch/trace" | grep -v ") = " |
      awk -v n="$counted" '/open_event\(.*set_loop-marker/ { ++marks; next } marks == n' |
      sed -E 's/^[0-9a-f]+: //; s/\(.*//' > "$scratch/calls"
    ;;
  *) echo "usage: count-set-calls.sh native|wine [LIBRARY]" >&2; exit 2 ;;
esac
sort "$scratch/calls" | uniq -c | sort -rn
echo "$(wc -l < "$scratch/calls") calls in one steady set ($kind)"
