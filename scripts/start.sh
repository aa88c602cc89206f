#!/usr/bin/env bash
# Sets everything up, starts the bundled site simulator and opens the program
# on it. Ctrl+C or closing the program stops both.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" default

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "start: no display (DISPLAY is not set). Run it on a desktop, or under a virtual display:"
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' $0"
  exit 2
fi

sim="$root/build/sim/trialsim"
sim_pid=""
if [ -x "$sim" ]; then
  "$sim" --port 18731 --log "$root/build/trialsim.log" &
  sim_pid=$!
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true' EXIT
fi
# WebEngine's sandbox cannot run as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
"$root/build/src/app/trialpilot"
