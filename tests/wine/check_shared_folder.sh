#!/usr/bin/env bash
# Computers that run programs from one folder on a file server, played by
# Wine servers of their own, one prefix each: named objects do not reach
# from one to another, while the files and byte-range locks on them are
# shared, as on a file server. Every set that answers 0 is in the file at
# the end, and the log they share has no mixed or lost line.
#   check_shared_folder.sh TEST-HOST DLL PREFIX...   (each prefix made, its server running)
set -u
host=$1 dll=$2
shift 2
prefixes=("$@")
here=$(cd "$(dirname "$0")/../../tools" && pwd)
scratch=$(mktemp -d)
trap 'kill "${holder:-}" 2>/dev/null; rm -rf "$scratch"' EXIT
share=$scratch/share
mkdir -p "$share"
# The host beside the DLL, so that every machine's log is the one file.
cp "$dll" "$host" "$share/"
hostName=$(basename "$host")
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
sets=25
# The host's last line when it has run to its end, which every run must print.
done=(--ends-with "wine_tests: done")

# One process per machine, each on a row of its own, all at once.
for round in 1 2 3; do
  rm -f "$share"/Quelbrand.xml* "$share"/Lumo.log
  pids=()
  for machine in "${!prefixes[@]}"; do
    steps=()
    for n in $(seq 1 $sets); do steps+=("set:s:$machine@$n=0"); done
    WINEPREFIX=${prefixes[$machine]} "$here/wine-run.sh" "${done[@]}" "Z:$share/$hostName" --child \
      "Z:$share/Quelbrand.dll" "${steps[@]}" >"$scratch/machine-$machine.out" 2>&1 &
    pids+=($!)
  done
  for machine in "${!pids[@]}"; do
    wait "${pids[$machine]}"; status=$?
    [ "$status" = 0 ] && pass ||
      fail "round $round, machine $machine: a set did not answer 0 ($status): $(cat "$scratch/machine-$machine.out")"
  done
  for machine in "${!prefixes[@]}"; do
    code=$(echo QX ZUL KOV YAN | cut -d' ' -f$((machine + 1)))
    # The group's own text, up to its end tag.
    group=$(tr -d '\r\n' <"$share/Quelbrand.xml" | grep -o "<$code>.*</$code>" | sed "s|</$code>.*||")
    echo "$group" | grep -q "<StartTime>$((2000 + sets))-12-5 18:22:22<" && pass ||
      fail "round $round: machine $machine's last set is lost: $group"
  done
  records=$(tr -d '\r' <"$share/Lumo.log" | grep -c 'SetTime: Set StartTime time ')
  [ "$records" = $((sets * ${#prefixes[@]})) ] && pass || fail "round $round: $records set records"
  bad=$(tr -d '\r' <"$share/Lumo.log" | grep -Evc '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}[A-Za-z]+: ')
  [ "$bad" = 0 ] && pass || fail "round $round: $bad mixed lines in the log"
done

# A holder on another computer (a native process, as over NFS) that dies
# frees the others at once: their sets answer 0 and no stall is logged.
mkfifo "$scratch/holder.fifo"
python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
print("held", flush=True)
time.sleep(3600)' "$share/Quelbrand.xml.lock" >"$scratch/holder.fifo" &
holder=$!
# The read returns once the holder has said it holds the lock, or at its end
# should it die first.
read -r said <"$scratch/holder.fifo" || said=
[ "$said" = held ] && pass || fail "the native holder did not get the lock"
kill -9 "$holder"; wait "$holder" 2>/dev/null
holder=
: >"$share/Lumo.log"
WINEPREFIX=${prefixes[0]} "$here/wine-run.sh" "${done[@]}" "Z:$share/$hostName" --child "Z:$share/Quelbrand.dll" \
  "set:i:0@1=0" >/dev/null 2>&1 && pass || fail "after the holder died: the set did not answer 0"
grep -q 'held too long' "$share/Lumo.log" && fail "after the holder died: a stall was logged" || pass

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
