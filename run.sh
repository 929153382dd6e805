#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool on a simulated
# interface tool and driver (novira-tool-demo).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display found (DISPLAY and WAYLAND_DISPLAY are empty)." >&2
  echo "        Start it from a desktop session, or under a virtual display:" >&2
  echo "        xvfb-run -a ./build/novira-tool-demo" >&2
  exit 1
fi
exec ./build/novira-tool-demo
