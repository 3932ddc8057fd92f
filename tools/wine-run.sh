#!/usr/bin/env bash
# Runs a Windows program under Wine quietly and gives back its exit status.
# Wine's helper processes keep the first process's output open, which would
# make a reader of a pipe (CTest) wait for ever: so the program writes to
# files, and this script shows them afterwards.
#   WINEPREFIX must name an absolute prefix; tools/wine-prefix.sh makes one.
#   WINEARCH is win32 unless set: a 64-bit prefix needs WINEARCH=win64.
set -u
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEARCH=${WINEARCH:-win32} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
out=$(mktemp) err=$(mktemp)
wine "$@" </dev/null >"$out" 2>"$err"
status=$?
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
rm -f "$out" "$err"
exit $status
