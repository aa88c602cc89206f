#!/usr/bin/env bash
# The real program under Xvfb against the simulator.
#   login BUILD: log in on the login page, press the button; the main window
#     opens, the login window's process and the browser's helper processes
#     end, and the collection's list requests carry the session the browser
#     got (HttpOnly included) from the cookie store.
#   close BUILD: closing the login window ends the program, nothing opened.
set -euo pipefail
case_name="$1"
BUILD="$2"
. "$(dirname "$0")/real_program.sh"
trap real_program_cleanup EXIT

start_site --pages 2 --per-page 5
start_program
login=$(wait_window "登陆窗口" 60)
window_identity "$login"

case "$case_name" in
  login)
    log_in_on_login_page
    [ -n "$(descendants $app)" ] || fail "no login process while the login window shows"
    press_login_window_button
    window_identity "$(wait_window "TrialPilot 1.0" 20)"
    for _ in $(seq 1 100); do [ -z "$(descendants $app)" ] && break; sleep 0.1; done
    [ -z "$(descendants $app)" ] || fail "processes left after the login: $(descendants $app | xargs -r -I{} cat /proc/{}/comm)"
    press_collect
    wait_log "GET /list-2.html" 30
    # The first list request and its Cookie line.
    sim_log | python3 -c '
import sys
log = sys.stdin.buffer.read().decode("utf-8", "replace")
start = log.find("GET /list-1.html")
assert start >= 0, "no list request"
head = log[start:log.find("\r\n\r\n", start)]
cookie = [l for l in head.split("\r\n") if l.lower().startswith("cookie:")]
assert cookie, "the list request carries no cookies:\n" + head
assert "trial_sid=" in cookie[0] and "trial_user=demo" in cookie[0], "not the session: " + cookie[0]
' || fail "the list request does not carry the browser's session"
    close_window "$(wait_window "TrialPilot 1.0" 5)"
    ;;
  close)
    close_window "$login"
    ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac

for _ in $(seq 1 100); do alive $app || break; sleep 0.1; done
alive $app && fail "the program is still running after its last window closed"
if [ "$case_name" = close ]; then
  sim_log | grep -q "GET /list-" && fail "a list request after closing the login window"
fi
echo "ok"
