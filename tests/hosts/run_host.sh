#!/usr/bin/env bash
# One host language against the POSIX library, from the shipped declarations
# alone, in a scratch folder: the host's own checks, then the file the calls
# left beside the library and the log beside the host's executable. For an
# interpreted host that executable is the interpreter, so a copy of it is
# run from the scratch folder (a link would not do: the system resolves it
# to the real file, and the log would land in the interpreter's folder).
#   run_host.sh csharp|pascal|python LIBRARY [PYTHON]
set -euo pipefail
language=$1 library=$2 python=${3:-python3}
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The library under the names hosts find it by: its SONAME and the link name.
cp "$(readlink -f "$library")" "$scratch/libquelbrand.so.1"
ln -s libquelbrand.so.1 "$scratch/libquelbrand.so"
copy_program() { cp "$(readlink -f "$1")" "$scratch/$2"; }

cd "$scratch"
status=0
case "$language" in
  csharp)
    mcs -nologo -warnaserror -out:host.exe "$root/hosts/csharp/Quelbrand.cs" \
      "$root/tests/hosts/csharp_host.cs"
    copy_program "$(command -v mono)" mono
    ./mono host.exe || status=$?
    ;;
  pascal)
    mkdir units
    fpc -v0ew -Sew -FUunits -Fu"$root/hosts/pascal" -Fl"$scratch" -o"$scratch/host" \
      "$root/tests/hosts/pascal_host.pas" >fpc.log 2>&1 || { cat fpc.log; exit 1; }
    LD_LIBRARY_PATH=$scratch ./host || status=$?
    ;;
  python)
    cp "$root/hosts/python/quelbrand.py" "$root/tests/hosts/python_host.py" .
    # The interpreter itself, not a launcher script in front of it.
    real=$("$python" -c 'import os, sys; print(os.path.realpath(sys.executable))')
    home=$("$python" -c 'import sys; print(sys.base_prefix)')
    copy_program "$real" python
    PYTHONHOME=$home PYTHONDONTWRITEBYTECODE=1 ./python python_host.py || status=$?
    ;;
  *) echo "run_host: unknown language $language" >&2; exit 2 ;;
esac

failed=0
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
[ "$status" -eq 0 ] || fail "the $language host exited with $status"
expected=$'\xEF\xBB\xBF<?xml version="1.0" encoding="UTF-8"?>\r\n'
for group in "QX StartTime" "ZUL InstallTime" "KOV DeadlineTime" "YAN LastBackupTime"; do
  set -- $group
  expected+="<$1>"$'\r\n\t'"<$2>2016-12-5 8:2:9</$2>"$'\r\n'"</$1>"$'\r\n'
done
if ! cmp -s Quelbrand.xml <(printf '%s' "$expected"); then
  fail "Quelbrand.xml beside the library is not the four groups"
  [ -f Quelbrand.xml ] && od -c Quelbrand.xml | head -20
fi
grep -q 'SetTime: ' Lumo.log 2>/dev/null || fail "no Lumo.log with set records beside the host executable"
echo "$language host: $([ "$failed" = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed")"
[ "$failed" = 0 ]
