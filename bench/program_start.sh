#!/usr/bin/env bash
# bench/program_start.sh [BUILD_DIR]: the real program started on the
# simulator under Xvfb, five times: the time from the start to the login
# window on screen (target: at most 0.5 s) and to the login page's request at
# the site. Medians of 5, and each run's figures.
set -euo pipefail
BUILD="${1:-build}"
. "$(dirname "$0")/../tests/program/real_program.sh"
trap real_program_cleanup EXIT

start_site --log "$real_program_work/sim.log"
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
login_requests() { grep -ac "^Host: login\." "$real_program_work/sim.log" 2>/dev/null || true; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

shown=() asked=()
for run in 1 2 3 4 5; do
  before=$(login_requests)
  start=$(now_ms)
  start_program
  window="" page=""
  for _ in $(seq 1 3000); do
    if [ -z "$window" ] && xdotool search --onlyvisible --name "登陆窗口" >/dev/null 2>&1; then window=$(( $(now_ms) - start )); fi
    if [ -z "$page" ] && [ "$(login_requests)" -gt "$before" ]; then page=$(( $(now_ms) - start )); fi
    [ -n "$window" ] && [ -n "$page" ] && break
    sleep 0.005
  done
  echo "run $run: login window on screen after ${window:-?} ms, login page asked for after ${page:-?} ms"
  [ -n "$window" ] && [ -n "$page" ] || cat "$real_program_work/app.out" >&2
  shown+=("${window:-99999}") asked+=("${page:-99999}")
  for p in $(descendants "$app") "$app"; do kill -9 "$p" 2>/dev/null || true; done
  wait "$app" 2>/dev/null || true
  sleep 1
done
echo "start to the login window on screen: median $(printf '%s\n' "${shown[@]}" | median) ms of 5 (target <= 500)"
echo "start to the login page's request:   median $(printf '%s\n' "${asked[@]}" | median) ms of 5"
