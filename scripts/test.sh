#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs every test: installs what is missing, builds, runs the CTest suite in
# a release build and again under AddressSanitizer + UBSan, the threaded
# tests under ThreadSanitizer (clang), then runs each libFuzzer target for a
# bounded time (clang). Fails on the first failure.
# QUOLEX3_FUZZ_SECONDS sets the fuzzing time per target (default 60; 0 skips).
# The cross-platform stage (scripts/cross.sh) runs last; QUOLEX3_CROSS=0 skips it.
set -euo pipefail
cd "$(dirname "$0")/.."
# A TMPDIR that is missing or not writable breaks the tools that trust it
# (mkoctfile, mktemp): named, and replaced by a folder of the build tree.
if [ -n "${TMPDIR:-}" ] && ! { [ -d "$TMPDIR" ] && [ -w "$TMPDIR" ]; }; then
  echo "test.sh: TMPDIR=$TMPDIR is not a writable folder; using build/tmp instead" >&2
  mkdir -p build/tmp
  export TMPDIR=$PWD/build/tmp
fi
bash scripts/install_deps.sh
jobs=$(nproc)
fuzz_seconds=${QUOLEX3_FUZZ_SECONDS:-60}

stage() { printf '\n==== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

stage "release build and tests"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

# The packaging tests build and install uninstrumented trees of their own:
# the release stage runs them once.
stage "AddressSanitizer + UBSan build and tests"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOLEX3_SANITIZE=ON -DQUOLEX3_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE packaging

stage "ThreadSanitizer build and the tests labelled threads"
CC=clang CXX=clang++ cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOLEX3_TSAN=ON \
  -DQUOLEX3_BUILD_BENCH=OFF -DQUOLEX3_BUILD_MEX=OFF -DQUOLEX3_BUILD_PYTHON=OFF
# Only the programs of the tests labelled threads (a test whose program is
# missing fails as "Not Run").
cmake --build build/tsan -j "$jobs" --target instances_parallel_solves solver_test_instances \
  test_fmi_calls test_campaign
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threads

if [ "$fuzz_seconds" -gt 0 ]; then
  stage "fuzzing, ${fuzz_seconds} s per target"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Release -DQUOLEX3_FUZZ=ON \
    -DQUOLEX3_BUILD_TESTS=OFF -DQUOLEX3_BUILD_BENCH=OFF -DQUOLEX3_BUILD_EXAMPLES=OFF \
    -DQUOLEX3_BUILD_MEX=OFF -DQUOLEX3_BUILD_PYTHON=OFF
  # The targets the fuzz build names (and only those are built), two at a
  # time (two cores). New inputs go to build/fuzz/work (the committed seeds
  # stay as they are), crashes to build/fuzz/artifacts.
  mapfile -t targets < build/fuzz/fuzz/targets.txt
  cmake --build build/fuzz -j "$jobs" --target "${targets[@]}"
  mkdir -p build/fuzz/artifacts
  run_target() {
    mkdir -p "build/fuzz/work/$1"
    if "build/fuzz/fuzz/$1" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
         -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$1-" \
         "build/fuzz/work/$1" "fuzz/corpus/$1" > "build/fuzz/$1.log" 2>&1; then
      echo "$1: clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/$1.log" | grep -o '[0-9]*$') inputs)"
    else
      echo "$1: FAILED, see build/fuzz/$1.log" >&2
      tail -n 40 "build/fuzz/$1.log" >&2
      return 1
    fi
  }
  failed=0
  for ((i = 0; i < ${#targets[@]}; i += 2)); do
    pids=()
    for target in "${targets[@]:i:2}"; do
      run_target "$target" &
      pids+=("$!")
    done
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  done
  [ "$failed" -eq 0 ]
fi
if [ "${QUOLEX3_CROSS:-1}" != 0 ]; then
  stage "cross-platform builds and the Cortex-M7 firmware"
  bash scripts/cross.sh
fi
stage "all tests passed"
