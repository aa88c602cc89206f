#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS]: builds every libFuzzer target of fuzz/ with clang
# (address and undefined-behaviour sanitizers) in build-fuzz/ and runs each for
# SECONDS (default 30) on a working copy of fuzz/corpus/<name>/. Exits 1 when
# a target fails to build or finds a fault; what it found is kept in
# build-fuzz/artifacts/<name>/.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
build="$root/build-fuzz"
cd "$root"
mkdir -p "$build"

for tool in clang clang++; do
  if ! command -v "$tool" > /dev/null; then
    echo "fuzz: $tool is missing (scripts/setup.sh installs it)"
    exit 1
  fi
done

# Only the libraries the targets link are built; the sanitizers go on
# everything compiled here, the fuzzer's own runtime only on the targets.
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if ! cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" \
    -DTRIALPILOT_FUZZ=ON -DTRIALPILOT_GUI=OFF -DTRIALPILOT_SIM=OFF -DTRIALPILOT_BENCH=OFF \
    -DTRIALPILOT_WERROR=ON \
    > "$build/configure.log" 2>&1; then
  cat "$build/configure.log"
  echo "fuzz: configure failed"
  exit 1
fi
if ! cmake --build "$build" --target fuzz_all -j "$(nproc)"; then
  echo "fuzz: build failed"
  exit 1
fi

status=0
while read -r name executable; do
  [ -n "$name" ] || continue
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  # The seeds join what earlier runs found; the source tree is never written.
  if [ -d "$root/fuzz/corpus/$name" ]; then
    cp -n "$root/fuzz/corpus/$name"/* "$corpus"/ 2> /dev/null || true
  fi
  dict=()
  if [ -f "$root/fuzz/$name.dict" ]; then dict=(-dict="$root/fuzz/$name.dict"); fi
  log="$build/fuzz_$name.log"
  echo "=== fuzz_$name: ${seconds}s"
  "$executable" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" > "$log" 2>&1
  result=$?
  grep -E '^#[0-9]+[[:space:]]' "$log" | tail -1
  grep -E '^Done |^stat::(average_exec_per_sec|new_units_added|peak_rss_mb)' "$log"
  if [ $result -ne 0 ]; then
    echo "=== fuzz_$name: FAILED (exit $result), log $log"
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -20
    status=1
  else
    echo "=== fuzz_$name: no findings"
  fi
done < "$build/fuzz/fuzz_targets.txt"
exit $status
