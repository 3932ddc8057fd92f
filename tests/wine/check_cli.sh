#!/usr/bin/env bash
# The command-line host under Wine: what it prints and its exit status.
set -u
tool=$1 dll=$2
here=$(cd "$(dirname "$0")/../../tools" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$tool" "$dll" "$scratch/"
cd "$scratch"
passed=0 failed=0
check() {  # expected-status expected-output-pattern args...
  local status=$1 pattern=$2; shift 2
  local output
  output=$("$here/wine-run.sh" quelbrand.exe "$@" 2>&1)
  local got=$?
  if [ "$got" = "$status" ] && [[ "$output" =~ $pattern ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: quelbrand $* -> status $got (wanted $status): $output"
  fi
}
check 0 'SetAppStartTime\(0, 2016-12-05 18:22:22\) = 0' start 0 2016-12-05 18:22:22
check 0 'FindNode\(0, StartTime\) = 1' find 0 StartTime
check 1 'FindNode\(1, StartTime\) = 0' find 1 StartTime
check 0 '= 0 \(stored\)' backup 3 now
check 0 'SetAppInstallTime' install 1 "2017-01-02 03:04:05"
check 1 'SetDeadlineTime\(7' deadline 7 now
check 2 'unknown command' stamp 0
check 2 'row must be a number' start x now
check 2 'time must be' start 0 2016-13-05 18:22:22
check 2 'time must be' start 0 yesterday
check 2 'find needs' find 0
check 1 'cannot load' --dll "$scratch/missing.dll" find 0 StartTime
expected=$'\xEF\xBB\xBF<?xml version="1.0" encoding="UTF-8"?>\r\n<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n'
if head -c 100 Quelbrand.xml | cmp -s - <(printf '%s' "$expected"); then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); echo "FAIL: Quelbrand.xml does not start with the first group"; cat Quelbrand.xml
fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
