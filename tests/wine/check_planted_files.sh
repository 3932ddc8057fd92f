#!/usr/bin/env bash
# Links planted in the library's folder, through the real DLL and the
# command-line host under Wine (which shows a Unix link as a plain file):
# a link at the log, at the complete copy or at the parameter file leads no
# write, no file and no copy outside the folder; nor does one at a kept
# copy, for the tool's restore.
set -u
tool=$1 dll=$2
here=$(cd "$(dirname "$0")/../../tools" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
app=$scratch/app outside=$scratch/outside
. "$(dirname "$0")/deployment_checks.sh"

fresh() {  # a folder with the DLL, the tool (so the log lies there too) and files outside
  rm -rf "$app" "$outside"
  mkdir -p "$app" "$outside"
  cp "$dll" "$tool" "$app/"
  printf 'root file\n' >"$outside/root.txt"
  printf 'SECRET\n' >"$outside/secret.txt"
  chmod 600 "$outside/secret.txt"
}
set_once() {  # -> exit status of one set through the DLL
  (cd "$app" && "$here/wine-run.sh" quelbrand.exe --dll "Z:$app/Quelbrand.dll" start 0 now >/dev/null 2>&1)
}
outside_unchanged() {  # what
  [ "$(cat "$outside/root.txt")" = "root file" ] && pass || fail "$1: root.txt changed"
  [ "$(cat "$outside/secret.txt")" = "SECRET" ] && pass || fail "$1: the secret changed"
  [ ! -e "$outside/new" ] && pass || fail "$1: a file was made outside"
  grep -rqs SECRET "$app" && fail "$1: the secret was copied into the folder" || pass
}

for target in root.txt new; do
  fresh
  ln -s "$outside/$target" "$app/Lumo.log"
  set_once; status=$?
  [ "$status" = 0 ] && pass || fail "log linked to $target: set answered $status"
  [ -L "$app/Lumo.log" ] && pass || fail "log linked to $target: the link was replaced"
  outside_unchanged "log linked to $target"
done

for target in secret.txt new; do
  fresh
  set_once
  ln -s "$outside/$target" "$app/$copy_name"
  set_once; status=$?
  [ "$status" = 0 ] && pass || fail "copy linked to $target: set answered $status"
  grep -q '<StartTime>' "$app/Quelbrand.xml" && pass || fail "copy linked to $target: not saved"
  [ -L "$app/$copy_name" ] && pass || fail "copy linked to $target: the link was touched"
  # A link to nothing is nothing to Wine: only one to a file is seen, and said.
  if [ "$target" != new ]; then
    grep -q 'Ignored a file at the complete copy' "$app/Lumo.log" && pass ||
      fail "copy linked to $target: not said: $(cat "$app/Lumo.log")"
  fi
  outside_unchanged "copy linked to $target"
done

# A folder at the copy's name, which anyone who may add to the folder can
# make: no copy of ours, so the file is read and saved as ever.
fresh
set_once
mkdir "$app/$copy_name"
set_once; status=$?
[ "$status" = 0 ] && pass || fail "folder at the copy's name: set answered $status: $(cat "$app/Lumo.log")"
grep -q 'Ignored a file at the complete copy' "$app/Lumo.log" && pass ||
  fail "folder at the copy's name: not said: $(cat "$app/Lumo.log")"

# restore reads a kept copy and keeps the current file under the next free
# kept copy's name: a link at the copy it reads is not followed, and one at
# a kept copy's name is passed over, never written through.
restore() {  # COPY -> exit status of the tool's restore
  (cd "$app" && "$here/wine-run.sh" quelbrand.exe --dll "Z:$app/Quelbrand.dll" restore "$1" \
     >"$scratch/restore.out" 2>&1)
}
fresh
set_once
ln -s "$outside/secret.txt" "$app/Quelbrand.xml.bak"
restore Quelbrand.xml.bak; status=$?
[ "$status" != 0 ] && pass || fail "kept copy linked to the secret: restored: $(cat "$scratch/restore.out")"
grep -q '<StartTime>' "$app/Quelbrand.xml" && pass || fail "kept copy linked to the secret: the file changed"
outside_unchanged "kept copy linked to the secret"

fresh
set_once
cp "$app/Quelbrand.xml" "$scratch/current.xml"
printf '<QX>\r\n\t<StartTime>2014-4-4 4:4:4</StartTime>\r\n</QX>\r\n' >"$app/Quelbrand.xml.bak"
ln -s "$outside/root.txt" "$app/Quelbrand.xml.1.bak"
restore Quelbrand.xml.bak; status=$?
[ "$status" = 0 ] && pass || fail "kept copy's name linked outside: restore answered $status: $(cat "$scratch/restore.out")"
grep -q '2014-4-4 4:4:4' "$app/Quelbrand.xml" && pass || fail "kept copy's name linked outside: not restored"
[ -L "$app/Quelbrand.xml.1.bak" ] && pass || fail "kept copy's name linked outside: the link was touched"
cmp -s "$scratch/current.xml" "$app/Quelbrand.xml.2.bak" && pass ||
  fail "kept copy's name linked outside: the current file was not kept at the next name"
outside_unchanged "kept copy's name linked outside"

# A link at the file itself: who made it cannot be told here, so it is not
# followed, and the set says why.
fresh
ln -s "$outside/root.txt" "$app/Quelbrand.xml"
set_once; status=$?
[ "$status" = 1 ] && pass || fail "file linked outside: set answered $status, wanted 1"
grep -q 'Reason: ' "$app/Lumo.log" && pass || fail "file linked outside: no reason: $(cat "$app/Lumo.log")"
outside_unchanged "file linked outside"

finish
