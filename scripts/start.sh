#!/usr/bin/env bash
# Sets everything up, starts the bundled site simulator on a free port and
# opens the program on it. Ctrl+C or closing the program stops both.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh"
# Only what it starts: the window comes up long before the whole tree and
# its tests would be built.
"$root/scripts/build.sh" default trialpilot trialpilot-login trialsim

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "start: no display (DISPLAY is not set). Run it on a desktop, or under a virtual display:"
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' $0"
  exit 2
fi

# The simulator with its request log, which the program's own demo keeps off.
sim_out="$(mktemp)"
"$root/build/sim/trialsim" --port 0 --log "$root/build/trialsim.log" >"$sim_out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; rm -f "$sim_out"' EXIT
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$sim_out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "start: the simulator did not start"; exit 1; }
echo "start: the simulator is at http://www.trial.localhost:$port/ (log in as demo / demo); its request log is build/trialsim.log"
# WebEngine's sandbox cannot run as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
"$root/build/src/app/trialpilot" --site "trial.localhost:$port"
