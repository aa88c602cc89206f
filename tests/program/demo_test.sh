#!/usr/bin/env bash
# The demo site of the real program under Xvfb.
#   use BUILD: with no site set, the program starts the demo by itself; demo
#     / demo logs in there, a collection and an apply run reach it, it keeps
#     no log of what was typed, and closing the program ends it without
#     sending the browser to the demo's home page, which is gone by then.
#   kill BUILD: --demo, then SIGKILL of the program: no demo site left.
#   configured BUILD: a settings file names a site: no demo, and the login
#     page comes from that site.
set -euo pipefail
case_name="$1"
BUILD="$2"
. "$(dirname "$0")/real_program.sh"
trap real_program_cleanup EXIT

# The demo's port, from the program's own line about it.
demo_port() {
  wait_line "$real_program_work/app.out" "the demo site is at" 20 |
    sed 's/.*trial\.localhost:\([0-9]*\)\/.*/\1/'
}
demo_child() { pgrep -P "$app" -x trialsim || true; }

case "$case_name" in
  use)
    start_display
    # The desktop's browser, as the program starts it: it notes what it was
    # asked to open.
    mkdir -p "$real_program_work/bin"
    printf '#!/bin/sh\necho "$*" >>"%s/opened"\n' "$real_program_work" >"$real_program_work/bin/xdg-open"
    chmod +x "$real_program_work/bin/xdg-open"
    export PATH="$real_program_work/bin:$PATH"
    "$BUILD/src/app/trialpilot" >"$real_program_work/app.out" 2>&1 &
    app=$!; real_program_pids+=($app)
    site_port=$(demo_port) || fail "no demo site"
    demo=$(demo_child); [ -n "$demo" ] || fail "no demo site process"
    wait_window "登陆窗口" 60 >/dev/null
    # The demo keeps no log to tell when its page has loaded: the login is
    # typed again while no session cookie comes of it.
    cookies="$XDG_DATA_HOME/TrialPilot/cookies"
    for _ in 1 2 3; do
      sleep 5
      type_login
      retry 10 grep -q trial_sid "$cookies" 2>/dev/null && break
    done
    grep -q trial_sid "$cookies" 2>/dev/null || fail "the demo's login set no session cookie"
    press_login_window_button
    main=$(wait_window "TrialPilot 1.0" 20)
    press_collect
    sleep 4
    press_select_all
    set_interval 0
    press_apply
    applied() { sim_control applications | grep -c "^demo"$'\t' >/dev/null; }
    retry 20 applied || fail "no application reached the demo site"
    [ -z "$(sim_log)" ] || fail "the demo site keeps a request log"
    close_window "$main"
    ;;
  kill)
    start_display
    "$BUILD/src/app/trialpilot" --demo >"$real_program_work/app.out" 2>&1 &
    app=$!; real_program_pids+=($app)
    demo_port >/dev/null || fail "no demo site"
    wait_window "登陆窗口" 60 >/dev/null
    demo=$(demo_child); [ -n "$demo" ] || fail "no demo site process"
    login_process=$(pgrep -P "$app" -f trialpilot-login || true)
    [ -n "$login_process" ] || fail "no login window's process"
    kill -KILL "$app"
    ;;
  configured)
    start_site --pages 1
    mkdir -p "$XDG_CONFIG_HOME/TrialPilot"
    printf '[General]\ndomain = trial.localhost:%s\n' "$site_port" >"$XDG_CONFIG_HOME/TrialPilot/site.conf"
    "$BUILD/src/app/trialpilot" >"$real_program_work/app.out" 2>&1 &
    app=$!; real_program_pids+=($app)
    wait_log "Host: login.trial.localhost:$site_port" 60 || fail "the login page did not come from the configured site"
    [ -z "$(demo_child)" ] || fail "a demo site with a site configured"
    grep -q "demo site" "$real_program_work/app.out" && fail "the program speaks of a demo"
    close_window "$(wait_window "登陆窗口" 5)"
    ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac

for _ in $(seq 1 100); do alive $app || break; sleep 0.1; done
alive $app && fail "the program is still running"
if [ "$case_name" = use ]; then
  sleep 2
  [ ! -e "$real_program_work/opened" ] || fail "the close opened $(cat "$real_program_work/opened") in the browser"
fi
if [ -n "${demo:-}" ]; then
  for _ in $(seq 1 50); do alive "$demo" || break; sleep 0.1; done
  alive "$demo" && fail "the demo site outlived the program"
fi
if [ -n "${login_process:-}" ]; then
  for _ in $(seq 1 50); do alive "$login_process" || break; sleep 0.1; done
  alive "$login_process" && fail "the login window's process outlived the program"
fi
echo "ok"
