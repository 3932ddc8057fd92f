#!/usr/bin/env bash
# A host linked against the import library runs under Wine and its calls work.
set -u
host=$1 dll=$2
here=$(cd "$(dirname "$0")/../../tools" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$host" "$dll" "$scratch/"
cd "$scratch"
output=$("$here/wine-run.sh" "$(basename "$host")" 2>&1)
status=$?
echo "$output"
if [ $status -eq 0 ] && [ "$output" = "stored 0 found 1" ]; then
  echo "1 passed, 0 failed"
  exit 0
fi
echo "0 passed, 1 failed"
exit 1
