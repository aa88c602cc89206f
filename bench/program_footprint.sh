#!/usr/bin/env bash
# bench/program_footprint.sh [BUILD_DIR]: the real program under Xvfb on the
# simulator. Prints what the program and the login window's processes hold
# while the login window is open (target: at most 300 MB together). Logs in on
# the login page in the embedded browser by keyboard, presses the login
# window's button, collects 10,000 rows, and prints the resident memory of the
# program and of its child processes (target: at most 150 MB in all). Then starts an apply run and a collection against a site
# that never answers, closes the main window as a window manager would, and
# prints how long the process took to end (target < 1 s).
set -euo pipefail
BUILD="${1:-build}"
. "$(dirname "$0")/../tests/program/real_program.sh"
trap real_program_cleanup EXIT

start_site --pages 50 --per-page 200
start_program
log_in_on_login_page
# Each process's resident set counts the pages it shares with the others (the
# browser engine's library above all) once more; the proportional set size
# shares them out, so its sum is what the processes hold together.
for p in $app $(descendants $app); do
  echo "  $p $(cat /proc/$p/comm 2>/dev/null): resident $(( $(awk '/^VmRSS/ {print $2}' /proc/$p/status 2>/dev/null || echo 0) / 1024 )) MB, proportional $(( $(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup 2>/dev/null || echo 0) / 1024 )) MB"
done
echo "with the login window: program + login window's processes $(( $(pss_kb $app) / 1024 )) MB held together (target <= 300); resident sets summed $(( $(rss_kb $app) / 1024 )) MB"
press_login_window_button
sleep 3
press_collect
wait_log "GET /list-50.html" 300
sleep 3
for p in $(descendants $app); do
  echo "  child $p $(cat /proc/$p/comm 2>/dev/null): $(( $(awk '/^VmRSS/ {print $2}' /proc/$p/status 2>/dev/null || echo 0) / 1024 )) MB"
done
self=$(awk '/^VmRSS/ {print $2}' /proc/$app/status)
echo "after 10,000 rows: program $(( self / 1024 )) MB, with child processes $(( $(rss_kb $app) / 1024 )) MB (target <= 150); child processes alive: $(descendants $app | wc -l)"

# Both workers inside a request the site never answers, then a close.
sim_fault hang
press_select_all
set_interval 0
press_apply
press_collect                       # idle again after the collection
sleep 1
window=$(wait_window "TrialPilot 1.0" 5)
start=$(date +%s%N)
close_window "$window"
for _ in $(seq 1 2500); do alive $app || break; sleep 0.002; done
end=$(date +%s%N)
if alive $app; then echo "close with both workers mid-request: process still alive after 5 s"; else
  echo "close with both workers mid-request: process ended after $(( (end - start) / 1000000 )) ms (target < 1000)"; fi
