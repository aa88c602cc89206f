#!/usr/bin/env bash
# package_configure_test.sh SOURCE: the package preset, configured with
# GoogleTest and Google Benchmark made unfindable, makes the package's
# programs and not one test or benchmark program or test library.
set -uo pipefail
SOURCE="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$SOURCE" && cmake --preset package -B "$work/build" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON) >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "the package preset needs what it should not"; }
cmake --build "$work/build" --target help >"$work/targets" 2>&1 || { cat "$work/targets"; fail "no target list"; }
for program in trialpilot trialpilot-run trialpilot-login trialsim; do
  grep -q "^$program: " "$work/targets" || fail "no $program to build"
done
extra=$(grep -E '^[^ ]*(test|bench|stand_in|render_window)[^ ]*: ' "$work/targets" | grep -v -E '^(install|edit_cache|rebuild_cache)')
[ -z "$extra" ] || fail "the package's build would make these too: $extra"
echo "ok"
