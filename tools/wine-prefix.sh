#!/usr/bin/env bash
# Makes a fresh Wine prefix at $1 and leaves its server running, so that
# later Wine starts take milliseconds instead of seconds. The prefix is
# 32-bit unless WINEARCH=win64 asks for one that runs 64-bit programs.
set -eu
prefix=$1
case "$prefix" in /*) ;; *) echo "wine-prefix: the prefix must be an absolute path" >&2; exit 2 ;; esac
export WINEPREFIX="$prefix" WINEARCH=${WINEARCH:-win32} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k >/dev/null 2>&1 || true
rm -rf "$prefix"
mkdir -p "$prefix"
# A server is found by the device and inode of its prefix's folder. A
# server left running for a prefix removed earlier can share the new
# folder's inode, and would take this prefix's programs as its own: stop
# it before this prefix's server starts.
wineserver -k >/dev/null 2>&1 || true
# A persistent server in its own session, with no pipe of ours held open.
setsid -f wineserver -p </dev/null >/dev/null 2>&1
# The first client can race the server's start and find its folder not
# there yet ("chdir to ... server-...: No such file"); a second try meets a
# ready server.
for attempt in 1 2 3; do
  wine wineboot -i </dev/null >"$prefix.boot.log" 2>&1 && exit 0
  echo "wine-prefix: wineboot failed (attempt $attempt), see $prefix.boot.log" >&2
  sleep 1
done
exit 1
