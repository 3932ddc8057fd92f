#!/usr/bin/env bash
# Other Unix users beside a deployment of root's, through the real DLL and
# the command-line host under Wine: a user who may only read the file
# cannot open the lock file and so cannot hold a set up; no file the
# library makes or saves gives others more than the file did, or an
# execute bit; and a complete copy of another user's is never read.
set -u
tool=$1 dll=$2
here=$(cd "$(dirname "$0")/../../tools" && pwd)
scratch=$(mktemp -d)
reader=
trap '[ -n "$reader" ] && kill "$reader" 2>/dev/null; rm -rf "$scratch"' EXIT
app=$scratch/app
. "$(dirname "$0")/deployment_checks.sh"

fresh() {  # a folder nobody may read and not write, with the DLL and the tool
  rm -rf "$app"
  mkdir -p "$app"
  chmod 755 "$scratch" "$app"
  cp "$dll" "$tool" "$app/"
}
set_once() {  # row -> exit status of one set through the DLL
  (cd "$app" && "$here/wine-run.sh" quelbrand.exe --dll "Z:$app/Quelbrand.dll" start "$1" now >/dev/null 2>&1)
}
# No execute bit, and nothing for others beyond what the file gives them.
modest() {  # what path file_mode
  local mode
  mode=$(stat -c %a "$2")
  (( (8#$mode & 8#111) == 0 )) && pass || fail "$1: $2 is $mode, executable"
  (( (8#$mode & 8#007 & ~8#$3) == 0 )) && pass || fail "$1: $2 is $mode, others get more than $3"
}

# A reader holds what it can: it opens the lock file if it may and takes a
# shared lock on its byte, says so, and holds on until its input ends.
fresh
set_once 0 || fail "first set"
chmod 644 "$app/Quelbrand.xml"
set_once 0 || fail "second set"  # beside the file as it is now
coproc READER { setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c '
import fcntl, os, sys
try:
    fd = os.open(sys.argv[1], os.O_RDONLY)
    fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB, 1, 0)
    print("held", flush=True)
except OSError:
    print("refused", flush=True)
sys.stdin.read()' "$app/Quelbrand.xml.lock"; }
reader=$READER_PID
answer=
read -r answer <&"${READER[0]}"
[ "$answer" = refused ] && pass || fail "a reader could lock the lock file ($answer)"
set_once 1; status=$?
[ "$status" = 0 ] && pass || fail "with a reader beside: set answered $status: $(cat "$app/Lumo.log")"
exec {READER[1]}>&-
wait "$reader"; reader=
modest "beside a 0644 file" "$app/Quelbrand.xml.lock" 4
modest "a 0644 file saved" "$app/Quelbrand.xml" 4

# A file that only root may read and write stays so, and its lock file too.
fresh
set_once 0
chmod 600 "$app/Quelbrand.xml"
rm "$app/Quelbrand.xml.lock"
set_once 1 || fail "set beside a 0600 file"
modest "a 0600 file saved" "$app/Quelbrand.xml" 0
modest "beside a 0600 file" "$app/Quelbrand.xml.lock" 0

# Under Wine a file of another Unix user's is owned by S-1-5-7, never by
# this process's user: a complete copy of nobody's is not this library's.
fresh
set_once 0
printf 'not a copy of ours' >"$app/$copy_name"
chown 65534:65534 "$app/$copy_name"
set_once 1; status=$?
[ "$status" = 0 ] && pass || fail "copy of nobody's: set answered $status"
grep -q '<StartTime>' "$app/Quelbrand.xml" && pass || fail "copy of nobody's: the file was not read"
grep -q 'Ignored a file at the complete copy' "$app/Lumo.log" && pass ||
  fail "copy of nobody's: not said: $(cat "$app/Lumo.log")"

finish
