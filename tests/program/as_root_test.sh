#!/usr/bin/env bash
# as_root_test.sh BUILD: the real program started as root without the
# variable that lets the browser engine run so. It ends with status 1 and
# one line that names the cause and what to do; the engine's own lines come
# only with --verbose. Skipped (77) when not run as root.
set -uo pipefail
BUILD="$1"
[ "$(id -u)" -eq 0 ] || { echo "not root: nothing to show"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
program="$BUILD/src/app/trialpilot"

for verbose in "" --verbose; do
  # No site at that port: the login window's page never loads, and the
  # engine refuses before it would try.
  env -u QTWEBENGINE_DISABLE_SANDBOX -u QTWEBENGINE_CHROMIUM_FLAGS QT_QPA_PLATFORM=offscreen \
    XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" timeout 120 "$program" --site trial.localhost:1 $verbose >"$work/out" 2>&1
  status=$?
  [ "$status" -eq 1 ] || { cat "$work/out"; fail "${verbose:-plain}: status $status, not 1"; }
  cause=$(grep -c "^trialpilot: the login window's browser does not run as root: start trialpilot as the member's own user (on a test machine only, QTWEBENGINE_DISABLE_SANDBOX=1 lets it run as root)$" "$work/out")
  [ "$cause" -eq 1 ] || { cat "$work/out"; fail "${verbose:-plain}: the cause is not said once"; }
  if [ -z "$verbose" ]; then
    lines=$(wc -l <"$work/out")
    [ "$lines" -eq 1 ] || { cat "$work/out"; fail "plain: $lines lines, not the cause alone"; }
  else
    grep -q "Running as root without --no-sandbox" "$work/out" || { cat "$work/out"; fail "--verbose: the engine's lines are not shown"; }
  fi
done
echo "ok"
