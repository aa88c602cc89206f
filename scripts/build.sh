#!/usr/bin/env bash
# scripts/build.sh PRESET [TARGET...]: configures and builds one preset of
# CMakePresets.json, all of it or only the targets named.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
preset="${1:-default}"
shift || true
cd "$root"
cmake --preset "$preset" > /dev/null
cmake --build --preset "$preset" -j "$(nproc)" ${1:+--target "$@"}
