#!/usr/bin/env bash
# Runs the loader's fuzz target for a while on a copy of its starting corpus.
#   tools/fuzz.sh FUZZER SECONDS
set -eu
fuzzer=$1 seconds=${2:-30}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(dirname "$fuzzer")/corpus
mkdir -p "$work" "$(dirname "$fuzzer")/findings"
cp -n "$here"/tests/fuzz/corpus/* "$work"/
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$(dirname "$fuzzer")/findings/" -print_final_stats=1 "$work" 2>&1 |
  grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::peak_rss|==[0-9]+==|SUMMARY|Done)' || true
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] && echo "fuzz: no findings in $seconds s" || echo "fuzz: FINDINGS, see $(dirname "$fuzzer")/findings"
exit "$status"
