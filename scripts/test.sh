#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs the CTest suite in
# a release build and again under AddressSanitizer + UBSan, the threaded
# tests under ThreadSanitizer (clang), then runs each libFuzzer target for a
# bounded time (clang). Fails on the first failure.
# QUOLEX3_FUZZ_SECONDS sets the fuzzing time per target (default 60; 0 skips).
# The cross-platform stage (scripts/cross.sh) runs last; QUOLEX3_CROSS=0 skips it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
jobs=$(nproc)
fuzz_seconds=${QUOLEX3_FUZZ_SECONDS:-60}

stage() { printf '\n==== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

stage "release build and tests"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

stage "AddressSanitizer + UBSan build and tests"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOLEX3_SANITIZE=ON -DQUOLEX3_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

stage "ThreadSanitizer build and the tests labelled threads"
CC=clang CXX=clang++ cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOLEX3_TSAN=ON \
  -DQUOLEX3_BUILD_BENCH=OFF -DQUOLEX3_BUILD_MEX=OFF
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threads

if [ "$fuzz_seconds" -gt 0 ]; then
  stage "fuzzing, ${fuzz_seconds} s per target"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Release -DQUOLEX3_FUZZ=ON \
    -DQUOLEX3_BUILD_TESTS=OFF -DQUOLEX3_BUILD_BENCH=OFF -DQUOLEX3_BUILD_EXAMPLES=OFF \
    -DQUOLEX3_BUILD_MEX=OFF
  cmake --build build/fuzz -j "$jobs"
  # The targets the fuzz build names; they run side by side. New inputs go
  # to build/fuzz/work (the committed seeds stay as they are), crashes to
  # build/fuzz/artifacts.
  mapfile -t targets < build/fuzz/fuzz/targets.txt
  pids=()
  for target in "${targets[@]}"; do
    mkdir -p "build/fuzz/work/$target" build/fuzz/artifacts
    "build/fuzz/fuzz/$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-" \
      "build/fuzz/work/$target" "fuzz/corpus/$target" > "build/fuzz/$target.log" 2>&1 &
    pids+=("$!")
  done
  failed=0
  i=0
  for target in "${targets[@]}"; do
    if wait "${pids[$i]}"; then
      echo "$target: clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/$target.log" | grep -o '[0-9]*$') inputs)"
    else
      echo "$target: FAILED, see build/fuzz/$target.log" >&2
      tail -n 40 "build/fuzz/$target.log" >&2
      failed=1
    fi
    i=$((i + 1))
  done
  [ "$failed" -eq 0 ]
fi
if [ "${QUOLEX3_CROSS:-1}" != 0 ]; then
  stage "cross-platform builds and the Cortex-M7 firmware"
  bash scripts/cross.sh
fi
stage "all tests passed"
