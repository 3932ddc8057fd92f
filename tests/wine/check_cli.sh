#!/usr/bin/env bash
# The command-line host under Wine: what it prints and its exit status, for
# the calls through the library and for the commands that read the file.
set -u
tool=$1 dll=$2
here=$(cd "$(dirname "$0")/../../tools" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$tool" "$dll" "$scratch/"
cd "$scratch"
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
# check STATUS PATTERN ARGS...: the status, and the pattern in stdout+stderr.
# check_out is the same for stdout alone.
run_once() {  # streams ARGS...
  local streams=$1; shift
  if [ "$streams" = both ]; then
    (cd "${run_in:-.}" && "$here/wine-run.sh" quelbrand.exe "$@" 2>&1)
  else
    (cd "${run_in:-.}" && "$here/wine-run.sh" quelbrand.exe "$@" 2>/dev/null)
  fi
}
# Runs the tool with ARGS (in the folder $run_in, or here) into $output and
# $got. A run whose Wine server ended under it fails with wine-run.sh's
# reason instead of its status.
run_tool() {  # streams ARGS...
  local streams=$1; shift
  output=$(run_once "$streams" "$@")
  got=$?
}
run_check() {
  local streams=$1 status=$2 pattern=$3; shift 3
  local output got
  run_tool "$streams" "$@"
  if [ "$got" = "$status" ] && [[ "$output" =~ $pattern ]]; then pass; else
    fail "quelbrand $* -> status $got (wanted $status, /$pattern/): $output"
  fi
}
check() { run_check both "$@"; }
check_out() { run_check out "$@"; }
# check_json STATUS TEST [--dll PATH]: `show --json` exits with STATUS and
# prints one JSON object `d` of which the Python expression TEST holds.
# check_deployment SETUP STATUS PATTERN ARGS...: the same in a folder of its
# own, with the tool and the DLL, set up first by the shell code SETUP. A
# \n in PATTERN stands for a line break, so that a table row can hold one.
deployments=0
check_deployment() {
  local setup=$1 status=$2 pattern=${3//\\n/$'\n'}; shift 3
  local run_in output got
  deployments=$((deployments + 1))
  run_in=$scratch/deployment-$deployments
  mkdir "$run_in" && cp quelbrand.exe Quelbrand.dll "$run_in/"
  (cd "$run_in" && eval "$setup")
  run_tool both "$@"
  if [ "$got" = "$status" ] && [[ "$output" =~ $pattern ]]; then pass; else
    fail "after '$setup', quelbrand $* -> status $got (wanted $status, /$pattern/): $output"
  fi
}
check_json() {
  local status=$1 test=$2; shift 2
  local output got
  run_tool out "$@" show --json
  printf '%s\n' "$output" >shown.json
  if [ "$got" = "$status" ] &&
     python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); sys.exit(0 if eval(sys.argv[2]) else 1)' \
       shown.json "$test"; then pass; else
    fail "quelbrand $* show --json -> status $got (wanted $status, $test): $(cat shown.json)"
  fi
}

check_out 0 'usage: quelbrand.*Exit status' --help
check_out 0 '^quelbrand [0-9]+\.[0-9]+\.[0-9]+$' --version
# path names the DLL's width (from its header) and version, and the file's state.
width='x86, for 32-bit hosts'
[ "${WINEARCH:-win32}" = win64 ] && width='x64, for 64-bit hosts'
check_out 0 "library: +[A-Z]:\\\\.*\\\\Quelbrand\\.dll \\($width, version [0-9]+\\.[0-9]+\\.[0-9]+\\)
parameter file: .*\\\\Quelbrand\\.xml \\(missing; nothing has been stored[^;]*; its folder takes new files\\)
log: .*\\\\Lumo\\.log" path
# A folder that is not there is said so. (A folder that refuses new files
# cannot be shown under Wine, which grants the check wherever the folder
# exists; the POSIX tool's check is in check_install.sh.)
check_out 0 "Quelbrand\\.xml \\(missing; [^;]*; its folder is missing\\)" --dll "$scratch/nowhere/Quelbrand.dll" path
# Before anything is stored: a missing file is told apart from a missing key.
check_out 4 $'Quelbrand\\.xml: missing; nothing has been stored beside this library yet\nno copies beside it$' show
check 4 'Quelbrand\.xml: missing' get 0 StartTime
check_json 4 'd["parameterFile"]["state"] == "missing" and d["parameterFile"]["path"].endswith("\\Quelbrand.xml") and d["groups"] == [] and d["sideFiles"] == []'

check 0 'SetAppStartTime\(0, 2016-12-05 18:22:22\) = 0' start 0 2016-12-05 18:22:22
check 0 'FindNode\(0, StartTime\) = 1' find 0 StartTime
check 1 'FindNode\(1, StartTime\) = 0' find 1 StartTime
check 0 '= 0 \(stored\)' backup 3 now
check 0 'SetAppInstallTime\(1, 2017-01-02 03:04:05\)' install 1 "2017-01-02 03:04:05"
check 0 'SetDeadlineTime\(2, 2017-01-02 03:04:05\)' deadline 2 2017-1-2 3:4:5
check_out 0 '^2016-12-5 18:22:22$' get 0 StartTime
check_out 0 '^2017-1-2 3:4:5$' get 1 InstallTime
check 1 'no key LastBackupTime in group QX' get 0 LastBackupTime
check 1 'no key starttime in group QX' get 0 starttime

# Every kind of bad argument has its own message.
while IFS='|' read -r pattern args; do
  # shellcheck disable=SC2086
  check 2 "$pattern" $args
done <<'CASES'
unknown command 'stamp'|stamp 0
a row is needed|start
the row 'x' is not a number|start x now
there is no row -1; rows are 0 \(QX\)|find -1 StartTime
the row '-' is not a number|find - StartTime
the row '1-' is not a number|find 1- StartTime
there is no row 7|deadline 7 now
there is no row 4|get 4 StartTime
the month 13 is not 1 to 12|start 0 2016-13-05 18:22:22
the month 0 is not 1 to 12|start 0 2016-00-05 18:22:22
the day 31 is not in month 4, which has 30 days|start 0 2017-04-31 10:00:00
the day 0 is not in month 1|start 0 2017-01-00 10:00:00
2017 is not a leap year|start 0 2017-02-29 10:00:00
the hour 24 is not 0 to 23|start 0 2017-01-01 24:00:00
the minute 60 is not 0 to 59|start 0 2017-01-01 23:60:00
the second 60 is not 0 to 59|start 0 2017-01-01 23:59:60
the year 1600 is before 1601|start 0 1600-01-01 00:00:00
the time must be 'now' or YYYY-MM-DD HH:MM:SS, not 'yesterday'|start 0 yesterday
the time must be .*not '2017-01-01'|start 0 2017-01-01
find needs a row and a key|find 0
get needs a row and a key|get 0 A B
show takes no arguments but --json|show 0
show takes no arguments but --json|show --jsn
path takes no arguments|path --json
--dll needs a path|--dll
--version takes no arguments|--version extra
--help takes no arguments|--help me
CASES
check 0 'SetAppStartTime\(0, 2016-02-29 00:00:00\) = 0' start 0 2016-02-29 00:00:00

# A library that cannot be loaded: its own status and the system's reason,
# with the file named where the system's message has an insert for it
# (error 193: "%1 is not a valid Win32 application").
echo "not a DLL" >broken.dll
while IFS='|' read -r pattern args; do
  # shellcheck disable=SC2086
  check 3 "$pattern" $args
done <<CASES
cannot load .*missing\.dll: [^%]+ \(error 126\)|--dll $scratch/missing.dll find 0 StartTime
cannot load .*broken\.dll: [^%]*broken\.dll[^%]* \(error 193\)|--dll $scratch/broken.dll start 0 now
CASES

# A call through the library that fails says why, in the words the library
# logged for it beside the tool; find tells a key not found from a file it
# could not read. Each case has a folder of its own, set up by its first field.
while IFS='|' read -r setup args status pattern; do
  # shellcheck disable=SC2086
  check_deployment "$setup" "$status" "$pattern" $args
done <<'CASES'
:|find 0 StartTime|1|= 0 \(not found\)$
printf '<QX><StartTime>x</StartTime></QX>' >Quelbrand.xml; chmod a-w Quelbrand.xml|start 1 now|1|= 1 \(failed\).*why: write a read-only file failed, access denied
printf '<QX><StartTime>x</StartTime></QX>' >Quelbrand.xml; chmod a-w Quelbrand.xml|path|0|Quelbrand\.xml \(33 bytes, written [0-9: -]+; read-only, so every set answers 1
mkdir Quelbrand.xml|path|0|Quelbrand\.xml \(cannot be read: open for reading failed, a folder at that name \(code 5\); its folder takes new files\)
echo 'not a DLL' >Quelbrand.dll|path|0|Quelbrand\.dll \(not a library: no Windows or ELF header\)
mkdir Quelbrand.xml|start 0 now|1|= 1 \(failed\).*why: open for reading failed, a folder at that name \(code 5\)
mkdir Quelbrand.xml|find 0 StartTime|4|= 0 \(the file could not be read\).*why: open for reading failed, a folder at that name \(code 5\)
printf 'plain text' >Quelbrand.xml|find 0 StartTime|4|= 0 \(the file could not be read\).*why: loading failed, the content is not a parameter file
CASES

# show: every group and key with its text, and the copies beside the file.
check_out 0 $'QX \\(row 0\\)\n  StartTime = 2016-2-29 0:0:0\nYAN \\(row 3\\)\n  LastBackupTime = ' show
check_out 0 $'ZUL \\(row 1\\)\n  InstallTime = 2017-1-2 3:4:5' show
# The lock file the sets took turns by is the only file of the library's beside it.
check_out 0 $'\nbeside it: Quelbrand\\.xml\\.lock \\(the lock saves take turns by; it stays, and holds nothing; 0 bytes[^\n]*\\)$' show
# The host guide's example reads a value out of `show --json` as a script
# would, here through a quelbrand.exe on PATH that runs the tool under Wine.
mkdir on-path
printf '#!/bin/sh\nexec "%s" "%s/quelbrand.exe" "$@"\n' "$here/wine-run.sh" "$scratch" >on-path/quelbrand.exe
chmod +x on-path/quelbrand.exe
"$here/../tests/kit/guide_program.sh" "$here/../docs/hosts.md" show.py >show.py
value=$(PATH=$scratch/on-path:$PATH python3 show.py 2>&1)
[ "$value" = "2016-2-29 0:0:0" ] && pass || fail "the guide's show.py printed: $value"
rm -r on-path show.py
check_json 0 '[(g["name"], g["row"]) for g in d["groups"]] == [("QX", 0), ("YAN", 3), ("ZUL", 1), ("KOV", 2)] and d["groups"][0]["keys"] == [{"name": "StartTime", "value": "2016-2-29 0:0:0"}] and d["groups"][2]["keys"] == [{"name": "InstallTime", "value": "2017-1-2 3:4:5"}] and d["parameterFile"]["state"] == "loaded" and d["parameterFile"]["size"] > 0 and [(f["name"], f["kind"]) for f in d["sideFiles"]] == [("Quelbrand.xml.lock", "lock")]'
# The library's kept copies are listed by the names it gives them, up to
# the last; nothing else is, whatever its name looks like: not a name that
# begins with the file's own (earlier temporary names were such), not a
# side file of another file's.
printf 'old' >Quelbrand.xml.bak
printf 'older' >Quelbrand.xml.9.bak
printf 'other' >Quelbrand.xml.10.bak
printf 'other' >Quelbrand.xml.0000abcd.tmp
printf 'not ours' >"~qb-00000000.new"
check_out 0 'beside it: Quelbrand\.xml\.bak \(kept copy of a file that did not load; 3 bytes, written [0-9-]+ [0-9:]+\)' show
check_json 0 '[(f["name"], f["kind"], f["size"]) for f in d["sideFiles"]] == [("Quelbrand.xml.9.bak", "kept-copy", 5), ("Quelbrand.xml.bak", "kept-copy", 3), ("Quelbrand.xml.lock", "lock", 0)] and d["sideFiles"][0]["description"].startswith("kept copy")'
rm -f Quelbrand.xml.9.bak Quelbrand.xml.10.bak Quelbrand.xml.0000abcd.tmp "~qb-00000000.new"
cp Quelbrand.xml good.xml
# Any text reaches a script as it is stored: quotes, backslashes, letters
# beyond ASCII, and a group of no row.
printf '<QX><Note>say "hi" \\ \xc3\xa9 \xe2\x82\xac</Note></QX><Other/>' >Quelbrand.xml
check_json 0 'd["groups"] == [{"name": "QX", "row": 0, "keys": [{"name": "Note", "value": "say \"hi\" \\ \u00e9 \u20ac"}]}, {"name": "Other", "row": None, "keys": []}]'
printf '<QX><StartTime>' >Quelbrand.xml
check_out 4 'Quelbrand\.xml: does not load as a parameter file \(15 bytes' show
check_json 4 'd["parameterFile"]["state"] == "does-not-load" and d["parameterFile"]["size"] == 15 and d["groups"] == []'
check 4 'does not load as a parameter file' get 0 StartTime
mkdir -p other/Quelbrand.xml && cp Quelbrand.dll other/
check_out 4 'Quelbrand\.xml: cannot be read: open for reading failed, a folder at that name \(code 5\)' --dll "$scratch/other/Quelbrand.dll" show
check_json 4 'd["parameterFile"]["state"] == "cannot-read" and d["parameterFile"]["failure"] == "open for reading failed, a folder at that name (code 5)" and "size" not in d["parameterFile"]' --dll "$scratch/other/Quelbrand.dll"
cp good.xml Quelbrand.xml

# What the library makes of a deployment, as show, get, path and show --json
# tell it. A save's own side files carry the hash of the file's name
# (FNV-1a over its UTF-16 units): 8399d224 for Quelbrand.xml. A torn file
# beside its complete copy is read from the copy, as the library reads it;
# so is a file that a killed save left whole beside a stale temporary file
# and the complete copy of its new content. A file at the copy's name with
# another name too is not the library's, and the file itself is read.
good='<QX><StartTime>2016-12-5 18:22:22</StartTime></QX>'
newer='<QX><StartTime>2017-1-2 3:4:5</StartTime></QX>'
while IFS='|' read -r setup args status pattern; do
  # shellcheck disable=SC2086
  check_deployment "$setup" "$status" "$pattern" $args
done <<CASES
printf 'plain text' >Quelbrand.xml|show|4|Quelbrand\.xml: does not load as a parameter file \(10 bytes, written [0-9: -]+\); the library sees no groups in it, and the next set keeps it as a \.bak copy
printf 'plain text' >Quelbrand.xml|show --json|4|"state": "does-not-load", "size": 10,
: >Quelbrand.xml|show|0|Quelbrand\.xml: empty: holds no groups yet; the next set writes it\nno copies beside it\$
: >Quelbrand.xml|show --json|0|"state": "empty", "size": 0,
: >Quelbrand.xml|get 0 StartTime|1|quelbrand: .*Quelbrand\.xml: empty: holds no groups yet
: >Quelbrand.xml|path|0|Quelbrand\.xml \(empty: holds no groups yet; the next set writes it; its folder takes new files\)
printf '<QX><StartTi' >Quelbrand.xml; printf '$good' >'~qb-8399d224.new'|show|0|Quelbrand\.xml \(50 bytes, written [0-9: -]+\)\nread from the complete copy of an interrupted save, ~qb-8399d224\.new; the next set finishes it\nQX \(row 0\)\n  StartTime = 2016-12-5 18:22:22\nbeside it: ~qb-8399d224\.new \(complete copy
printf '<QX><StartTi' >Quelbrand.xml; printf '$good' >'~qb-8399d224.new'|get 0 StartTime|0|^2016-12-5 18:22:22\nquelbrand: read from the complete copy of an interrupted save, ~qb-8399d224\.new; the next set finishes it\$
printf '<QX><StartTi' >Quelbrand.xml; printf '$good' >'~qb-8399d224.new'|show --json|0|"state": "loaded", "readFromCompleteCopy": "~qb-8399d224\.new", "size": 50,
printf '<QX><StartTi' >Quelbrand.xml; printf '$good' >'~qb-8399d224.new'|path|0|Quelbrand\.xml \(50 bytes, written [0-9: -]+; read from the complete copy of an interrupted save, ~qb-8399d224\.new; the next set finishes it; its folder
printf '$good' >Quelbrand.xml; printf 'half' >'~qb-8399d224-0000abcd.tmp'; printf '$newer' >'~qb-8399d224.new'; touch -d '1 hour ago' '~qb-8399d224-0000abcd.tmp'|show|0|read from the complete copy of an interrupted save, ~qb-8399d224\.new; the next set finishes it\nQX \(row 0\)\n  StartTime = 2017-1-2 3:4:5\nbeside it: ~qb-8399d224-0000abcd\.tmp \(temporary file of a save that was cut short; a later set removes it; 4 bytes, written [0-9: -]+\)\nbeside it: ~qb-8399d224\.new \(complete copy of a rewrite in place that was cut short; the library reads it until the next set finishes the rewrite; 46 bytes
printf '$good' >Quelbrand.xml; printf 'half' >'~qb-8399d224-0000abcd.tmp'; printf '$newer' >'~qb-8399d224.new'|show --json|0|"sideFiles": \[\s*\{"name": "~qb-8399d224-0000abcd\.tmp", "kind": "temporary", [^}]*\},\s*\{"name": "~qb-8399d224\.new", "kind": "complete-copy",
printf '$good' >Quelbrand.xml; printf '$newer' >other.xml; ln other.xml '~qb-8399d224.new'|show|0|^[^\n]*Quelbrand\.xml \(50 bytes[^\n]*\nQX \(row 0\)\n  StartTime = 2016-12-5 18:22:22\nbeside it: ~qb-8399d224\.new \(at the complete copy's name, but not made by this library, which never reads it
CASES

bytes_before=$(sha256sum Quelbrand.xml)
check_out 0 'QX' show
[ "$(sha256sum Quelbrand.xml)" = "$bytes_before" ] && pass || fail "show changed the file"

expected=$'\xEF\xBB\xBF<?xml version="1.0" encoding="UTF-8"?>\r\n<QX>\r\n\t<StartTime>2016-2-29 0:0:0</StartTime>\r\n</QX>\r\n'
if head -c "$(printf '%s' "$expected" | wc -c)" Quelbrand.xml | cmp -s - <(printf '%s' "$expected"); then pass; else
  fail "Quelbrand.xml does not start with the first group"; cat Quelbrand.xml
fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
