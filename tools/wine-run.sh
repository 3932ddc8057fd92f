#!/usr/bin/env bash
# Runs a Windows program under Wine quietly and gives back its exit status.
#   wine-run.sh [--ends-with LINE] PROGRAM ARGS...
# Wine's helper processes keep the first process's output open, which would
# make a reader of a pipe (CTest) wait for ever: so the program writes to
# files, and this script shows them afterwards.
#
# The program runs on its prefix's own server, started here if none runs.
# A program whose server ends under it does not say so: Wine ends it with
# status 0, or it waits for a reply for ever. So the server is watched
# while the program runs: when it ends, the program and the prefix's other
# Windows programs are ended and the run fails at once; after the program, the same server must still run. With
# --ends-with, the program's output must end with LINE, which it prints
# when it has run to its end, so that a program cut short fails whatever
# its status. A run that did not finish says why and gives status 125.
#   WINEPREFIX must name an absolute prefix; tools/wine-prefix.sh makes one.
#   WINEARCH is win32 unless set: a 64-bit prefix needs WINEARCH=win64.
set -u
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEARCH=${WINEARCH:-win32} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
. "$(dirname "$0")/wine-server.sh"
last_line=
if [ "${1:-}" = --ends-with ]; then last_line=$2; shift 2; fi
not_finished() { echo "wine-run: $*" >&2; exit 125; }

server=$(wine_server_own) || not_finished "$server"
out=$(mktemp) err=$(mktemp)
show_output() {
  tr -d '\r' <"$out"
  tr -d '\r' <"$err" >&2
}
# In a session of its own, so that it is ended with all it started.
setsid wine "$@" </dev/null >"$out" 2>"$err" &
program=$!
# wineserver -w returns when the server ends.
wineserver -w </dev/null >/dev/null 2>&1 &
watcher=$!
trap 'kill -KILL -- -$program 2>/dev/null; rm -f "$out" "$err"' EXIT
wait -n -p ended "$program" "$watcher"
status=$?
if [ "$ended" = "$watcher" ]; then
  { kill -KILL -- -"$program"; wait "$program"; } 2>/dev/null  # no report of the kill
  wine_server_orphans_end
  show_output
  not_finished "the Wine server of $WINEPREFIX (pid $server) ended while $1 ran, which was" \
               "ended with it; see $WINEPREFIX.server.log"
fi
# The shell reports a job that a signal ended; here the report goes nowhere.
{ kill -KILL "$watcher"; wait "$watcher"; } 2>/dev/null
show_output
[ "$(wine_server_pid)" = "$server" ] ||
  not_finished "the Wine server of $WINEPREFIX (pid $server) ended as $1 ended (status $status)," \
               "which may have been cut short; see $WINEPREFIX.server.log"
if [ -n "$last_line" ] && [ "$(tr -d '\r' <"$out" | tail -n 1)" != "$last_line" ]; then
  echo "wine-run: $1 ended with status $status before its last line '$last_line':" \
       "it did not run to its end" >&2
  [ "$status" != 0 ] && exit "$status"
  exit 125
fi
exit "$status"
