#!/usr/bin/env bash
# scripts/screenshot.sh [--site] [OUT.png]: renders the main window offscreen
# to a PNG (default build/main_window.png). With --site it runs against the
# simulator: rows collected, some applied for, one item's detail shown.
# QT_SCALE_FACTOR=2 renders it as on a screen of twice the density.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode=()
if [ "${1:-}" = "--site" ]; then mode=(--site); shift; fi
out="${1:-$root/build/main_window.png}"
"$root/scripts/build.sh" default > /dev/null
QT_QPA_PLATFORM=offscreen "$root/build/tests/gui/tp_render_window" "${mode[@]}" "$out"
echo "$out"
