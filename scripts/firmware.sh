#!/usr/bin/env bash
# The Cortex-M7 firmware (examples/cortex_m7) in each build of the table
# below, run in qemu-system-arm -M mps2-an500 and compared with the host's
# golden record: exit flags and iterations equal, objectives reported, and
# every build giving the same bits. Prints the flash and RAM footprint.
# -icount shift=0 makes the emulated clock count instructions (1 ns each),
# so the times printed are instruction counts, the same on every run.
#   scripts/firmware.sh HOST_GOLDEN_RECORD
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
golden=${1:?usage: scripts/firmware.sh HOST_GOLDEN_RECORD}
out=build/cross
jobs=${QUOLEX3_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}

# name | extra CMake flags
builds=(
  "cortex-m7|"
  "cortex-m7-small|-DQUOLEX3_SMALL=ON"
)

outputs=()
for b in "${builds[@]}"; do
  name=${b%%|*} flags=${b#*|}
  dir=$out/$name
  # shellcheck disable=SC2086
  cmake -S examples/cortex_m7 -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/cortex-m7.cmake" $flags \
    > "$out.$name.configure.log" 2>&1 || { cat "$out.$name.configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs" > "$out.$name.build.log" 2>&1 ||
    { tail -n 30 "$out.$name.build.log"; exit 1; }
  echo "$name: footprint"
  python3 examples/cortex_m7/firmware_report.py footprint "$dir/firmware.map"
  timeout 600 qemu-system-arm -M mps2-an500 -nographic -monitor none -serial none \
    -icount shift=0 -semihosting-config enable=on,target=native \
    -kernel "$dir/firmware.elf" > "$out/$name.out" 2>&1 ||
    { echo "$name: the firmware failed in the emulator" >&2; tail -n 5 "$out/$name.out" >&2; exit 1; }
  outputs+=("$out/$name.out")
done
python3 examples/cortex_m7/firmware_report.py compare "$golden" "${outputs[@]}"
