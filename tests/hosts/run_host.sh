#!/usr/bin/env bash
# One host language against the POSIX library, from the shipped declarations
# alone, in a scratch folder: the host's own checks, then the file the calls
# left beside the library and the log beside the host's executable. For an
# interpreted host that executable is the interpreter, so a copy of it is
# run from the scratch folder (a link would not do: the system resolves it
# to the real file, and the log would land in the interpreter's folder).
# With guide-LANGUAGE the host is the host guide's complete program for that
# language instead, read out of the guide as a new user would paste it: it
# stores the time of day under QX, says what FindNode answered and reads the
# time back through GetAppStartTime.
#   run_host.sh [guide-]csharp|pascal|python LIBRARY [PYTHON]
set -euo pipefail
language=$1 library=$2 python=${3:-python3}
root=$(cd "$(dirname "$0")/../.." && pwd)
# The declarations come from the tree's hosts/, or from HOSTS, a folder laid
# out as it is: a package's copy of them, for one.
hosts=${HOSTS:-$root/hosts}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
csharp_host=$root/tests/hosts/csharp_host.cs
pascal_host=$root/tests/hosts/pascal_host.pas
python_host=$root/tests/hosts/python_host.py
guide=no
if [[ "$language" == guide-* ]]; then
  guide=yes language=${language#guide-}
  guide_program() { "$root/tests/kit/guide_program.sh" "$root/docs/hosts.md" "$1" >"$scratch/$1"; }
  guide_program Host.cs && csharp_host=$scratch/Host.cs
  guide_program host.pas && pascal_host=$scratch/host.pas
  guide_program host.py && python_host=$scratch/host.py
fi

# The library under the names hosts find it by: its SONAME and the link name.
cp "$(readlink -f "$library")" "$scratch/libquelbrand.so.1"
ln -s libquelbrand.so.1 "$scratch/libquelbrand.so"
copy_program() { cp "$(readlink -f "$1")" "$scratch/$2"; }

cd "$scratch"
status=0
case "$language" in
  csharp)
    mcs -nologo -warnaserror -out:host.exe "$hosts/csharp/Quelbrand.cs" "$csharp_host"
    copy_program "$(command -v mono)" mono
    ./mono host.exe >output.txt || status=$?
    ;;
  pascal)
    mkdir units
    fpc -v0ew -Sew -FUunits -Fu"$hosts/pascal" -Fl"$scratch" -o"$scratch/host" \
      "$pascal_host" >fpc.log 2>&1 || { cat fpc.log; exit 1; }
    LD_LIBRARY_PATH=$scratch ./host >output.txt || status=$?
    ;;
  python)
    cp "$hosts/python/quelbrand.py" .
    [ -f "$(basename "$python_host")" ] || cp "$python_host" .
    # The interpreter itself, not a launcher script in front of it.
    real=$("$python" -c 'import os, sys; print(os.path.realpath(sys.executable))')
    home=$("$python" -c 'import sys; print(sys.base_prefix)')
    copy_program "$real" python
    PYTHONHOME=$home PYTHONDONTWRITEBYTECODE=1 ./python "$(basename "$python_host")" >output.txt ||
      status=$?
    ;;
  *) echo "run_host: unknown language $language" >&2; exit 2 ;;
esac

failed=0
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
cat output.txt
[ "$status" -eq 0 ] || fail "the $language host exited with $status"
if [ "$guide" = yes ]; then
  # What the guide says the program prints, and the time it stored.
  grep -Eqx 'stored; FindNode says (True|TRUE)' output.txt || fail "the guide's $language program printed: $(cat output.txt)"
  stored=$'\xEF\xBB\xBF<[?]xml version="1.0" encoding="UTF-8"[?]>\r\n<QX>\r\n\t<StartTime>[0-9]{4}(-[0-9]{1,2}){2} [0-9]{1,2}(:[0-9]{1,2}){2}</StartTime>\r\n</QX>\r\n$'
  [[ "$(cat Quelbrand.xml 2>/dev/null)"$'\n' =~ ^$stored ]] || fail "Quelbrand.xml beside the library is not the time under QX"
  text=$(sed -n 's|.*<StartTime>\(.*\)</StartTime>.*|\1|p' Quelbrand.xml 2>/dev/null | tr -d '\r')
  grep -qxF "read back $text" output.txt || fail "the guide's $language program did not read back '$text'"
else
  expected=$'\xEF\xBB\xBF<?xml version="1.0" encoding="UTF-8"?>\r\n'
  for group in "QX StartTime" "ZUL InstallTime" "KOV DeadlineTime" "YAN LastBackupTime"; do
    set -- $group
    expected+="<$1>"$'\r\n\t'"<$2>2016-12-5 8:2:9</$2>"$'\r\n'"</$1>"$'\r\n'
  done
  if ! cmp -s Quelbrand.xml <(printf '%s' "$expected"); then
    fail "Quelbrand.xml beside the library is not the four groups"
    [ -f Quelbrand.xml ] && od -c Quelbrand.xml | head -20
  fi
fi
grep -q 'SetTime: ' Lumo.log 2>/dev/null || fail "no Lumo.log with set records beside the host executable"
echo "$([ "$guide" = yes ] && echo "guide's ")$language host: $([ "$failed" = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed")"
[ "$failed" = 0 ]
