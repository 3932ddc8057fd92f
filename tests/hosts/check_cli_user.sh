#!/usr/bin/env bash
# The tool as a user who may not write the deployment's folder (nobody,
# with root's files): no log can be written beside the tool, so a failed
# set says why from the tool's own look at the deployment; path finds by
# trying that the folder takes no new file; status cannot try a lock only
# the file's writers may open. The file is root's: to nobody it is
# read-only. A table: setup as root | command | status |
# pattern of stdout+stderr.
#   check_cli_user.sh TOOL LIBRARY
set -uo pipefail
tool=$1 library=$2
[ "$(id -u)" = 0 ] || { echo "skipped: needs root to drop to another user"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
passed=0 failed=0 row=0
good='<QX><StartTime>2016-12-5 18:22:22</StartTime></QX>'
while IFS='|' read -r setup args status pattern; do
  row=$((row + 1)) pattern=${pattern//\\n/$'\n'}
  folder=$scratch/row-$row
  mkdir "$folder" && chmod 755 "$folder"
  cp "$tool" "$folder/quelbrand" && cp "$library" "$folder/libquelbrand.so"
  (cd "$folder" && eval "$setup")
  # shellcheck disable=SC2086
  output=$(cd "$folder" && setpriv --reuid=65534 --regid=65534 --clear-groups ./quelbrand $args 2>&1)
  got=$?
  if [ "$got" = "$status" ] && [[ "$output" =~ $pattern ]]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAIL: after '$setup', quelbrand $args -> $got (wanted $status, /$pattern/): $output"
  fi
  [ -e "$folder/Lumo.log" ] && { failed=$((failed + 1)); echo "FAIL: row $row: a log was written"; }
done <<CASES
printf '$good' >Quelbrand.xml|start 0 now|1|= 1 \(failed\)\nquelbrand: no reason reached .*/Lumo\.log; the tool's own look at the deployment:\nquelbrand: why: the file is read-only$
:|start 0 now|1|why: the file is missing and its folder refuses new files: create a file failed, access denied \(code 13\)$
printf '$good' >Quelbrand.xml|path|0|Quelbrand\.xml \(50 bytes, written [0-9: -]+; read-only, so every set answers 1 and leaves it; its folder refuses new files: create a file failed, access denied \(code 13\)\)
printf '$good' >Quelbrand.xml|get 0 StartTime|0|^2016-12-5 18:22:22$
printf '$good' >Quelbrand.xml; ./quelbrand start 1 now >/dev/null; rm Lumo.log|status|1|cannot be tried: open the lock failed, access denied \(code 13\)
printf '$good' >Quelbrand.xml; printf '$good' >Quelbrand.xml.bak|restore Quelbrand.xml.bak|1|not restored: 
CASES
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
