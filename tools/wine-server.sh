# The Wine server of the prefix $WINEPREFIX: how tools/wine-run.sh and
# tools/wine-prefix.sh find it, start it and tell it is the prefix's own.
# Sourced, not run.
#
# Wine finds a prefix's server by the device and inode of the prefix's
# folder: in the folder "server-DEVICE-INODE" under /tmp/.wine-UID, or, in
# Debian's Wine, under the folder of /tmp that the prefix's file
# "wineserver" names. The server holds a lock on the file "lock" there for
# as long as it runs, and keeps the prefix's folder open.

wine_server_lock() {
  local base=/tmp/.wine-$(id -u)
  [ -f "$WINEPREFIX/wineserver" ] && base=/tmp/$(cat "$WINEPREFIX/wineserver")
  # shellcheck disable=SC2046
  printf '%s/server-%x-%x/lock' "$base" $(stat -c '%d %i' "$WINEPREFIX")
}

# The process that holds the lock, or nothing when no server runs.
wine_server_pid() {
  local lock file
  lock=$(wine_server_lock)
  # /proc/locks names a file by major:minor:inode, the numbers of the device in hex.
  # shellcheck disable=SC2046
  file=$(printf '%02x:%02x:%s' $(stat -c '%Hd %Ld %i' "$lock" 2>/dev/null)) || return 0
  awk -v file="$file" '$2 != "->" && $6 == file { print $5; exit }' /proc/locks
}

# Whether the server PID keeps this prefix's folder open. A server left
# running for a removed folder, whose device and inode a new folder has
# been given again, shows that folder as deleted, and is not this prefix's.
wine_server_serves_prefix() {  # PID
  local prefix fd
  prefix=$(realpath "$WINEPREFIX")
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd")" = "$prefix" ] && return 0
  done
  return 1
}

# Whether the process PID listens on a server's socket, which the server
# binds by the name "socket" in its folder.
wine_server_listens() {  # PID
  local listening fd link
  listening=$(awk '$4 == "00010000" && $8 == "socket" { print "socket:[" $7 "]" }' /proc/net/unix)
  for fd in /proc/"$1"/fd/*; do
    link=$(readlink "$fd") && [[ "$link" == socket:* ]] && grep -qxF "$link" <<<"$listening" && return 0
  done
  return 1
}

# Prints the pid of the prefix's own server, started first if none runs; a
# server started here runs until it is stopped (wineserver -k). Fails, with
# the reason as its output, when the server that answers for the prefix is
# not its own or none could be started. The server's messages and how it
# ended (its status: 137 killed, 139 crashed) go to PREFIX.server.log.
wine_server_own() {
  local pid keeper
  pid=$(wine_server_pid)
  if [ -z "$pid" ]; then
    # In the foreground of a shell that outlives it, to learn how it ended;
    # in a session of its own, with no pipe of its caller's held open.
    setsid sh -c 'started=$(date +%T); wineserver -f -p; status=$?
                  echo "wineserver started $started ended $(date +%T) with status $status"' \
      </dev/null >>"$WINEPREFIX.server.log" 2>&1 &
    keeper=$!
    # Ready once it holds the lock and listens. A start at the same time as
    # another finds that one running and ends: either way a server is there.
    until { pid=$(wine_server_pid); [ -n "$pid" ] && wine_server_listens "$pid"; } ||
          ! kill -0 "$keeper" 2>/dev/null; do
      sleep 0.01
    done
    pid=$(wine_server_pid)
    if [ -z "$pid" ]; then
      echo "no Wine server could be started for $WINEPREFIX; see $WINEPREFIX.server.log"
      return 1
    fi
  fi
  if ! wine_server_serves_prefix "$pid"; then
    echo "the Wine server that answers for $WINEPREFIX (pid $pid) serves another folder, one" \
         "removed whose device and inode this prefix's folder has again; stop it (kill $pid)"
    return 1
  fi
  echo "$pid"
}

# The Windows programs of this prefix, by pid.
wine_prefix_programs() {
  local process
  for process in /proc/[0-9]*; do
    case "$(readlink "$process/exe")" in /usr/lib/wine/wine | /usr/lib/wine/wine64) ;; *) continue ;; esac
    tr '\0' '\n' <"$process/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "${process#/proc/}"
  done 2>/dev/null
}

# Ends the Windows programs of this prefix that outlive its server. Wine's
# own (services.exe and the rest) were started by the prefix's first
# program, and when their server ends other than by wineserver -k they wait
# for its reply for ever.
wine_server_orphans_end() {
  local programs
  programs=$(wine_prefix_programs)
  # shellcheck disable=SC2086
  [ -z "$programs" ] || kill -KILL $programs 2>/dev/null
}
