#!/usr/bin/env bash
# The benchmarks: load, the document's end and save against pugixml in its
# wide and UTF-8 modes, first the 32-bit build under Wine (throughput and
# memory per file byte), then the native build (wall time, then callgrind
# instruction counts, which do not depend on what else the machine does),
# then the same counts for the i686 Linux build of the same code, which
# stands for the product under callgrind, and the cost of one set through
# the DLL under Wine.
#   tools/bench.sh NATIVE-BENCH-BUILD WINDOWS-BUILD I686-BENCH-BUILD
set -eu
native=$1 windows=$2 i686=$3
here=$(cd "$(dirname "$0")" && pwd)

# One load, one end or one save of the 1 MiB document by PROGRAM under
# callgrind: prints a line for it, and leaves its count in $instructions.
#   count PROGRAM load|end|save ours|wide|utf8 LABEL
count() {
  local program=$1 task=$2 which=$3 label=$4 out bytes toggle
  out=$(mktemp)
  # Only the measured step is counted: in an end or a save run, not the load
  # before it.
  case $task in
    load) toggle='Measured*Load(*' ;;
    end) toggle='Measured*End(*' ;;
    save) toggle='Measured*Save(*' ;;
  esac
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="$toggle" \
    "$program" "$task" "$which" >/dev/null 2>"$out.log"
  bytes=$("$program" "$task" "$which" | awk '{print $2}')
  instructions=$(sed -n 's/.*Collected : //p' "$out.log")
  rm -f "$out" "$out.log"
  [ -n "$instructions" ] || { echo "bench: callgrind counted nothing for $program $task $which" >&2; exit 1; }
  awk -v t="$task" -v w="$label" -v i="$instructions" -v b="$bytes" \
    'BEGIN { printf "  %-5s %-15s %12d instructions  %6.2f per byte\n", t, w, i, i / b }'
}

# Load, end and save, ours and pugixml's two modes, by one build's
# instruction_counts, and ours over each.
count_all() {
  local program=$1 task ours wide
  for task in load end save; do
    count "$program" "$task" ours ours
    ours=$instructions
    count "$program" "$task" wide "pugixml wide"
    wide=$instructions
    count "$program" "$task" utf8 "pugixml UTF-8"
    awk -v t="$task" -v o="$ours" -v w="$wide" -v u="$instructions" \
      'BEGIN { printf "  %-5s ours/wide %.2f, ours/UTF-8 %.2f\n", t, o / w, o / u }'
  done
}

echo "== the 32-bit build under Wine: load, end and save beside pugixml built the same way"
[ -d "$WINEPREFIX" ] || "$here/wine-prefix.sh" "$WINEPREFIX"
# The figures under Wine on one CPU, the server's too: it is stopped here,
# and the first run under the pin starts it again. Each request then costs a
# switch on that CPU rather than a wake-up across CPUs, whose cost varies
# with what else the machine runs; both sides of each ratio pay the same.
# BENCH_CPU names the CPU (the last one unless set).
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
"$here/wine-prefix.sh" --stop "$WINEPREFIX"
wine_pinned() { taskset -c "$cpu" "$here/wine-run.sh" "$@"; }
wine_pinned "$windows/bench/wine_xml_bench.exe"
echo "== native build: load with its end, the end alone, save; ours and pugixml (medians of 3)"
"$native/bench/xml_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.3 2>/dev/null | grep -E 'median|Benchmark'
echo "== callgrind instructions for one load, end and save of the 1 MiB document"
count_all "$native/bench/instruction_counts"
echo "== callgrind instructions, i686 build (1 MiB document)"
count_all "$i686/bench/instruction_counts"
# The path the 32-bit library takes on a CPU without SSE2; pugixml's does not
# depend on it.
for task in load save; do
  count "$i686/bench/instruction_counts_without_sse2" "$task" ours "ours, no SSE2"
done
echo "== the library's memory under Wine"
wine_pinned "$windows/bench/store_memory_bench.exe"
echo "== one set under Wine: the four-group file, 2 KiB, 64 KiB, 1 MiB, 8 MiB, 32 MiB"
sets=$(mktemp)
for size_runs in 0:300 2048:300 65536:200 1048576:40 8388608:20 33554432:10; do
  wine_pinned "$windows/set_bench.exe" "$windows/Quelbrand.dll" "${size_runs#*:}" \
    "${size_runs%:*}" | tee -a "$sets"
done
# Cost grows with the file and nothing else: the cost per byte at 32 MiB
# (the last size) beside that at 8 MiB (the one before).
awk '/set per byte/ { perByte[++n] = $(NF - 1) }
  END { printf "  set per byte, 32 MiB / 8 MiB             %9.2f\n", perByte[n] / perByte[n - 1] }' "$sets"
rm -f "$sets"
echo "== loading the DLL under Wine"
wine_pinned "$windows/load_bench.exe" "$windows/Quelbrand.dll" "$windows/trivial.dll" 200
echo "== sharing one file under Wine"
wine_pinned "$windows/sharing_bench.exe" "$windows/Quelbrand.dll" 100
