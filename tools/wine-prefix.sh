#!/usr/bin/env bash
# Wine prefixes, each with a server of its own.
#   wine-prefix.sh PREFIX                  a fresh prefix, left at rest: its
#                                          server has saved everything and ended
#   wine-prefix.sh --from MADE PREFIX...   copies of the prefix MADE, at rest,
#                                          each with its own server started
#   wine-prefix.sh --stop PREFIX...        stops the prefixes' servers
# A prefix is 32-bit unless WINEARCH=win64 asks for one that runs 64-bit
# programs; a copy has the width of what it copies.
set -eu
export WINEARCH=${WINEARCH:-win32} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "${1:-}" in
  --from)
    from=$2; shift 2
    for prefix in "$@"; do "$0" --copy "$from" "$prefix"; done
    exit ;;
  --stop)
    shift
    for prefix in "$@"; do WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; done
    exit ;;
  --copy)
    from=$2; shift 2
    [ -d "$from/drive_c" ] || { echo "wine-prefix: $from is no prefix; make wine-prefix makes it" >&2; exit 1; } ;;
  *) from= ;;
esac
prefix=$1
case "$prefix" in /*) ;; *) echo "wine-prefix: the prefix must be an absolute path" >&2; exit 2 ;; esac
export WINEPREFIX="$prefix"
. "$(dirname "$0")/wine-server.sh"
wineserver -k >/dev/null 2>&1 || true
rm -rf "$prefix" "$prefix.server.log"
mkdir -p "$prefix"
# A server is found by the device and inode of its prefix's folder. A
# server left running for a prefix removed earlier can have the new
# folder's, and would take this prefix's programs as its own: stop it
# before this prefix's server starts.
wineserver -k >/dev/null 2>&1 || true

if [ -z "$from" ]; then
  wine wineboot -i </dev/null >"$prefix.boot.log" 2>&1 ||
    { echo "wine-prefix: wineboot failed, see $prefix.boot.log" >&2; exit 1; }
  # The server that wineboot started ends by itself once its programs have;
  # only then is everything it keeps written out.
  wineserver -w
  exit 0
fi

# The copy shares the Windows folder's files, which Wine only reads, with
# the prefix it copies: the links cost nothing. Everything else is its own,
# but for the file that names the folder of the prefix's server: the copy's
# server has a folder of its own.
for entry in "$from"/* "$from"/.[!.]*; do
  case "$(basename "$entry")" in
    wineserver) ;;
    drive_c)
      mkdir "$prefix/drive_c"
      for part in "$entry"/*; do
        if [ "$(basename "$part")" = windows ]; then cp -al "$part" "$prefix/drive_c/"; else cp -a "$part" "$prefix/drive_c/"; fi
      done ;;
    *) cp -a "$entry" "$prefix/" ;;
  esac
done
server=$(wine_server_own) || { echo "wine-prefix: $server" >&2; exit 1; }
