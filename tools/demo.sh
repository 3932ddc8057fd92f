#!/usr/bin/env bash
# The main job, shown: the DLL and the tool in a scratch folder, one time
# recorded through them under Wine, then the parameter file and the log.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
: "${WINEPREFIX:?}"
[ -d "$WINEPREFIX" ] || "$here/wine-prefix.sh" "$WINEPREFIX"
scratch=$(mktemp -d)
cp "$build/Quelbrand.dll" "$build/quelbrand.exe" "$scratch/"
cd "$scratch"
run() { "$here/wine-run.sh" "$@"; }
echo "== in $scratch"
run quelbrand.exe start 0 now
run quelbrand.exe install 1 2016-12-05 18:22:22
run quelbrand.exe find 0 StartTime
run quelbrand.exe get 1 InstallTime
echo "== quelbrand show"
run quelbrand.exe show
echo "== Quelbrand.xml"
tr -d '\r' <Quelbrand.xml
echo "== Lumo.log"
tr -d '\r' <Lumo.log
