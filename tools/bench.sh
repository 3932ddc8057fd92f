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
echo "== callgrind instructions for one load and one save of the 1 MiB document"
for task in load save; do
  for which in ours pugixml; do
    out=$(mktemp)
    # In a save run the load before it is not counted: only Measured*Save is.
    toggle=$([ "$task" = save ] && echo 'Measured*Save(*' || echo 'Measured*Load(*')
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="$toggle" \
      "$native/bench/instruction_counts" "$task" "$which" >/dev/null 2>"$out.log"
    bytes=$("$native/bench/instruction_counts" "$task" "$which" | awk '{print $2}')
    instructions=$(sed -n 's/.*Collected : //p' "$out.log")
    awk -v t="$task" -v w="$which" -v i="$instructions" -v b="$bytes" \
      'BEGIN { printf "  %-5s %-8s %12d instructions  %6.2f per byte\n", t, w, i, i / b }'
    rm -f "$out" "$out.log"
  done
done
echo "== one set under Wine"
[ -d "$WINEPREFIX" ] || "$here/wine-prefix.sh" "$WINEPREFIX"
"$here/wine-run.sh" "$windows/set_bench.exe" "$windows/Quelbrand.dll" 300
echo "== sharing one file under Wine"
"$here/wine-run.sh" "$windows/sharing_bench.exe" "$windows/Quelbrand.dll" 100
