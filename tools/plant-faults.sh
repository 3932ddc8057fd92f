#!/usr/bin/env bash
# Plants each fault of a table, one at a time, in a scratch copy of this
# tree, builds it, runs the suites the row names and tells whether the test
# the row names failed. A fault that no test catches is a rule without a
# test; the run names every such fault and fails.
#
#   tools/plant-faults.sh [--table FILE] [--scratch DIR] [--targets T...] [ROW-NAME...]
#   tools/plant-faults.sh [--scratch DIR] --self-check
#
# The table (tools/planted-faults.tsv unless --table names one) has one row
# a fault, its fields split by tabs:
#   name  file  pattern  replacement  suites  catcher
# `pattern` is text of the line (or lines) the fault changes, found as it
# is, not by its line number, so that code that moves keeps its rows; it
# must be in `file` exactly once, or the row fails the run. In `pattern`
# and `replacement`, \n stands for a line break, \t for a tab and \\ for a
# backslash. `suites` are the CTest names to run, each after its build
# folder: native/sharing_tests,mingw/cli_tool (native, posix, mingw,
# mingw64, as the Makefile names them under build/). `catcher` is the test
# that must fail: a GoogleTest name (Suite.Case) or a CTest name.
# Lines that start with # and blank lines are not rows. ROW-NAMEs plant
# those rows alone. --targets builds only those targets of the native
# build, where every suite named is one (the self-check's is).
#
# The scratch copy (build/plant-faults unless --scratch names another
# folder) is kept from run to run, so that each build after the first only
# compiles what a fault touched. The Wine suites use this tree's prefixes,
# which `make wine-prefix` makes.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
table=$here/planted-faults.tsv
scratch=$root/build/plant-faults
only=()
targets=
self_check=false
while [ $# -gt 0 ]; do
  case $1 in
    --table) table=$2; shift 2 ;;
    --scratch) scratch=$2; shift 2 ;;
    --targets) targets=$2; shift 2 ;;
    --self-check) self_check=true; shift ;;
    -*) echo "plant-faults: unknown option $1" >&2; exit 2 ;;
    *) only+=("$1"); shift ;;
  esac
done

# The script judged by itself: a row known to be caught, and one whose
# pattern is in no file, must be reported as such, and fail the run.
if $self_check; then
  checks=$scratch-self-check
  mkdir -p "$checks"
  printf '%s\n' \
    "# name	file	pattern	replacement	suites	catcher" \
    "known-caught	store/time_text.cpp	constexpr char16_t kSeparators[kFieldCount] = {u'-', u'-',	constexpr char16_t kSeparators[kFieldCount] = {u'/', u'-',	native/store_tests	Store.FirstSetWritesTheHundredByteFile" \
    "known-missing	store/param_store.cpp	this text stands in no file of the tree	anything	native/store_tests	Store.FirstSetWritesTheHundredByteFile" \
    >"$checks/table.tsv"
  "$0" --table "$checks/table.tsv" --scratch "$checks/scratch" --targets store_tests \
    >"$checks/report.txt" 2>&1
  status=$?
  cat "$checks/report.txt"
  verdict=ok
  [ "$status" != 0 ] || { echo "self-check: a run with a missing pattern passed"; verdict=failed; }
  grep -q '^caught  *known-caught ' "$checks/report.txt" ||
    { echo "self-check: the known fault is not reported caught"; verdict=failed; }
  grep -q '^pattern  *known-missing .*not found' "$checks/report.txt" ||
    { echo "self-check: the missing pattern is not reported"; verdict=failed; }
  echo "self-check: $verdict"
  [ "$verdict" = ok ]
  exit
fi

[ -f "$table" ] || { echo "plant-faults: no table $table" >&2; exit 2; }
tree=$scratch/tree
logs=$scratch/logs
mkdir -p "$tree" "$logs"

# The tree as it stands now, uncommitted changes included, with the times
# of its files, so that a build already in the scratch copy stays valid.
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
   tar --null -T - -cf -) | tar -xf - -C "$tree" || exit 2
# The copy above gives each file its time in this tree, which is older
# than the objects that an earlier run built from its faults: every file a
# fault was ever planted in (a run to the end, one stopped midway, one that
# built only some of the folders) is given a new time at every run, so that
# it is compiled again as it is now. The list only grows, by the table's
# files at most.
if [ -f "$scratch/planted" ]; then
  while IFS= read -r planted; do touch "$tree/$planted"; done <"$scratch/planted"
fi

# Rows: name, file, pattern, replacement, suites, catcher. The tabs become
# a separator that is no white space, which `read` would run together, so
# that an empty replacement (a line taken out) is a field of its own.
names=() files=() patterns=() replacements=() suites=() catchers=()
while IFS=$'\x1f' read -r name file pattern replacement suite catcher rest; do
  case $name in ''|'#'*) continue ;; esac
  if [ -z "$catcher" ] || [ -n "$rest" ]; then
    echo "plant-faults: row $name: six fields wanted, split by tabs" >&2
    exit 2
  fi
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " =~ " $name " ]]; then continue; fi
  names+=("$name") files+=("$file") patterns+=("$pattern") replacements+=("$replacement")
  suites+=("$suite") catchers+=("$catcher")
done < <(sed 's/\t/\x1f/g' "$table")

# plant FILE PATTERN REPLACEMENT: puts the fault in place in the scratch
# copy; says "0" or "2" (and leaves the file alone) for a pattern found
# that many times.
plant() {
  python3 - "$tree/$1" "$2" "$3" <<'PYTHON'
import sys
def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in "nt\\":
            out.append({"n": "\n", "t": "\t", "\\": "\\"}[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)
path, pattern, replacement = sys.argv[1], unescape(sys.argv[2]), unescape(sys.argv[3])
try:
    text = open(path, encoding="utf-8", newline="").read()
except OSError:
    print("no-file")
    sys.exit(0)
count = text.count(pattern)
if count == 1:
    open(path, "w", encoding="utf-8", newline="").write(text.replace(pattern, replacement))
print(count)
PYTHON
}

# The Makefile's target for each build folder.
target_of() {
  case $1 in
    native) echo native ;;
    posix) echo posix ;;
    mingw) echo windows ;;
    mingw64) echo windows64 ;;
    *) return 1 ;;
  esac
}

# build KIND LOG: the scratch copy's build folder of that kind, up to date.
build() {
  make -C "$tree" --no-print-directory "$(target_of "$1")" TARGETS="$targets" \
    WINEPREFIX="$root/build/wine-prefix" WINEPREFIX64="$root/build/wine-prefix64" >>"$2" 2>&1
}

# run_suites SUITES LOG: runs each build folder's suites of the list and
# prints the names of the tests that failed, GoogleTest cases and CTest
# tests alike, one a line.
run_suites() {
  local list=$1 log=$2 kind names
  for kind in $(tr ',' '\n' <<<"$list" | cut -d/ -f1 | sort -u); do
    names=$(tr ',' '\n' <<<"$list" | grep "^$kind/" | cut -d/ -f2 | paste -sd'|')
    (cd "$tree/build/$kind" &&
       ctest --output-on-failure --test-output-size-failed 10000000 -j "$(nproc)" \
         -R "^($names)\$") >>"$log" 2>&1
  done
  sed -n -e 's/^\[  FAILED  \] \([A-Za-z0-9_]*\.[A-Za-z0-9_./]*\).*/\1/p' \
         -e 's/^[[:space:]]*[0-9][0-9]* - \([^ ]*\) (.*/\1/p' "$log" | sort -u
}

# Every build the table needs, and its suites on the tree as it is: a
# catcher that fails before any fault is planted can tell nothing.
all_suites=$(printf '%s\n' "${suites[@]}" | tr ',' '\n' | sort -u | paste -sd,)
baseline=$logs/baseline.log
: >"$baseline"
for kind in $(tr ',' '\n' <<<"$all_suites" | cut -d/ -f1 | sort -u); do
  target_of "$kind" >/dev/null || { echo "plant-faults: no build folder '$kind'" >&2; exit 2; }
  build "$kind" "$baseline" || { echo "plant-faults: the tree does not build ($kind); see $baseline" >&2; exit 2; }
done
failing_before=$(run_suites "$all_suites" "$baseline")

caught=0 missed=0 broken=0
report() {  # VERDICT NAME TEXT
  printf '%-8s %-36s %s\n' "$1" "$2" "$3"
}
for i in "${!names[@]}"; do
  name=${names[$i]} file=${files[$i]} catcher=${catchers[$i]}
  log=$logs/$name.log
  : >"$log"
  if grep -qxF "$catcher" <<<"$failing_before"; then
    report broken "$name" "$catcher fails with no fault planted; see $baseline"
    broken=$((broken + 1))
    continue
  fi
  cp -p "$tree/$file" "$scratch/original" 2>/dev/null
  found=$(plant "$file" "${patterns[$i]}" "${replacements[$i]}")
  case $found in
    1) ;;
    0|no-file)
      report pattern "$name" "not found in $file"
      broken=$((broken + 1))
      continue ;;
    *)
      report pattern "$name" "found $found times in $file: make it unique"
      broken=$((broken + 1))
      continue ;;
  esac
  grep -qxF "$file" "$scratch/planted" 2>/dev/null || echo "$file" >>"$scratch/planted"
  built=true
  for kind in $(tr ',' '\n' <<<"${suites[$i]}" | cut -d/ -f1 | sort -u); do
    build "$kind" "$log" || built=false
  done
  failed=
  $built && failed=$(run_suites "${suites[$i]}" "$log")
  # The file as it was, with a new time, so that the next build compiles
  # it again rather than keep the fault's objects.
  cp "$scratch/original" "$tree/$file" && touch "$tree/$file"
  if ! $built; then
    report broken "$name" "the fault does not build; see $log"
    broken=$((broken + 1))
  elif grep -qxF "$catcher" <<<"$failed"; then
    report caught "$name" "by $catcher"
    caught=$((caught + 1))
  elif [ -n "$failed" ]; then
    report missed "$name" "$catcher passed; only $(paste -sd' ' <<<"$failed") failed; see $log"
    missed=$((missed + 1))
  else
    report missed "$name" "no test failed in ${suites[$i]}"
    missed=$((missed + 1))
  fi
done
echo "${#names[@]} rows: $caught caught, $missed missed, $broken that could not be judged"
[ "$caught" = "${#names[@]}" ]
