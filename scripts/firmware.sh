#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Cortex-M7 firmware (examples/cortex_m7) in each build of the table
# below, run in qemu-system-arm -M mps2-an500 and compared with the host's
# golden record: exit flags and iterations equal, objectives bit-identical
# with the portable math (reported otherwise: newlib's math library is not
# glibc's), and the size option giving the same bits. Prints the flash and RAM footprint.
# -icount shift=0 makes the emulated clock count instructions (1 ns each),
# so the times printed are instruction counts, the same on every run.
#   scripts/firmware.sh RECORDS   RECORDS: the folder of scripts/cross.sh's
#                                 golden records (NAME.golden.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
records=${1:?usage: scripts/firmware.sh RECORDS_FOLDER}
out=build/cross
jobs=${QUOLEX3_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}

# name | extra CMake flags | reference record (a configuration of
# scripts/cross.sh) | objective: exact (bit-identical) or report |
# largest flash of the solver library in bytes (empty: no limit)
builds=(
  "cortex-m7||x86_64|report|"
  "cortex-m7-small|-DQUOLEX3_SMALL=ON|x86_64|report|65536"
  "cortex-m7-portmath|-DQUOLEX3_PORTABLE_MATH=ON|x86_64-portmath|exact|"
  "cortex-m7-portmath-small|-DQUOLEX3_PORTABLE_MATH=ON -DQUOLEX3_SMALL=ON|x86_64-portmath|exact|"
)

failed=0
declare -A pids
for b in "${builds[@]}"; do  # build each, run it in the background
  IFS='|' read -r name flags reference objective limit <<< "$b"
  dir=$out/$name
  # shellcheck disable=SC2086
  cmake -S examples/cortex_m7 -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/cortex-m7.cmake" $flags \
    > "$out.$name.configure.log" 2>&1 || { cat "$out.$name.configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs" > "$out.$name.build.log" 2>&1 ||
    { tail -n 30 "$out.$name.build.log"; exit 1; }
  rm -f "$out/$name.out"
  ( timeout 600 qemu-system-arm -M mps2-an500 -nographic -monitor none -serial none \
      -icount shift=0 -semihosting-config enable=on,target=native \
      -kernel "$dir/firmware.elf" > "$out/$name.out" 2>&1 ) &
  pids[$name]=$!
done
for b in "${builds[@]}"; do
  IFS='|' read -r name flags reference objective limit <<< "$b"
  echo "---- $name ($flags): footprint"
  python3 examples/cortex_m7/firmware_report.py footprint "$out/$name/firmware.map" ${limit:+--limit "$limit"} ||
    failed=1
  if ! wait "${pids[$name]}"; then
    echo "$name: the firmware failed in the emulator" >&2
    tail -n 5 "$out/$name.out" >&2
    failed=1
    continue
  fi
  python3 examples/cortex_m7/firmware_report.py compare ${objective/report/} \
    "$records/$reference.golden.txt" "$out/$name.out" || failed=1
done
# The size option must not change a bit.
for pair in "cortex-m7 cortex-m7-small" "cortex-m7-portmath cortex-m7-portmath-small"; do
  set -- $pair
  results() { grep ' flag ' "$1" | sed 's/ us .*//'; }  # the times aside
  if cmp -s <(results "$out/$1.out") <(results "$out/$2.out"); then
    echo "$1 and $2: the same bits"
  else
    echo "$1 and $2 DIFFER" >&2
    failed=1
  fi
done
exit $failed
