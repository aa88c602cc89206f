# Sourced: drives the real program under Xvfb against the simulator on a free
# port, named to the program with --site. Needs BUILD set to a build tree.
# The caller's EXIT trap must call real_program_cleanup.

real_program_pids=()
real_program_work="$(mktemp -d)"

real_program_cleanup() {
  local p i
  for p in "${real_program_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # Gone before the next test starts: an X server still ending removes the
  # socket of the next one on its display.
  for p in "${real_program_pids[@]}"; do
    for i in $(seq 1 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$real_program_work"
}

# start_display: Xvfb, and fresh data and configuration directories for the
# program.
start_display() {
  # Xvfb picks a display no other server holds and names it once it accepts
  # connections: a number picked here could be another test's, whose server
  # then goes away under this program.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$real_program_work/display" >/dev/null 2>&1 &
  real_program_pids+=($!)
  retry 20 grep -q '^[0-9][0-9]*$' "$real_program_work/display" || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
  local display=":$(cat "$real_program_work/display")"
  # A real window on the virtual display, whatever the test run sets.
  export QT_QPA_PLATFORM=xcb
  export DISPLAY="$display" XDG_DATA_HOME="$real_program_work/data"
  export XDG_CONFIG_HOME="$real_program_work/config" XDG_CACHE_HOME="$real_program_work/cache"
  # The embedded browser's sandbox cannot run as root.
  if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
}

# fail MESSAGE: the test fails, with what the program printed.
fail() {
  echo "FAIL: $*" >&2
  echo "--- program output:" >&2
  cat "$real_program_work/app.out" >&2 2>/dev/null || true
  exit 1
}

# retry SECONDS COMMAND…: COMMAND every tenth of a second until it succeeds,
# within SECONDS; its output.
retry() {
  local i tenths=$(( $1 * 10 ))
  shift
  for i in $(seq 1 "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# wait_line FILE PATTERN SECONDS: the first line of FILE that matches.
wait_line() {
  retry "$3" grep -m1 -- "$2" "$1" 2>/dev/null || { echo "timed out waiting in $1 for: $2" >&2; return 1; }
}

# start_site [trialsim options…]: the display, and the simulator on a free
# port, in $site_port.
start_site() {
  start_display
  "$BUILD/sim/trialsim" --port 0 "$@" >"$real_program_work/sim.out" &
  real_program_pids+=($!)
  site_port=$(wait_line "$real_program_work/sim.out" "listening on" 10 | sed 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/')
}

# start_program [options…]: the program on the simulator, its pid in $app.
start_program() {
  "$BUILD/src/app/trialpilot" --site "trial.localhost:$site_port" "$@" >"$real_program_work/app.out" 2>&1 &
  app=$!
  real_program_pids+=($app)
}

sim_control() { curl -s -H 'Host: control.localhost' "http://127.0.0.1:$site_port/__sim/$1"; }
sim_log() { sim_control log; }
sim_fault() { curl -s -X POST -H 'Host: control.localhost' "http://127.0.0.1:$site_port/__sim/faults?kind=$1" >/dev/null; }

# grep -c reads to the end: -q would cut curl off, which pipefail counts.
log_has() { sim_log | grep -c -- "$1" >/dev/null; }
wait_log() {  # wait_log PATTERN SECONDS
  retry "$2" log_has "$1" || { echo "timed out waiting for: $1" >&2; return 1; }
}

descendants() { local p; for p in $(pgrep -P "$1" || true); do echo "$p"; descendants "$p"; done; }

pss_kb() {  # the same in proportional set size: a page several of them share counted once in all
  local total=0 p
  for p in $1 $(descendants "$1"); do
    total=$(( total + $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0) ))
  done
  echo "$total"
}
rss_kb() {  # the process and every descendant
  local total=0 p
  for p in $1 $(descendants "$1"); do
    total=$(( total + $(awk '/^VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0) ))
  done
  echo "$total"
}

click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }

# The program is the caller's child: once ended it stays a zombie until
# waited for, which kill -0 would still see.
alive() { local state; state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) && [ -n "$state" ] && [ "$state" != Z ]; }

window_id() { local id; id=$(xdotool search --name "$1" 2>/dev/null | head -1 || true); [ -n "$id" ] && echo "$id"; }
# window_identity ID: the window carries the program's icon and the class its
# desktop entry names (StartupWMClass), so a desktop matches the two.
window_identity() {
  local props
  props=$(xprop -id "$1" WM_CLASS _NET_WM_ICON 2>/dev/null | head -c 4000 || true)
  grep -q '^WM_CLASS(STRING) = ".*", "TrialPilot"$' <<<"$props" || fail "window $1 names another class: $(head -1 <<<"$props")"
  grep -q '^_NET_WM_ICON(CARDINAL) = .*Icon' <<<"$props" || fail "window $1 has no icon"
}
wait_window() {  # wait_window NAME SECONDS: the window's id
  retry "$2" window_id "$1" || { echo "timed out waiting for the window: $1" >&2; return 1; }
}

# Logs in as demo/demo on the login page in the embedded browser, by keyboard.
log_in_on_login_page() {
  wait_log "Host: login.trial.localhost" 60
  sleep 3
  type_login
  wait_log "POST /login/" 20
  sleep 2
}

type_login() {
  click 400 360  # into the page
  xdotool key Tab Tab Tab; xdotool type demo; xdotool key Tab; xdotool type demo; xdotool key Return
}

press_login_window_button() { click 378 418; }
press_collect() { click 586 591; }
press_select_all() { click 640 591; }
press_apply() { click 686 618; }
set_interval() { xdotool mousemove 603 618 click --repeat 3 1; xdotool key ctrl+a; xdotool type "$1"; }

# What a window manager sends for the close box: WM_DELETE_WINDOW, which Qt
# turns into a close event (xdotool's windowclose destroys the window instead).
close_window() {
  python3 - "$1" <<'PY'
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
}

# click_row N: a click on the name of the list's Nth row (from 1).
click_row() { click 200 $(( 72 + 21 * $1 )); }

# The number of logged requests whose request line or header matches.
log_count() { sim_log | grep -ac -- "$1" || true; }
wait_log_count() {  # wait_log_count PATTERN COUNT SECONDS
  local pattern="$1" count="$2"
  at_least() { [ "$(log_count "$pattern")" -ge "$count" ]; }
  retry "$3" at_least || { echo "timed out waiting for $count of: $pattern" >&2; return 1; }
}

# wait_log_quiet SECONDS: until the log has taken no new request for a
# second and a half, within SECONDS.
wait_log_quiet() {
  local last=-1 now same=0 i
  for i in $(seq 1 $(( $1 * 10 ))); do
    now=$(sim_log | grep -ac '^#[0-9]* t=' || true)
    if [ "$now" = "$last" ]; then same=$(( same + 1 )); else same=0; last=$now; fi
    [ "$same" -ge 15 ] && return 0
    sleep 0.1
  done
  echo "the site's log did not come to rest" >&2
  return 1
}
