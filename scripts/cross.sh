#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Cross-platform stage: builds the core and bench/perf/golden_record for each
# configuration of the table below, runs it (natively, under qemu-user or
# under wine) and compares its records with those of the x86-64 build:
#   exact    bit-identical, NaN sign and payload aside (glibc targets);
#   outcome  the same exit flags and iteration counts on the scenario table
#            and the closed loop, bit-identical kernels, the largest
#            differences reported (targets with another math library).
# A configuration with tests=yes also builds and runs the core test suites
# (host configurations only). Then the Cortex-M7 firmware (scripts/firmware.sh)
# and the FMUs' Windows binaries under wine (scripts/cross_fmu.sh).
#
#   scripts/cross.sh [NAME...]   only the named configurations (and their
#                                references); no name: all, then the firmware
# QUOLEX3_JOBS sets the build parallelism (default: the cores, at most 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=build/cross
mkdir -p "$out"
jobs=${QUOLEX3_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}

# name | toolchain (cmake/toolchains/NAME.cmake, empty: host) | extra CMake flags |
# runner | comparison | reference configuration | tests
# Add a line to add a configuration; a reference must come before its users.
configs=(
  "x86_64||||reference||no"
  "x86_64-generic||-DQUOLEX3_GENERIC_KERNELS=ON||exact|x86_64|yes"
  "x86_64-small||-DQUOLEX3_SMALL=ON||exact|x86_64|no"
  "x86_64-clang||-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++||exact|x86_64|no"
  "aarch64|aarch64-linux-gnu||qemu-aarch64|exact|x86_64|no"
  "s390x|s390x-linux-gnu||qemu-s390x|exact|x86_64|no"
  "windows-x86_64|x86_64-w64-mingw32||wine|outcome|x86_64|no"
  # The solver's own elementary functions: the same bits everywhere.
  "x86_64-portmath||-DQUOLEX3_PORTABLE_MATH=ON||reference||no"
  "aarch64-portmath|aarch64-linux-gnu|-DQUOLEX3_PORTABLE_MATH=ON|qemu-aarch64|exact|x86_64-portmath|no"
  "s390x-portmath|s390x-linux-gnu|-DQUOLEX3_PORTABLE_MATH=ON|qemu-s390x|exact|x86_64-portmath|no"
  "windows-portmath|x86_64-w64-mingw32|-DQUOLEX3_PORTABLE_MATH=ON|wine|exact|x86_64-portmath|no"
)

stage() { printf '\n---- %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

field() {  # field LINE INDEX
  local IFS='|'
  local -a f
  read -r -a f <<< "$1|"
  printf '%s' "${f[$2]:-}"
}

wanted=("$@")
selected() {  # a configuration runs when named, or when a named one uses it
  [ ${#wanted[@]} -eq 0 ] && return 0
  local name=$1 w c
  for w in "${wanted[@]}"; do
    [ "$w" = "$name" ] && return 0
    for c in "${configs[@]}"; do
      [ "$(field "$c" 0)" = "$w" ] && [ "$(field "$c" 5)" = "$name" ] && return 0
    done
  done
  return 1
}

export WINEPREFIX=$root/$out/wine-prefix WINEDEBUG=-all
failed=()
summary=()
built=()
declare -A pids build_seconds
for c in "${configs[@]}"; do
  name=$(field "$c" 0)
  selected "$name" || continue
  toolchain=$(field "$c" 1) flags=$(field "$c" 2) runner=$(field "$c" 3)
  mode=$(field "$c" 4) reference=$(field "$c" 5) tests=$(field "$c" 6)
  dir=$out/$name
  stage "$name: build"
  started=$(date +%s)
  args=(-S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQUOLEX3_BUILD_MEX=OFF
        -DQUOLEX3_BUILD_IPOPT_COMPARE=OFF -DQUOLEX3_BUILD_EXAMPLES=OFF -DQUOLEX3_BUILD_PYTHON=OFF)
  [ -n "$toolchain" ] && args+=("-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchains/$toolchain.cmake")
  [ "$tests" = yes ] || args+=(-DQUOLEX3_BUILD_TESTS=OFF)
  # shellcheck disable=SC2206
  [ -n "$flags" ] && args+=($flags)
  cmake "${args[@]}" > "$out.$name.configure.log" 2>&1 ||
    { cat "$out.$name.configure.log"; failed+=("$name: configure"); continue; }
  rm -f "$dir/bench/perf/golden_record" "$dir/bench/perf/golden_record.exe"
  targets=(golden_record)
  if [ "$tests" = yes ]; then  # the suites of the core: model, linear algebra, solver, lanes
    mapfile -t -O 1 targets < <(cmake --build "$dir" --target help |
      sed -n 's/^\.\.\. \(\(model\|linalg\|solver\)_test_[a-z_0-9]*\|test_portable\)$/\1/p')
  fi
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}" > "$out.$name.build.log" 2>&1 ||
    { tail -n 30 "$out.$name.build.log"; failed+=("$name: build"); continue; }
  if [ "$tests" = yes ]; then
    stage "$name: core test suites ($(( ${#targets[@]} - 1 )) programs)"
    passed=0
    : > "$out.$name.tests.log"
    for t in "${targets[@]:1}"; do
      program=$(find "$dir/tests" -type f -name "$t" -perm -u+x | head -n 1)
      if "$program" --gtest_brief=1 >> "$out.$name.tests.log" 2>&1; then
        passed=$((passed + 1))
      else
        tail -n 30 "$out.$name.tests.log"; failed+=("$name: $t")
      fi
    done
    echo "$passed of $(( ${#targets[@]} - 1 )) test programs passed"
  fi
  program=$dir/bench/perf/golden_record
  [ -f "$program.exe" ] && program=$program.exe
  record=$root/$out/$name.golden.txt
  rm -f "$record"
  # Native records at once (the references among them) and the Windows
  # ones (their runs share one wine prefix); those under qemu in the
  # background while the next configuration builds.
  if [ "${runner#qemu}" = "$runner" ]; then
    # shellcheck disable=SC2086
    $runner "$program" "$record" > "$out.$name.run.log" 2>&1 || echo "exit status $?" >> "$out.$name.run.log"
  else
    stage "$name: golden records under $runner (in the background)"
    # shellcheck disable=SC2086
    ( $runner "$program" "$record" || echo "exit status $?" ) > "$out.$name.run.log" 2>&1 &
    pids[$name]=$!
  fi
  built+=("$name")
  build_seconds[$name]=$(( $(date +%s) - started ))
done

firmware=
if [ ${#wanted[@]} -eq 0 ] && [ -f scripts/firmware.sh ]; then
  stage "Cortex-M7 firmware"
  started=$(date +%s)
  if bash scripts/firmware.sh "$out"; then
    firmware="$(printf '%-18s %-40s all %4ss' cortex-m7 "flags and iterations as on the host" $(( $(date +%s) - started )))"
  else
    failed+=("cortex-m7")
  fi
fi

# The FMUs' Windows binaries, packed beside the host ones and loaded under
# wine by a minimal importer (scripts/cross_fmu.sh).
fmu_windows=
if [[ " ${built[*]} " == *" windows-x86_64 "* ]]; then
  stage "FMUs: Windows binaries, packed and loaded under wine"
  started=$(date +%s)
  if bash scripts/cross_fmu.sh "$out/windows-x86_64" "$jobs" > "$out.fmu.log" 2>&1; then
    grep -E '^(Quolex3|  restored|validate_fmu)' "$out.fmu.log"
    fmu_windows="$(printf '%-18s %-40s all %4ss' fmu-windows "4 FMUs' DLLs run under wine" $(( $(date +%s) - started )))"
  else
    tail -n 30 "$out.fmu.log"; failed+=("fmu-windows")
  fi
fi

for name in "${built[@]}"; do
  c=
  for x in "${configs[@]}"; do [ "$(field "$x" 0)" = "$name" ] && c=$x; done
  mode=$(field "$c" 4) reference=$(field "$c" 5) runner=$(field "$c" 3)
  [ -n "${pids[$name]:-}" ] && wait "${pids[$name]}"
  stage "$name: golden records${runner:+ under $runner}"
  record=$out/$name.golden.txt
  if grep -q '^exit status' "$out.$name.run.log" || [ ! -s "$record" ]; then
    cat "$out.$name.run.log"; failed+=("$name: run"); continue
  fi
  if [ "$mode" != reference ]; then
    if python3 bench/perf/golden_compare.py "$mode" "$out/$reference.golden.txt" "$record" \
        > "$out.$name.compare.txt"; then
      verdict="$mode match with $reference"
    else
      verdict="DIFFERS from $reference ($mode)"
      failed+=("$name: records")
    fi
    cat "$out.$name.compare.txt"
  else
    verdict="reference"
  fi
  summary+=("$(printf '%-18s %-40s build %4ss' "$name" "$verdict" "${build_seconds[$name]}")")
done
[ -n "$firmware" ] && summary+=("$firmware")
[ -n "$fmu_windows" ] && summary+=("$fmu_windows")

stage "cross-platform summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
