#!/usr/bin/env bash
# The command-line host under Wine: what it prints and its exit status, for
# the calls through the library and for the commands that read the file.
#   check_cli.sh TOOL DLL TEST-HOST   (the test host holds a file for a case)
set -u
tool=$1 dll=$2 host=$3
here=$(cd "$(dirname "$0")/../../tools" && pwd)
scratch=$(mktemp -d)
trap 'kill "${holder:-}" 2>/dev/null; chattr -i "$scratch"/deployment-* 2>/dev/null; rm -rf "$scratch"' EXIT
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
# path names the DLL's width (from its header) and version, and the file's state.
width='x86, for 32-bit hosts'
[ "${WINEARCH:-win32}" = win64 ] && width='x64, for 64-bit hosts'
version=$(sed -n 's/^project(Quelbrand VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
check_out 0 "^quelbrand ${version//./\\.}\$" --version
# A missing file is what `show` says of it, 4, in path too.
check_out 4 "library: +[A-Z]:\\\\.*\\\\Quelbrand\\.dll \\($width, version ${version//./\\.}\\)
parameter file: .*\\\\Quelbrand\\.xml \\(missing; nothing has been stored[^;]*; its folder takes new files\\)
log: .*\\\\Lumo\\.log" path
# A folder that is not there is said so. (A folder that refuses new files
# cannot be shown under Wine, which grants the check wherever the folder
# exists; the POSIX tool's check is in check_install.sh.)
check_out 3 "Quelbrand\\.dll \\(missing\\)
parameter file: .*Quelbrand\\.xml \\(missing; [^;]*; its folder is missing\\)" --dll "$scratch/nowhere/Quelbrand.dll" path
# Before anything is stored: a missing file is told apart from a missing key.
check_out 4 $'Quelbrand\\.xml: missing; nothing has been stored beside this library yet\nno copies beside it$' show
check 4 'Quelbrand\.xml: missing' get 0 StartTime
check_out 1 $'^GetAppStartTime\\(0\\) = 1 \\(no time stored\\)\nGetAppInstallTime\\(0\\) = 1 \\(no time stored\\)\n' times 0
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
# times reads the four keys through the library's getters.
check_out 0 $'^GetAppStartTime\\(0\\) = 0: 2016-12-5 18:22:22\nGetAppInstallTime\\(0\\) = 1 \\(no time stored\\)\nGetDeadlineTime\\(0\\) = 1 \\(no time stored\\)\nGetLastBackupTime\\(0\\) = 1 \\(no time stored\\)$' times 0
check_out 0 $'GetDeadlineTime\\(2\\) = 0: 2017-1-2 3:4:5\n' times 2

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
times takes a row alone|times 0 StartTime
a row is needed after times|times
there is no row 4|times 4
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
version\.dll has no getters: libraries before 1\.1\.0 cannot read times back; 'get ROW KEY' reads the stored text|--dll C:\windows\system32\version.dll times 0
CASES

# A call through the library that fails says why, in the words the library
# logged for it beside the tool; find tells a key not found from a file it
# could not read. Each case has a folder of its own, set up by its first field.
while IFS='|' read -r setup args status pattern; do
  # shellcheck disable=SC2086
  check_deployment "$setup" "$status" "$pattern" $args
done <<'CASES'
:|find 0 StartTime|4|= 0 \(the file is missing\)$
printf '<QX><StartTime>x</StartTime></QX>' >Quelbrand.xml; chmod a-w Quelbrand.xml|start 1 now|1|= 1 \(failed\).*why: write a read-only file failed, access denied
printf '<QX><StartTime>x</StartTime></QX>' >Quelbrand.xml; chmod a-w Quelbrand.xml|path|0|Quelbrand\.xml \(33 bytes, written [0-9: -]+; read-only, so every set answers 1
mkdir Quelbrand.xml|path|4|Quelbrand\.xml \(cannot be read: open for reading failed, a folder at that name \(code 5\); its folder takes new files\)
echo 'not a DLL' >Quelbrand.dll|path|3|Quelbrand\.dll \(not a library: no Windows or ELF header\)
mkdir Quelbrand.xml|start 0 now|1|= 1 \(failed\).*why: open for reading failed, a folder at that name \(code 5\)
mkdir Quelbrand.xml|find 0 StartTime|4|= 0 \(the file could not be read\).*why: open for reading failed, a folder at that name \(code 5\)
printf 'plain text' >Quelbrand.xml|find 0 StartTime|4|= 0 \(the file does not load\).*why: loading failed, the content is not a parameter file
mkdir Quelbrand.xml|times 0|4|GetAppStartTime\(0\) = 1 \(the file could not be read\).*why: open for reading failed, a folder at that name \(code 5\)
CASES

# show: every group and key with its text, and the copies beside the file.
check_out 0 $'QX \\(row 0\\)\n  StartTime = 2016-2-29 0:0:0\nYAN \\(row 3\\)\n  LastBackupTime = ' show
check_out 0 $'ZUL \\(row 1\\)\n  InstallTime = 2017-1-2 3:4:5' show
# The lock file the sets took turns by is the only file of the library's beside it.
check_out 0 $'\nbeside it: Quelbrand\\.xml\\.lock \\(the lock saves take turns by; it stays in place, empty; 0 bytes, written [^;]*; free now\\)$' show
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
printf 'plain text' >Quelbrand.xml|show --json|4|"state": "does-not-load", "encoding": "UTF-8", "bom": "none", "lineEnds": \{"crlf": 0, "lf": 0, "cr": 0\}, "size": 10,
: >Quelbrand.xml|show|0|Quelbrand\.xml: empty: holds no groups yet; the next set writes it\nbytes: UTF-8, BOM none, line ends none\nno copies beside it\$
: >Quelbrand.xml|show --json|0|"state": "empty", [^}]*}, "size": 0,
: >Quelbrand.xml|get 0 StartTime|1|quelbrand: .*Quelbrand\.xml: empty: holds no groups yet
: >Quelbrand.xml|path|0|Quelbrand\.xml \(empty: holds no groups yet; the next set writes it; its folder takes new files\)
printf '<QX><StartTi' >Quelbrand.xml; printf '$good' >'~qb-8399d224.new'|show|0|Quelbrand\.xml \(12 bytes, written [0-9: -]+\)\nread from the complete copy of an interrupted save, ~qb-8399d224\.new \(50 bytes, written [0-9: -]+\); the next set finishes it\nbytes: UTF-8, BOM none, line ends none\nQX \(row 0\)\n  StartTime = 2016-12-5 18:22:22\nbeside it: ~qb-8399d224\.new \(complete copy
printf '<QX><StartTi' >Quelbrand.xml; printf '$good' >'~qb-8399d224.new'|get 0 StartTime|0|^2016-12-5 18:22:22\nquelbrand: read from the complete copy of an interrupted save, ~qb-8399d224\.new \(50 bytes[^)]*\); the next set finishes it\$
printf '<QX><StartTi' >Quelbrand.xml; printf '$good' >'~qb-8399d224.new'|show --json|0|"state": "loaded", "readFromCompleteCopy": "~qb-8399d224\.new", [^}]*}, "size": 12,
printf '<QX><StartTi' >Quelbrand.xml; printf '$good' >'~qb-8399d224.new'|path|0|Quelbrand\.xml \(12 bytes, written [0-9: -]+; read from the complete copy of an interrupted save, ~qb-8399d224\.new \(50 bytes, written [0-9: -]+\); the next set finishes it; its folder
printf '$good' >Quelbrand.xml; printf 'half' >'~qb-8399d224-0000abcd.tmp'; printf '$newer' >'~qb-8399d224.new'; touch -d '1 hour ago' '~qb-8399d224-0000abcd.tmp'|show|0|read from the complete copy of an interrupted save, ~qb-8399d224\.new \(46 bytes[^)]*\); the next set finishes it\nbytes: [^\n]*\nQX \(row 0\)\n  StartTime = 2017-1-2 3:4:5\nbeside it: ~qb-8399d224-0000abcd\.tmp \(temporary file of a save that was cut short; a later set removes it; 4 bytes, written [0-9: -]+\)\nbeside it: ~qb-8399d224\.new \(complete copy of a rewrite in place that was cut short; the library reads it until the next set finishes the rewrite; 46 bytes
printf '<QX><StartTi' >Quelbrand.xml; printf '$good' >'~qb-8399d224.new'|times 0|0|^GetAppStartTime\(0\) = 0: 2016-12-5 18:22:22\n
printf '$good' >Quelbrand.xml; printf 'half' >'~qb-8399d224-0000abcd.tmp'; printf '$newer' >'~qb-8399d224.new'|show --json|0|"sideFiles": \[\s*\{"name": "~qb-8399d224-0000abcd\.tmp", "kind": "temporary", [^}]*\},\s*\{"name": "~qb-8399d224\.new", "kind": "complete-copy",
printf '$good' >Quelbrand.xml; printf '$newer' >other.xml; ln other.xml '~qb-8399d224.new'|show|0|^[^\n]*Quelbrand\.xml \(50 bytes[^\n]*\nbytes: [^\n]*\nQX \(row 0\)\n  StartTime = 2016-12-5 18:22:22\nbeside it: ~qb-8399d224\.new \(at the complete copy's name, but not made by this library, which never reads it
CASES

# The support commands and the exits over the states a deployment's file
# can be in: each row a folder of its own. status tries the lock once;
# restore puts a kept copy back, keeping the current file first; show
# gives the bytes' facts; a value beyond ASCII reaches a pipe as UTF-8.
while IFS='|' read -r setup args status pattern; do
  # shellcheck disable=SC2086
  check_deployment "$setup" "$status" "$pattern" $args
done <<CASES
:|status|4|lock of .*Quelbrand\.xml: no lock file yet
:|get 0 StartTime|4|Quelbrand\.xml: missing
:|restore Quelbrand.xml.bak|4|no kept copy Quelbrand\.xml\.bak
: >Quelbrand.xml|status|0|no lock file yet
: >Quelbrand.xml|find 0 StartTime|1|= 0 \(not found\)\$
printf 'plain text' >Quelbrand.xml|status|4|lock of
printf 'plain text' >Quelbrand.xml|get 0 StartTime|4|does not load
printf 'plain text' >Quelbrand.xml|start 0 now|0|= 0 \(stored\)
printf '$good' >Quelbrand.xml; : >Quelbrand.xml.lock|status|0|free now\$
printf '$good' >Quelbrand.xml|restore notes.txt|2|not the name of a kept copy
printf '$good' >Quelbrand.xml; printf '$newer' >Quelbrand.xml.bak|restore Quelbrand.xml.bak|0|restored .*Quelbrand\.xml from Quelbrand\.xml\.bak \(46 bytes\)\nthe file it replaced is kept as Quelbrand\.xml\.1\.bak\$
printf '$good' >Quelbrand.xml; printf '$newer' >Quelbrand.xml.bak; "\$here/wine-run.sh" quelbrand.exe restore Quelbrand.xml.bak >/dev/null 2>&1|show|0|StartTime = 2017-1-2 3:4:5\nbeside it: Quelbrand\.xml\.1\.bak \(kept copy[^\n]*; 50 bytes
printf '<QX><StartTi' >Quelbrand.xml; printf '$good' >'~qb-8399d224.new'; printf '$newer' >Quelbrand.xml.bak|restore Quelbrand.xml.bak|0|kept as Quelbrand\.xml\.1\.bak\$
printf '$good' >Quelbrand.xml; printf '$newer' >other.xml; ln other.xml '~qb-8399d224.new'|start 0 now|0|= 0 \(stored\)
printf '\xef\xbb\xbf<QX>\r\n<StartTime>x</StartTime>\r\n</QX>\r\n' >Quelbrand.xml|show|0|bytes: UTF-8, BOM UTF-8, line ends CR LF\n
printf '<QX>\n<A>\xd0\x96</A>\r\n</QX>' >Quelbrand.xml|show --json|0|"encoding": "UTF-8", "bom": "none", "lineEnds": \{"crlf": 1, "lf": 1, "cr": 0\}
printf '\xff\xfe<\0Q\0X\0/\0>\0' >Quelbrand.xml|show|0|bytes: UTF-16 LE, BOM UTF-16 LE, line ends none
printf '<QX><A>\xe9</A></QX>' >Quelbrand.xml|show|4|bytes: not UTF-8, BOM none
printf '<QX><Note>\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe4\xb8\xad\xe6\x96\x87</Note></QX>' >Quelbrand.xml|get 0 Note|0|^Привет 中文\$
chattr +i .|path|4|its folder refuses new files: create a file failed, access denied \(code 5\)
printf '$good' >Quelbrand.xml; chattr +i .|start 0 now|0|= 0 \(stored\)
printf '$good' >Quelbrand.xml; chmod a-w Quelbrand.xml; chattr +i .|start 0 now|1|= 1 \(failed\)\nquelbrand: no reason reached .*Lumo\.log; the tool's own look at the deployment:\nquelbrand: why: the file is read-only\$
CASES
# A path with no library is 3 for every command, also those that read
# the file alone.
for args in "show" "show --json" "get 0 StartTime" "status" "restore Quelbrand.xml.bak" "path" "find 0 StartTime" "start 0 now"; do
  # shellcheck disable=SC2086
  check 3 'missing|not found \(error 126\)' --dll "$scratch/nowhere/Quelbrand.dll" $args
done

# The lock held by another process (a native one, as another computer's
# would be over a file server), said by status and show, and a set that
# cannot have it says so; the holder says through a pipe that it holds it.
mkdir held && cp quelbrand.exe Quelbrand.dll held/
printf '%s' "$good" >held/Quelbrand.xml && : >held/Quelbrand.xml.lock
mkfifo held.fifo
python3 -c 'import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
print("held", flush=True)
time.sleep(3600)' held/Quelbrand.xml.lock >held.fifo &
holder=$!
read -r said <held.fifo || said=
[ "$said" = held ] && pass || fail "the native holder did not get the lock"
run_in=held check 1 'lock of .*Quelbrand\.xml: held now by another process' status
run_in=held check_out 0 'Quelbrand\.xml\.lock \(the lock saves take turns by; it stays in place, empty; 0 bytes, written [^;]*; held now by another process' show
run_in=held check 1 '= 1 \(failed\)' start 0 now
kill "$holder"; wait "$holder" 2>/dev/null; holder=
run_in=held check 0 'free now' status

# A file another program holds, opened to share with nobody, is told from
# a missing one and from one that cannot be read at all: each command says
# it is held, and exits 5, since a script may try again later. The holder
# is a test host in a folder of its own; the event that lets it go is this
# run's own.
mkdir held-file && cp quelbrand.exe Quelbrand.dll held-file/ && cp good.xml held-file/Quelbrand.xml
release=quelbrand-check-cli-$$-release
mkfifo held-file.fifo
# Straight under Wine, not through wine-run.sh, which keeps a program's
# output until it ends: the holder's word is read as it comes.
WINEDEBUG=-all wine "$host" --child "Z:$scratch/held-file/Quelbrand.dll" hold "await:$release" \
  </dev/null >held-file.fifo 2>/dev/null &
holder=$!
# The read returns once the holder holds the file, or at its end should it
# die first.
read -r said <held-file.fifo || said=
[ "${said%$'\r'}" = held ] && pass || fail "the test host did not hold the file: '$said'"
held_file='Quelbrand\.xml: cannot be read: open for reading failed, held by another process'
run_in=$scratch/held-file check_out 5 "$held_file \\(code [0-9]+\\)"$'\nno copies beside it$' show
run_in=$scratch/held-file check 5 "quelbrand: .*$held_file" get 0 StartTime
run_in=$scratch/held-file check 5 '= 0 \(the file could not be read\).*why: open for reading failed, held by another process' find 0 StartTime
run_in=$scratch/held-file check_out 5 "parameter file: .*\\(cannot be read: open for reading failed, held by another process" path
run_in=$scratch/held-file check_json 5 'd["parameterFile"]["state"] == "cannot-read" and "held by another process" in d["parameterFile"]["failure"]'
"$here/wine-run.sh" "$host" --child "Z:$scratch/held-file/Quelbrand.dll" "signal:$release" >/dev/null 2>&1
wait "$holder" && pass || fail "the holder did not end as it should"
holder=
run_in=$scratch/held-file check_out 0 '^2016-2-29 0:0:0$' get 0 StartTime

bytes_before=$(sha256sum Quelbrand.xml)
check_out 0 'QX' show
[ "$(sha256sum Quelbrand.xml)" = "$bytes_before" ] && pass || fail "show changed the file"

expected=$'\xEF\xBB\xBF<?xml version="1.0" encoding="UTF-8"?>\r\n<QX>\r\n\t<StartTime>2016-2-29 0:0:0</StartTime>\r\n</QX>\r\n'
if head -c "$(printf '%s' "$expected" | wc -c)" Quelbrand.xml | cmp -s - <(printf '%s' "$expected"); then pass; else
  fail "Quelbrand.xml does not start with the first group"; cat Quelbrand.xml
fi
# The log's order as the guide gives it, read from the DLL's own logs: a
# failure of the save itself (the read-only file) is said just before "Save
# xml file failed." and names no code where the system gave none; a set
# that could not have the lock (held/ above) says why just after it.
check_deployment "printf '%s' '$good' >Quelbrand.xml; chmod a-w Quelbrand.xml" 1 \
  '= 1 \(failed\)\nquelbrand: why: write a read-only file failed, access denied$' start 0 now
read_only_log=$scratch/deployment-$deployments/Lumo.log
record_after() {  # LOG RECORD -> the message of the record after RECORD, or "(none)"
  tr -d '\r' <"$1" | sed 's/^[0-9 :-]*//' | awk -v record="$2" 'found { print; exit } $0 == record { found = 1 }'
}
record_before() {  # LOG RECORD -> the message of the record before RECORD
  tr -d '\r' <"$1" | sed 's/^[0-9 :-]*//' | awk -v record="$2" '$0 == record { print previous; exit } { previous = $0 }'
}
[ "$(record_before "$read_only_log" 'SetTime: Save xml file failed.')" = \
  'SetTime: Reason: write a read-only file failed, access denied.' ] && pass ||
  fail "read-only file: the reason is not the record before the failure: $(cat "$read_only_log")"
[[ "$(record_after held/Lumo.log 'SetTime: Save xml file failed.')" == 'SetTime: Reason: '* ]] && pass ||
  fail "lock held: the reason is not the record after the failure: $(cat held/Lumo.log)"

# Every name the guide gives the DLL's side files is one the tool lists as
# the DLL's, of the kind the guide says: each laid beside a loaded file
# ("<hash>" the hash of the file's name, "<number>" any eight hex digits).
mkdir sides && cp quelbrand.exe Quelbrand.dll sides/
printf '%s' "$good" >sides/Quelbrand.xml
hash=$(python3 -c '
h = 2166136261
for u in "Quelbrand.xml".encode("utf-16-le"):
    h = ((h ^ u) * 16777619) & 0xFFFFFFFF
print("%08x" % h)')
guide_names=$(grep -o '`\(~qb-[^`]*\|Quelbrand\.xml\.[^`]*\)`' "$here/../docs/hosts.md" |
              tr -d '`' | sed "s/<hash>/$hash/; s/<number>/0000002a/" | sort -u)
for name in $guide_names; do : >"sides/$name"; done
run_in=sides run_tool out show --json
listed=$(echo "$output" | python3 -c '
import json, sys
for f in json.load(sys.stdin)["sideFiles"]:
    print(f["name"], "complete-copy" if f["kind"] == "foreign" else f["kind"])')
expected=$(for name in $guide_names; do
  case $name in
    *.bak) kind=kept-copy ;; *.tmp) kind=temporary ;; *.new) kind=complete-copy ;; *.lock) kind=lock ;;
  esac
  echo "$name $kind"
done | sort)
[ "$(echo "$listed" | sort)" = "$expected" ] && pass ||
  fail "the guide's side-file names are not the tool's: listed '$listed', the guide gives '$expected'"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
