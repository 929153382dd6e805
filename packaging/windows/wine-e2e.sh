#!/usr/bin/env bash
# End to end under Wine: the Windows programs against the Linux novira-sim,
# whose pseudo-terminal is mapped as COM12 (and COM5) in a private Wine prefix
# that has no other COM port:
#   - novira-cli.exe ports lists COM12 with its tool;
#   - a full write with verification, then read --burst gives the document back
#     (LF line ends, as on Linux), dim on COM5, a missing COM port's message;
#   - novira-tool.exe starts, finds the tool on COM12 and turns Connected (its
#     frame trace, NOVIRA_TRACE, shows the probe answered); the demo connects
#     to its own simulated tool;
#   - the installer, when built, installs silently; the installed novira-cli.exe
#     runs with nothing but its own folder, and the uninstaller removes it.
#
#   packaging/windows/wine-e2e.sh WINDOWS_BUILD LINUX_BUILD
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
win="$(cd "${1:?the Windows build folder}" && pwd)"
lin="$(cd "${2:?the Linux build folder (novira-sim)}" && pwd)"
session="$root/packaging/windows/wine-session.sh"
export WINEPREFIX="$win/wineprefix-e2e"
work="$(mktemp -d)"
sim_pid="" tool_pid=""
cleanup() {
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null && wait "$tool_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  "$session" stop "$WINEPREFIX" || true
  rm -rf "$work"
}
trap cleanup EXIT
step() { echo "wine-e2e: $*"; }
fail() { echo "wine-e2e: FAILED: $*" >&2; exit 1; }
cli() { "$win/wine-run.sh" "$win/novira-cli.exe" "$@"; }
# Debian's wine script asks for wine32 on every start; a 64-bit program needs only wine64.
WINE_BIN="$(command -v /usr/lib/wine/wine64 || command -v wine || echo wine)"
wine() { "$WINE_BIN" "$@"; }

"$session" start "$WINEPREFIX"
"$lin/novira-sim" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
pty="$(head -n1 "$work/sim.out")"
[ -c "$pty" ] || fail "novira-sim gave no pseudo-terminal ($(cat "$work/sim.err"))"
"$session" map "$WINEPREFIX" COM12 "$pty"
"$session" map "$WINEPREFIX" COM5 "$pty"
step "novira-sim on $pty, mapped as COM12 and COM5"

ports="$(cli ports)" || true
printf '%s\n' "$ports" | sed 's/^/    /'
grep -qP '^COM12\ttool\r?$' <<<"$ports" || fail "ports does not list COM12 with its tool"
[ "$(grep -c . <<<"$ports")" = 2 ] || fail "ports lists more than COM12 and COM5: a port of this machine"
step "ports lists COM12 with its tool (and no port of this machine)"

cat >"$work/document.json" <<'JSON'
{
  "format": "novira-driver-config", "version": 1,
  "addressMode": "multiple", "busPower": "disable", "ntcTriggerPoint": 95,
  "outputCurrent": {"ch1": 1500, "ch2": 700, "ch3": 1800},
  "constantLumen": {"enabled": true,
    "curve": [{"kHours": 5, "percent": 100}, {"kHours": 10, "percent": 90}, {"kHours": 20, "percent": 80},
              {"kHours": 30, "percent": 70}, {"kHours": 30, "percent": 60}, {"kHours": 50, "percent": 50},
              {"kHours": 60, "percent": 30}, {"kHours": 255, "percent": 10}]},
  "timerDim": {"mode": "midnight-centric", "midnightShift": 30,
    "steps": [{"time": "16:00", "percent": 80, "fadeSeconds": 2}, {"time": "20:00", "percent": 60, "fadeSeconds": 0},
              {"time": "01:00", "percent": 40, "fadeSeconds": 10}, {"time": "03:00", "percent": 20, "fadeSeconds": 1},
              {"time": "05:00", "percent": 0, "fadeSeconds": 5}]}
}
JSON
start=$(date +%s.%N)
cli write "$work/document.json" --port COM12 --log "$work/write.log" \
  || fail "write with verification on COM12 (exit $?)"
step "write with verification on COM12: $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f s", b - a }')"
cli read --burst --port COM12 >"$work/read.json" || fail "read --burst on COM12 (exit $?)"
python3 - "$work/document.json" "$work/read.json" <<'PY' || fail "read --burst differs from the document"
import json, sys
want, got = (json.load(open(p)) for p in sys.argv[1:3])
# Every setting the document holds reads back the same; read also reports
# what write leaves alone (the lamp's operating time, the driver's identity,
# settings the document does not hold).
got.get("constantLumen", {}).pop("operatingSeconds", None)
differing = [k for k in want if want[k] != got.get(k)]
for k in differing:
    print(f"  {k}: written {json.dumps(want[k])}, read {json.dumps(got.get(k))}", file=sys.stderr)
sys.exit(1 if differing else 0)
PY
for f in "$work/read.json" "$work/write.log"; do
  if grep -q $'\r' "$f"; then fail "$(basename "$f") has CR LF line ends"; fi
done
step "read --burst gives the document back (LF line ends, as the log)"

cli dim 128 --port COM5 || fail "dim on COM5 (exit $?)"
step "dim on COM5"
set +e
cli read --port COM7 2>"$work/missing.err" >/dev/null
code=$?
set -e
[ "$code" = 3 ] && grep -q "cannot open port COM7: no such port" "$work/missing.err" \
  || fail "a missing COM7: exit $code, $(cat "$work/missing.err")"
step "a missing port: $(tr -d '\r' <"$work/missing.err")"

# The tool's windows (offscreen): they find the tool and turn Connected.
QT_QPA_PLATFORM=offscreen NOVIRA_TRACE="Z:$work/tool.trace" \
  "$win/wine-run.sh" "$win/novira-tool.exe" >"$work/tool.out" 2>&1 &
tool_pid=$!
connected=0
for _ in $(seq 300); do
  if grep -q '"direction":"received".*"port":"COM12"' "$work/tool.trace" 2>/dev/null; then
    connected=1; break
  fi
  kill -0 "$tool_pid" 2>/dev/null || break
  sleep 0.1
done
[ "$connected" = 1 ] || fail "novira-tool.exe did not connect to COM12 ($(cat "$work/tool.out"))"
kill "$tool_pid"; wait "$tool_pid" 2>/dev/null || true; tool_pid=""
sed -n '1,2p' "$work/tool.trace" | sed 's/^/    /'
step "novira-tool.exe found the tool on COM12 and turned Connected"

# novira-sim serves pseudo-terminals, which Windows has not: it says so.
set +e
"$win/wine-run.sh" "$win/novira-sim.exe" >/dev/null 2>"$work/sim-windows.err"
code=$?
set -e
[ "$code" = 1 ] && grep -q "no pseudo-terminals" "$work/sim-windows.err" \
  || fail "novira-sim.exe: exit $code, $(cat "$work/sim-windows.err")"
step "novira-sim.exe says: $(head -n1 "$work/sim-windows.err" | tr -d '\r')"

# The demo runs on its own simulated tool in the process: no port needed.
QT_QPA_PLATFORM=offscreen timeout 60 "$win/wine-run.sh" "$win/novira-tool-demo.exe" \
  --close-when-connected >"$work/demo.out" 2>&1 || fail "novira-tool-demo.exe ($(cat "$work/demo.out"))"
step "novira-tool-demo.exe turned Connected on its simulated tool and closed with exit code 0"

setup="$(ls "$win"/novira-tool-*-win64-setup.exe 2>/dev/null | head -n1 || true)"
if [ -n "$setup" ]; then
  dir="$WINEPREFIX/drive_c/NoviraTest"  # /D= takes no quotes, so no blank
  menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/NOVIRA-60 DALI tool"
  wine "$setup" /S "/D=C:\\NoviraTest" >/dev/null 2>&1 || fail "silent install"
  for f in novira-tool.exe novira-tool-demo.exe novira-cli.exe Qt5Core.dll platforms/qwindows.dll \
           styles/qwindowsvistastyle.dll libstdc++-6.dll licences/LGPL-3.txt uninstall.exe; do
    [ -f "$dir/$f" ] || fail "the installer left out $f"
  done
  [ -f "$menu/NOVIRA-60 DALI tool.lnk" ] && [ -f "$menu/NOVIRA-60 DALI tool demo (simulated driver).lnk" ] \
    || fail "no Start-menu entries ($(ls "$menu" 2>&1))"
  [ ! -e "$dir/usr" ] || fail "usr\\ in the installation"
  # Only the installed folder: no build's PATH, no QT_* variable.
  installed="$(env -u WINEPATH wine "C:\\NoviraTest\\novira-cli.exe" ports 2>&1)" || true
  grep -qP '^COM12\ttool\r?$' <<<"$installed" || fail "the installed novira-cli.exe: $installed"
  wine "C:\\NoviraTest\\uninstall.exe" /S "_?=C:\\NoviraTest" >/dev/null 2>&1 \
    || fail "silent uninstall"
  left="$(cd "$dir" && find . -type f ! -name uninstall.exe)"
  [ -z "$left" ] || fail "the uninstaller left $left"
  [ ! -e "$menu" ] || fail "the uninstaller left the Start-menu entries"
  step "$(basename "$setup"): installs, the installed novira-cli.exe finds COM12, uninstalls"
fi
echo "wine-e2e: all passed"
