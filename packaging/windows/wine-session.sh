#!/usr/bin/env bash
# A private Wine prefix for running the cross-built programs and tests, with
# no serial port of this machine in it.
#
# Wine maps every /dev/ttyS* (and ttyUSB*, ttyACM*) to a COM port whenever
# its session starts; so a session is started once and kept (a persistent
# wineserver), and those mappings are removed from it. Programs started in
# the prefix afterwards see only the COM ports mapped here.
#
#   wine-session.sh start PREFIX           # creates the prefix if need be; no COM port
#   wine-session.sh ensure PREFIX          # start, unless its session runs already
#   wine-session.sh map PREFIX COMn DEVICE # COMn is DEVICE (e.g. a pseudo-terminal)
#   wine-session.sh unmap PREFIX COMn
#   wine-session.sh stop PREFIX            # ends the session's wineserver
set -euo pipefail
# A caller's lock on the prefix (wine-run.sh) is held by the caller alone:
# the session's long-lived processes must not inherit it.
exec 9>&-
cmd="${1:?start|ensure|map|unmap|stop}"
WINEPREFIX="${2:?a Wine prefix folder}"
mkdir -p "$WINEPREFIX"
WINEPREFIX="$(cd "$WINEPREFIX" && pwd)"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
pidfile="$WINEPREFIX/novira-session.pid"
SERIALCOMM='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'

# Debian's wine script asks for wine32 on every start; a 64-bit program needs only wine64.
WINE_BIN="$(command -v /usr/lib/wine/wine64 || command -v wine || echo wine)"
wine() { "$WINE_BIN" "$@"; }
for tool in "$WINE_BIN" wineserver; do
  command -v "$tool" >/dev/null || {
    echo "wine-session.sh: $tool not found (install the Debian packages wine and wine64:" \
         "scripts/install-deps.sh --with-windows)" >&2
    exit 1
  }
done

# The wineserver process that serves this prefix, if one runs (found by its
# environment: a server started for the prefix has WINEPREFIX set to it).
server_pid() {
  local d
  for d in /proc/[0-9]*; do
    case "$(readlink "$d/exe" 2>/dev/null)" in
      */wineserver*) ;;
      *) continue ;;
    esac
    if tr '\0' '\n' <"$d/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "${d#/proc/}"
      return 0
    fi
  done
  return 1
}

# The session runs when the server that was made ready (its COM ports
# removed) still serves the prefix.
running() {
  [ -f "$pidfile" ] && [ "$(server_pid || true)" = "$(cat "$pidfile")" ]
}

# Removes every COM port from the running session: the registry's list of
# serial ports (what programs enumerate) and the device links (what opens).
unmap_all() {
  wine reg delete "$SERIALCOMM" /va /f >/dev/null 2>&1 || true
  rm -f "$WINEPREFIX"/dosdevices/com[0-9]*
}

start() {
  if running; then
    return 0
  fi
  rm -f "$pidfile"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
  fi
  # Any server of the prefix that is not a ready session (one lingering from
  # the prefix's creation, or left by a session that was not stopped) goes.
  wineserver -k 2>/dev/null || true
  for _ in $(seq 50); do server_pid >/dev/null || break; sleep 0.1; done
  # A wineserver that stays until stopped: the session, and its mappings, last.
  wineserver -f -p >/dev/null 2>&1 &
  # The first program starts the session's services, which map the ports.
  wine reg query "$SERIALCOMM" >/dev/null 2>&1 || true
  unmap_all
  local pid
  pid="$(server_pid)" || { echo "wine-session.sh: no wineserver runs for $WINEPREFIX" >&2; exit 1; }
  echo "$pid" >"$pidfile"
}

case "$cmd" in
  start) rm -f "$pidfile"; start ;;
  ensure) start ;;
  map)
    com="${3:?COMn}"; device="${4:?a device path}"
    n="${com#[Cc][Oo][Mm]}"
    running || start
    ln -sfn "$device" "$WINEPREFIX/dosdevices/com$n"
    wine reg add "$SERIALCOMM" /v "\\Device\\NoviraSerial$n" /t REG_SZ /d "COM$n" /f >/dev/null
    ;;
  unmap)
    com="${3:?COMn}"; n="${com#[Cc][Oo][Mm]}"
    rm -f "$WINEPREFIX/dosdevices/com$n"
    wine reg delete "$SERIALCOMM" /v "\\Device\\NoviraSerial$n" /f >/dev/null 2>&1 || true
    ;;
  stop)
    # Whatever server runs for the prefix ends, and its programs with it.
    rm -f "$pidfile"
    wineserver -k 2>/dev/null || true
    for _ in $(seq 50); do server_pid >/dev/null || break; sleep 0.1; done
    ;;
  *) echo "wine-session.sh: unknown command $cmd" >&2; exit 2 ;;
esac
