#!/usr/bin/env bash
# scripts/screenshot.sh [OUT.png]: renders the main window offscreen to a PNG.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/main_window.png}"
"$root/scripts/build.sh" default > /dev/null
QT_QPA_PLATFORM=offscreen "$root/build/tests/gui/tp_render_window" "$out"
echo "$out"
