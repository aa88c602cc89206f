#!/usr/bin/env bash
# bench/program_start.sh [BUILD_DIR [BARE_VIEW]]: the real program's start
# against its floor, under Xvfb on the simulator. The program and one bare
# web view of the same login page, drawn the same way in one process
# (bench/bare_login_view.cpp, BARE_VIEW, by default the one of BUILD_DIR),
# start in turn, five times each: the time from the start to the window on
# screen and to the login page's request at the site. Each run's figures,
# the medians, and the program's over the bare view's (targets for the window
# on screen: at most 1.15 of the bare view's, and at most 0.5 s).
set -euo pipefail
BUILD="${1:-build}"
BARE="${2:-$BUILD/bench/tp_bench_bare_login_view}"
[ -x "$BARE" ] || { echo "no bare view program at $BARE (build tp_bench_bare_login_view)" >&2; exit 2; }
. "$(dirname "$0")/../tests/program/real_program.sh"
trap real_program_cleanup EXIT

start_site --log "$real_program_work/sim.log"
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
login_requests() { grep -ac "^Host: login\." "$real_program_work/sim.log" 2>/dev/null || true; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# time_start WHAT TITLE: starts WHAT (program or bare), waits for the window
# TITLE on screen and the login page's request; "WINDOW_MS PAGE_MS".
time_start() {
  local what="$1" title="$2" before start window="" page=""
  before=$(login_requests)
  start=$(now_ms)
  if [ "$what" = program ]; then
    start_program
  else
    "$BARE" "http://login.trial.localhost:$site_port/" >"$real_program_work/app.out" 2>&1 &
    app=$!
    real_program_pids+=($app)
  fi
  for _ in $(seq 1 3000); do
    if [ -z "$window" ] && xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; then window=$(( $(now_ms) - start )); fi
    if [ -z "$page" ] && [ "$(login_requests)" -gt "$before" ]; then page=$(( $(now_ms) - start )); fi
    [ -n "$window" ] && [ -n "$page" ] && break
    sleep 0.005
  done
  [ -n "$window" ] && [ -n "$page" ] || cat "$real_program_work/app.out" >&2
  for p in $(descendants "$app") "$app"; do kill -9 "$p" 2>/dev/null || true; done
  wait "$app" 2>/dev/null || true
  sleep 1
  echo "${window:-99999} ${page:-99999}"
}

program_shown=() program_asked=() bare_shown=() bare_asked=()
for run in 1 2 3 4 5; do
  read -r shown asked < <(time_start program "登陆窗口")
  echo "run $run: program:   login window on screen after $shown ms, login page asked for after $asked ms"
  program_shown+=("$shown") program_asked+=("$asked")
  read -r shown asked < <(time_start bare "bare login view")
  echo "run $run: bare view: its window on screen after $shown ms, login page asked for after $asked ms"
  bare_shown+=("$shown") bare_asked+=("$asked")
done
ps=$(printf '%s\n' "${program_shown[@]}" | median) pa=$(printf '%s\n' "${program_asked[@]}" | median)
bs=$(printf '%s\n' "${bare_shown[@]}" | median) ba=$(printf '%s\n' "${bare_asked[@]}" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "window on screen:       program median $ps ms, bare view median $bs ms of 5: ratio $(ratio "$ps" "$bs") (targets: <= 1.15, the program's <= 500 ms)"
echo "login page's request:   program median $pa ms, bare view median $ba ms of 5: ratio $(ratio "$pa" "$ba")"
