#!/usr/bin/env bash
# Fetches Debian's pugixml source package into FOLDER for the Wine benchmark,
# which builds it with the same cross compiler as the DLL. apt runs with
# private lists and a private source list (deb-src for the suites the system
# is configured with), so the system's package configuration is never
# changed. Prints the folder of pugixml.cpp.
#   tools/fetch-pugixml-source.sh FOLDER
set -euo pipefail
mkdir -p "$1"
# Absolute, since apt fetches the source from inside the folder.
folder=$(cd "$1" && pwd)
found=$(ls -d "$folder"/pugixml-*/src 2>/dev/null | head -n 1 || true)
if [ -n "$found" ]; then echo "$found"; exit 0; fi
mkdir -p "$folder/apt/lists/partial" "$folder/apt/parts" "$folder/apt/cache/archives/partial"
# The suites the system uses, as source lines.
suites=$(sed -n 's/^Suites: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
: "${suites:=bookworm}"
for suite in $suites; do
  echo "deb-src http://deb.debian.org/debian $suite main"
done >"$folder/apt/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$folder/apt/sources.list" -o "Dir::Etc::SourceParts=$folder/apt/parts"
             -o "Dir::State::Lists=$folder/apt/lists" -o "Dir::Cache=$folder/apt/cache"
             -o Debug::NoLocking=1)
apt-get "${apt_options[@]}" update >"$folder/apt/update.log" 2>&1
(cd "$folder" && apt-get "${apt_options[@]}" source pugixml >"$folder/apt/source.log" 2>&1)
ls -d "$folder"/pugixml-*/src | head -n 1
