#!/usr/bin/env bash
# tools/wine-run.sh tells a program that ran to its end from one that did
# not: a program whose Wine server ends under it fails at once, saying so,
# instead of waiting for a reply for ever or passing with status 0; a
# program without its last line fails; a server that is not the prefix's
# own is refused. The test host's own verdicts pass through.
#   check_wine_run.sh TEST-HOST DLL   (WINEPREFIX: a prefix of this test's own)
set -u
host=$1 dll=$2
here=$(cd "$(dirname "$0")/../../tools" && pwd)
. "$here/wine-server.sh"
scratch=$(mktemp -d)
trap 'kill "${holder:-}" 2>/dev/null; rm -rf "$scratch"' EXIT
cp "$host" "$dll" "$scratch/"
hostName=$(basename "$host")
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
run() {  # ARGS... -> $status, and wine-run.sh's words in $said
  (cd "$scratch" && "$here/wine-run.sh" "$@" >"$scratch/out" 2>&1)
  status=$?
  said=$(cat "$scratch/out")
}
done_line=(--ends-with "wine_tests: done")

# The host's verdict and its last line pass through; another last line
# than the one it printed is missing, whatever its status.
while IFS='|' read -r want step; do
  run "${done_line[@]}" "$hostName" --child Quelbrand.dll "$step"
  [ "$status" = "$want" ] && pass || fail "step $step: status $status, wanted $want: $said"
done <<'CASES'
0|find:0:StartTime=0
100|find:0:StartTime=1
CASES
run --ends-with "other: done" "$hostName" --child Quelbrand.dll find:0:StartTime=0
[ "$status" = 125 ] && [[ "$said" == *"before its last line 'other: done'"* ]] && pass ||
  fail "a missing last line: status $status: $said"

# The server ends while the host waits for an event that never comes: the
# host first stores a time, so that its file tells it is running.
(cd "$scratch" && exec "$here/wine-run.sh" "${done_line[@]}" "$hostName" --child Quelbrand.dll \
   set:s:0=0 await:never >"$scratch/out" 2>&1) &
runner=$!
until [ -s "$scratch/Quelbrand.xml" ] || ! kill -0 "$runner" 2>/dev/null; do sleep 0.05; done
server=$(wine_server_pid)
kill -KILL "$server"
wait "$runner"; status=$?
said=$(cat "$scratch/out")
[ "$status" = 125 ] && [[ "$said" == *"Wine server of $WINEPREFIX (pid $server) ended while"* ]] && pass ||
  fail "a server ended under the host: status $status: $said"
# How it ended is kept: killed. The prefix's other Windows programs, which
# would wait for it for ever, are ended with it.
grep -q 'ended .* with status 137$' "$WINEPREFIX.server.log" && pass ||
  fail "how the server ended is not kept: $(cat "$WINEPREFIX.server.log")"
left=$(wine_prefix_programs)
[ -z "$left" ] && pass || fail "Windows programs outlived their server: $left"

# A lock at the server's place held by a process that is not the prefix's
# server, as a server of a removed folder with this one's device and inode is.
wineserver -k >/dev/null 2>&1
mkfifo "$scratch/holder.fifo"
python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
print("held", flush=True)
time.sleep(3600)' "$(wine_server_lock)" >"$scratch/holder.fifo" &
holder=$!
read -r _ <"$scratch/holder.fifo"
run "${done_line[@]}" "$hostName" --child Quelbrand.dll find:1:StartTime=0
[ "$status" = 125 ] && [[ "$said" == *"(pid $holder) serves another folder"* ]] && pass ||
  fail "a server not the prefix's own: status $status: $said"
kill "$holder"; wait "$holder" 2>/dev/null
holder=

# With the place free again, a run starts the prefix's own server.
run "${done_line[@]}" "$hostName" --child Quelbrand.dll find:1:StartTime=0
[ "$status" = 0 ] && pass || fail "a run with no server running: status $status: $said"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
