#!/usr/bin/env bash
# The real program under Xvfb against the simulator.
#   login BUILD: log in on the login page, press the button; the main window
#     opens, the login window's process and the browser's helper processes
#     end, and the collection's list requests carry the session the browser
#     got (HttpOnly included) from the cookie store.
#   close BUILD: closing the login window ends the program, nothing opened.
#   https BUILD: as login, on the simulator behind TLS with an authority of
#     the test's own named by ca_file in the settings file: the login page,
#     the session and the list requests all over https.
set -euo pipefail
case_name="$1"
BUILD="$2"
. "$(dirname "$0")/real_program.sh"
trap real_program_cleanup EXIT

if [ "$case_name" = https ]; then
  # An authority and a certificate for the site's names, made for this run.
  pki="$real_program_work/pki"
  mkdir -p "$pki"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=trial test authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout "$pki/ca.key" -out "$pki/ca.pem" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=trial.localhost" \
    -keyout "$pki/site.key" -out "$pki/site.csr" 2>/dev/null
  printf 'subjectAltName=DNS:trial.localhost,DNS:*.trial.localhost\nextendedKeyUsage=serverAuth\n' >"$pki/ext"
  openssl x509 -req -in "$pki/site.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -days 2 \
    -extfile "$pki/ext" -out "$pki/site.pem" 2>/dev/null
  start_site --pages 2 --per-page 5 --tls "$pki/site.pem" "$pki/site.key"
  printf 'ca_file = %s\n' "$pki/ca.pem" >"$real_program_work/site.conf"
  "$BUILD/src/app/trialpilot" --site "https://trial.localhost:$site_port" --config "$real_program_work/site.conf" \
    >"$real_program_work/app.out" 2>&1 &
  app=$!
  real_program_pids+=($app)
else
  start_site --pages 2 --per-page 5
  start_program
fi
login=$(wait_window "登陆窗口" 60)
window_identity "$login"

case "$case_name" in
  login | https)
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
if [ "$case_name" = https ]; then
  # Every request the site logged came over TLS: the frame of each says so.
  plain=$(sim_log | grep -a '^#[0-9]* t=' | grep -vc ' tls=1 ' || true)
  [ "$plain" -eq 0 ] || fail "$plain requests came over plain http"
  sim_log | grep -aq "POST /login/" || fail "no login on the https page"
fi
echo "ok"
