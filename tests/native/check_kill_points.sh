#!/usr/bin/env bash
# Kills one set at each system call that changes the disk, on each way a
# save takes, and checks in a new process that the file loads and holds
# the old value or the new one, and that the value no set touched is kept.
# Kills are placed by strace at the Nth call of each kind (the signal comes
# as the call starts, so the call itself never runs): no timer decides.
#   usage: check_kill_points.sh TOOL LIBRARY
# TOOL and LIBRARY are copied into a scratch folder for each run, so that the
# parameter file and the tool's log lie there.
set -euo pipefail
tool=$1 library=$2
library_name=$(basename "$library")
command -v strace >/dev/null || { echo "strace is missing"; exit 1; }
# Root makes the other user's deployment; the other user runs the bare rewrite.
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 0755 "$scratch"
# The log mutex and the older lock's files of this run alone, for root and
# for the other user.
export ASAN_OPTIONS=detect_leaks=0  # LeakSanitizer does not run under ptrace
mkdir -m 0700 "$scratch/runtime-root" "$scratch/runtime-other"
chown nobody "$scratch/runtime-other"
syscalls=write,pwrite64,writev,fsync,fdatasync,ftruncate,truncate,rename,renameat,renameat2,link,linkat,unlink,unlinkat

# The blanks before the last end tag are more than a save writes, so that a
# shorter text leaves an old tail that holds a whole end tag: torn, unless
# the rewrite pads.
old_text=$'\xef\xbb\xbf<?xml version="1.0" encoding="UTF-8"?>\r\n<QX>\r\n\t<StartTime>2016-12-25 18:22:22</StartTime>\r\n</QX>\r\n<ZUL>\r\n\t<InstallTime>2016-12-25 18:22:22</InstallTime>\r\n            </ZUL>\r\n'
kept_value="2016-12-25 18:22:22"  # QX StartTime: no set here touches it

# The two sets, both in the last group, so that the new text's tail is no
# whole element: one makes the text longer (a new key), one shorter (a
# shorter time over a longer one).
declare -A set_command=([longer]=deadline [shorter]=install)
declare -A set_key=([longer]=DeadlineTime [shorter]=InstallTime)
declare -A set_old=([longer]="" [shorter]="2016-12-25 18:22:22")
new_value="2017-1-2 3:4:5"

# run AS DIR ARGS...: the tool in DIR, as root or as the other user.
run() {
  local as=$1 dir=$2; shift 2
  if [ "$as" = other ]; then
    XDG_RUNTIME_DIR=$scratch/runtime-other setpriv --reuid=65534 --regid=65534 --clear-groups \
      "$dir/quelbrand" --dll "$dir/$library_name" "$@"
  else
    XDG_RUNTIME_DIR=$scratch/runtime-root "$dir/quelbrand" --dll "$dir/$library_name" "$@"
  fi
}

# traced AS DIR STRACE-OPTIONS... -- ARGS...: the same under strace.
traced() {
  local as=$1 dir=$2; shift 2
  local options=()
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  local user=()
  [ "$as" = other ] && user=(-u nobody)
  XDG_RUNTIME_DIR=$scratch/runtime-$as strace -f -qq "${user[@]}" "${options[@]}" \
    "$dir/quelbrand" --dll "$dir/$library_name" "$@"
}

# fixture WAY DIR: a deployment in DIR whose next set takes save way WAY;
# prints the value the set's key holds before it, and as whom the set runs.
fixture() {
  local way=$1 dir=$2 kind=$3
  rm -rf "$dir"
  mkdir -m 0755 "$dir"
  cp "$tool" "$dir/quelbrand"
  cp "$library" "$dir/"
  printf '%s' "$old_text" >"$dir/Quelbrand.xml"
  case $way in
    replace) ;;
    copy) ln "$dir/Quelbrand.xml" "$dir/second-name.xml" ;;  # a second name: rewritten in place
    bare)
      # The other user may write the file but add nothing beside it.
      chown nobody "$dir/Quelbrand.xml"
      ;;
    finish)
      # A rewrite behind a complete copy killed as it wrote over the file:
      # the copy holds the first value, the file may be torn.
      ln "$dir/Quelbrand.xml" "$dir/second-name.xml"
      traced root "$dir" -o /dev/null -e trace=ftruncate -e inject=ftruncate:signal=KILL:when=1 -- \
        install 3 "2015-05-05 05:05:05" >/dev/null 2>&1 || true
      rm "$dir/second-name.xml"
      ls "$dir"/~qb-*.new >/dev/null 2>&1 || { echo "no interrupted rewrite to finish"; exit 1; }
      ;;
  esac
}

as_of() { [ "$1" = bare ] && echo other || echo root; }

# check WAY KIND DIR WHAT: the file loads in a new process, the set's key
# holds its old value or the new one, and the key no set touched is kept.
failures=0
check() {
  local way=$1 kind=$2 dir=$3 what=$4
  local key=${set_key[$kind]} got status kept
  kept=$(run root "$dir" get 0 StartTime 2>/dev/null) || kept="(exit $?)"
  set +e
  got=$(run root "$dir" get 1 "$key" 2>/dev/null)
  status=$?
  set -e
  local old=${set_old[$kind]}
  if [ "$kept" != "$kept_value" ] ||
     { [ $status -ne 0 ] && ! { [ -z "$old" ] && [ $status -eq 1 ]; }; } ||
     { [ $status -eq 0 ] && [ "$got" != "$new_value" ] && [ "$got" != "$old" ]; }; then
    echo "FAIL $way/$kind, killed at $what: key holds '$got' (exit $status), kept key '$kept'"
    od -c "$dir/Quelbrand.xml" | tail -5
    failures=$((failures + 1))
  fi
  if [ "$way" = finish ] && [ $status -eq 0 ] && [ "$(run root "$dir" get 3 InstallTime)" != "2015-5-5 5:5:5" ]; then
    echo "FAIL $way/$kind, killed at $what: the interrupted rewrite's value is lost"
    failures=$((failures + 1))
  fi
}

for way in replace copy bare finish; do
  as=$(as_of $way)
  for kind in longer shorter; do
    dir=$scratch/deployment
    fixture $way "$dir" $kind
    traced "$as" "$dir" -o "$scratch/trace" -e trace=$syscalls -- \
      "${set_command[$kind]}" 1 "2017-01-02 03:04:05" >/dev/null
    check $way $kind "$dir" "no call (the set ran to its end)"
    # How many calls of each kind one set makes.
    declare -A counts=()
    while read -r name; do counts[$name]=$((${counts[$name]:-0} + 1)); done \
      < <(sed -nE 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$scratch/trace")
    line="$way/$kind:"
    total=0
    for name in "${!counts[@]}"; do
      for ((n = 1; n <= counts[$name]; n++)); do
        fixture $way "$dir" $kind
        set +e
        traced "$as" "$dir" -o /dev/null -e trace="$name" -e inject="$name":signal=KILL:when=$n -- \
          "${set_command[$kind]}" 1 "2017-01-02 03:04:05" >/dev/null 2>&1
        status=$?
        set -e
        if [ $status -ne 137 ]; then
          echo "FAIL $way/$kind: the set made fewer than $n calls of $name this time (exit $status)"
          failures=$((failures + 1))
        fi
        check $way $kind "$dir" "$name #$n"
        total=$((total + 1))
      done
      line+=" $name ${counts[$name]}"
    done
    unset counts
    echo "$line ($total kills)"
  done
done

if [ $failures -ne 0 ]; then
  echo "$failures kill points left a file that does not load with the old or the new value"
  exit 1
fi
echo "every kill point left a file with the old or the new value"
