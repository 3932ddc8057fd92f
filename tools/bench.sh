#!/usr/bin/env bash
# The benchmarks: load and save against pugixml (wall time, then callgrind
# instruction counts, which do not depend on what else the machine does),
# and the cost of one set through the DLL under Wine.
#   tools/bench.sh NATIVE-BENCH-BUILD WINDOWS-BUILD
set -eu
native=$1 windows=$2
here=$(cd "$(dirname "$0")" && pwd)
echo "== load and save, ours and pugixml (medians of 3)"
"$native/bench/xml_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.3 2>/dev/null | grep -E 'median|Benchmark'
echo "== callgrind instructions for one load of the 1 MiB document"
for which in ours pugixml; do
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='Measured*' \
    "$native/bench/load_instructions" "$which" >/dev/null 2>"$out.log"
  bytes=$("$native/bench/load_instructions" "$which" | awk '{print $2}')
  instructions=$(sed -n 's/.*Collected : //p' "$out.log")
  awk -v w="$which" -v i="$instructions" -v b="$bytes" \
    'BEGIN { printf "  %-8s %12d instructions  %6.2f per byte\n", w, i, i / b }'
  rm -f "$out" "$out.log"
done
echo "== one set under Wine"
[ -d "$WINEPREFIX" ] || "$here/wine-prefix.sh" "$WINEPREFIX"
"$here/wine-run.sh" "$windows/set_bench.exe" "$windows/Quelbrand.dll" 300
