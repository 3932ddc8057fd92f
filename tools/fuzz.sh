#!/usr/bin/env bash
# Runs the loader's fuzz target for a while on a copy of its starting corpus.
#   tools/fuzz.sh FUZZER SECONDS
# The status is the fuzzer's own: anything it found, or any way it failed to
# run, fails the script.
set -euo pipefail
fuzzer=$1 seconds=${2:-30}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(dirname "$fuzzer")/corpus
findings=$(dirname "$fuzzer")/findings
mkdir -p "$work" "$findings"
cp -n "$here"/tests/fuzz/corpus/* "$work"/
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$findings/" -print_final_stats=1 "$work" >"$log" 2>&1 || status=$?
# The summary lines; all of the log when the fuzzer failed.
if [ "$status" -eq 0 ]; then
  grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::peak_rss|Done)' "$log" || true
  echo "fuzz: no findings in $seconds s"
else
  tail -n 60 "$log"
  echo "fuzz: FAILED with status $status, see $findings"
fi
exit "$status"
