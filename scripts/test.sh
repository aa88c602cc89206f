#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: the Qt-free core alone
# (its libraries built without Qt, its unit tests run), the core with the
# main window and end-to-end tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the tests that start threads under
# ThreadSanitizer, and the full build with the GUI, integration and simulator
# tests (last, so the output ends with its summary).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh" || exit 1

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
status=0
for preset in core asan tsan default; do
  SECONDS=0
  echo "=== $preset: build"
  if ! "$root/scripts/build.sh" "$preset"; then
    echo "=== $preset: build failed"
    status=1
    continue
  fi
  echo "=== $preset: test"
  ctest --preset "$preset" || status=1
  echo "=== $preset: ${SECONDS} s"
done

# A short libFuzzer run of every fuzz target (clang, sanitizers, build-fuzz/).
echo "=== fuzz"
"$root/scripts/fuzz.sh" 30 || status=1
exit $status
