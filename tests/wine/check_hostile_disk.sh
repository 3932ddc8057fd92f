#!/usr/bin/env bash
# Disks and folders that refuse what a save needs, through the real DLL and
# the command-line host under Wine: a full disk, and a folder that refuses
# new files even to root. An unreadable file stays at its name whatever
# fails, and the log says why. Needs root (mount, chattr); skipped without.
set -u
tool=$1 dll=$2
here=$(cd "$(dirname "$0")/../../tools" && pwd)
if [ "$(id -u)" != 0 ]; then echo "skipped: needs root"; exit 77; fi
scratch=$(mktemp -d)
full=$scratch/full frozen=$scratch/frozen host=$scratch/host
cleanup() {
  chattr -i "$frozen" "$scratch/bare/app" 2>/dev/null
  umount "$full" "$scratch/bare" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$full" "$frozen" "$host"
cp "$tool" "$host/"
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
stamp() {  # folder -> exit status of one set through the DLL in that folder
  (cd "$host" && "$here/wine-run.sh" quelbrand.exe --dll "Z:$1/Quelbrand.dll" start 0 now >/dev/null 2>&1)
}
broken=$(printf '<QX><StartTime>%.0s' $(seq 1 2000))

# A full disk: no copy can be written, so the unreadable file is not replaced.
if mount -t tmpfs -o size=1m tmpfs "$full"; then
  cp "$dll" "$full/"
  printf '%s' "$broken" >"$full/Quelbrand.xml"
  dd if=/dev/zero of="$full/filler" bs=4k 2>/dev/null
  stamp "$full"; status=$?
  [ "$status" = 1 ] && pass || fail "full disk: set answered $status, wanted 1"
  cmp -s "$full/Quelbrand.xml" <(printf '%s' "$broken") && pass || fail "full disk: the file changed"
  ls "$full" | grep -q '\.bak$' && fail "full disk: a copy stayed behind: $(ls "$full")" || pass
  grep -q 'Reason: .*disk full' "$host/Lumo.log" && pass || fail "full disk: no reason logged: $(cat "$host/Lumo.log")"
  rm -f "$full/filler"
  stamp "$full"; status=$?
  [ "$status" = 0 ] && pass || fail "room again: set answered $status"
  cmp -s "$full/Quelbrand.xml.bak" <(printf '%s' "$broken") && pass || fail "room again: no copy kept"
  grep -q '<StartTime>' "$full/Quelbrand.xml" && pass || fail "room again: not saved"
else
  echo "note: no tmpfs could be mounted; the full-disk cases did not run"
fi

# A folder that refuses new files: no copy can be made there, so an
# unreadable file is left alone; an empty file is rewritten in place.
cp "$dll" "$frozen/"
printf '%s' "$broken" >"$frozen/Quelbrand.xml"
if chattr +i "$frozen" 2>/dev/null; then
  stamp "$frozen"; status=$?
  [ "$status" = 1 ] && pass || fail "frozen folder: set answered $status, wanted 1"
  cmp -s "$frozen/Quelbrand.xml" <(printf '%s' "$broken") && pass || fail "frozen folder: the file changed"
  chattr -i "$frozen"; : >"$frozen/Quelbrand.xml"; chattr +i "$frozen"
  stamp "$frozen"; status=$?
  [ "$status" = 0 ] && pass || fail "frozen folder, empty file: set answered $status, wanted 0"
  grep -q '<StartTime>' "$frozen/Quelbrand.xml" && pass || fail "frozen folder: empty file not written"
  chattr -i "$frozen"
else
  echo "note: chattr +i is refused here; the frozen-folder cases did not run"
fi

# Both at once: a full disk in a folder that refuses new files, so the file
# is written over bare, with no copy beside it. A longer text does not fit
# (the file fills its last block to the byte), and the file stays whole.
bare=$scratch/bare
mkdir -p "$bare"
if mount -t tmpfs -o size=1m tmpfs "$bare"; then
  mkdir "$bare/app"
  cp "$dll" "$bare/app/"
  { printf '<QX><StartTime>2016-12-5 18:22:22</StartTime></QX>\r\n<!--'
    head -c 4035 /dev/zero | tr '\0' x
    printf -- '-->\r\n'; } >"$scratch/bare.xml"
  cp "$scratch/bare.xml" "$bare/app/Quelbrand.xml"
  dd if=/dev/zero of="$bare/filler" bs=4k 2>/dev/null
  if chattr +i "$bare/app" 2>/dev/null; then
    stamp "$bare/app"; status=$?
    [ "$status" = 1 ] && pass || fail "full disk, bare rewrite: set answered $status, wanted 1"
    cmp -s "$bare/app/Quelbrand.xml" "$scratch/bare.xml" && pass ||
      fail "full disk, bare rewrite: the file changed"
    chattr -i "$bare/app"
  else
    echo "note: chattr +i is refused on tmpfs here; the bare full-disk case did not run"
  fi
  umount "$bare"
else
  echo "note: no tmpfs could be mounted; the bare full-disk case did not run"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
