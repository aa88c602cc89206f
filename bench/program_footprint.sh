#!/usr/bin/env bash
# bench/program_footprint.sh [BUILD_DIR]: the real program under Xvfb on the
# simulator (port 18731, where the built-in settings point). Logs in on the
# login page in the embedded browser by keyboard, presses the login window's
# button, collects 10,000 rows, and prints the resident memory of the program
# and of its child processes (target: at most 150 MB in all). Then starts an
# apply run and a collection against a site that never answers, closes the
# main window as a window manager would, and prints how long the process
# took to end (target < 1 s).
set -euo pipefail
build="${1:-build}"
work="$(mktemp -d)"
display=":$((100 + RANDOM % 100))"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
"$build/sim/trialsim" --port 18731 --pages 50 --per-page 200 >"$work/sim.out" & pids+=($!)
export DISPLAY="$display" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export QTWEBENGINE_DISABLE_SANDBOX=1
sleep 1
sim_log() { curl -s -H 'Host: control.localhost' http://127.0.0.1:18731/__sim/log; }
wait_log() {  # wait_log PATTERN SECONDS
  for _ in $(seq 1 $(( $2 * 10 ))); do sim_log | grep -q -- "$1" && return 0; sleep 0.1; done
  echo "timed out waiting for: $1" >&2; return 1
}
descendants() { local p; for p in $(pgrep -P "$1" || true); do echo "$p"; descendants "$p"; done; }
rss_kb() {  # the process and every descendant
  local total=0 p
  for p in $1 $(descendants "$1"); do
    total=$(( total + $(awk '/^VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0) ))
  done
  echo "$total"
}
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }

"$build/src/app/trialpilot" >"$work/app.out" 2>&1 & app=$!; pids+=($app)
wait_log "Host: login.trial.localhost" 60
sleep 3
# The login form: two links, then the user name field.
click 400 360
xdotool key Tab Tab Tab; xdotool type demo; xdotool key Tab; xdotool type demo; xdotool key Return
wait_log "POST /login/" 20
sleep 2
echo "with the login window: program + helpers $(( $(rss_kb $app) / 1024 )) MB"
click 378 418                       # the login window's button
sleep 3
click 586 591                       # 开始采集
wait_log "GET /list-50.html" 300
sleep 3
helpers=$(descendants $app | xargs -r -n1 -I{} cat /proc/{}/comm 2>/dev/null | grep -c QtWebEngine || true)
self=$(awk '/^VmRSS/ {print $2}' /proc/$app/status)
all=$(rss_kb $app)
for p in $(descendants $app); do echo "  child $p $(cat /proc/$p/comm 2>/dev/null): $(( $(awk '/^VmRSS/ {print $2}' /proc/$p/status 2>/dev/null || echo 0) / 1024 )) MB $(tr '\0' ' ' < /proc/$p/cmdline 2>/dev/null | grep -o -- '--type=[a-z-]*' || true)"; done
echo "after 10,000 rows: program $(( self / 1024 )) MB, with child processes $(( all / 1024 )) MB (target <= 150); browser helper processes alive: $helpers"

# Both workers inside a request the site never answers, then a close.
curl -s -X POST -H 'Host: control.localhost' 'http://127.0.0.1:18731/__sim/faults?kind=hang' >/dev/null
click 640 591                       # 全选
xdotool mousemove 603 618 click --repeat 3 1; xdotool key ctrl+a; xdotool type 0
click 686 618                       # 开始申请
click 586 591                       # 开始采集 (idle again after the collection)
sleep 1
window=$(xdotool search --name "TrialPilot 1.0" | head -1)
start=$(date +%s%N)
# What a window manager sends for the close box: WM_DELETE_WINDOW, which Qt
# turns into a close event (xdotool's windowclose destroys the window instead).
python3 - "$window" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
dpy = x.XOpenDisplay(None)
window = int(sys.argv[1])
event = (ctypes.c_long * 24)()  # XClientMessageEvent inside an XEvent
event[0] = 33                   # ClientMessage
event[2] = 1                    # send_event
event[3] = dpy
event[4] = window
event[5] = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
event[6] = 32                   # format
event[7] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(dpy, window, 0, 0, event)
x.XFlush(dpy)
PY
# The program is this script's child: once ended it stays a zombie until
# waited for, which kill -0 would still see.
alive() { local state; state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) && [ -n "$state" ] && [ "$state" != Z ]; }
for _ in $(seq 1 2500); do alive $app || break; sleep 0.002; done
end=$(date +%s%N)
if alive $app; then echo "close with both workers mid-request: process still alive after 5 s"; else
  echo "close with both workers mid-request: process ended after $(( (end - start) / 1000000 )) ms (target < 1000)"; fi
