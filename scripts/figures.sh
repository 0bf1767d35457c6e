#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Measures again the figures of the guides (docs/performance.md and the
# pictures) on this machine, from real runs of the release build, and writes
# each run's output with the machine, the date and the commit into
# build/figures/ (summary.md lists them). Nothing in docs/ changes unless
# --update-pictures is given, which copies the new pictures there.
#   scripts/figures.sh [--quick] [--update-pictures] [NAME...]
#   NAME: ipopt threads campaign dask python math demo pictures firmware (default: all)
# --quick runs each measurement at a reduced size (seconds instead of
# minutes: for checking that the script works, not for figures).
# The full run takes about 10 min on an idle 15-core machine (the IPOPT
# comparison, the thread benchmark and the Cortex-M7 firmware take most).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
update=0
names=()
for a in "$@"; do
  case $a in
    --quick) quick=1 ;;
    --update-pictures) update=1 ;;
    ipopt|threads|campaign|dask|python|math|demo|pictures|firmware) names+=("$a") ;;
    *) echo "usage: $0 [--quick] [--update-pictures] [ipopt threads campaign dask python math demo pictures firmware]" >&2; exit 2 ;;
  esac
done
[ ${#names[@]} -gt 0 ] || names=(ipopt threads campaign dask python math demo pictures firmware)
want() { local n; for n in "${names[@]}"; do [ "$n" = "$1" ] && return 0; done; return 1; }

build=build/release
out=build/figures
python=/usr/bin/python3
[ -x "$python" ] || python=python3
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
mkdir -p "$out"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release > "$out/configure.log"
cmake --build "$build" -j "$jobs" > "$out/build.log"

commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
git diff --quiet HEAD 2>/dev/null || commit="$commit+changes"
machine="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1), $(nproc) CPUs"
summary=$out/summary.md
{
  echo "# Figures measured by scripts/figures.sh"
  echo
  echo "machine: $machine; commit: $commit; $([ $quick = 1 ] && echo 'QUICK run: reduced sizes, not figures')"
} > "$summary"

# measure NAME DESCRIPTION COMMAND...: runs it, keeps its output, notes when and at what load.
measure() {
  local name=$1 what=$2
  shift 2
  local start load
  start=$(date -u '+%Y-%m-%d %H:%M UTC')
  load=$(cut -d' ' -f1 /proc/loadavg)
  echo "figures: $name ($what)"
  "$@" > "$out/$name.txt" 2>&1 || { echo "figures: $name failed, see $out/$name.txt" >&2; tail -n 20 "$out/$name.txt" >&2; exit 1; }
  {
    echo
    echo "## $name: $what"
    echo
    echo "$start, load average $load at the start; command: \`$*\`"
    echo
    echo '```text'
    grep -E "${pick[$name]}" "$out/$name.txt" | grep -v "^\[[#.]" | tail -n 40 || true
    echo '```'
  } >> "$summary"
}
declare -A pick=(
  [ipopt]='median time ratio|^IPOPT|cases'
  [ipopt_native]='median time ratio|cases'
  [threads]='_median|threads:'
  [campaign]='campaign:|solves in'
  [dask]='^(C\+\+|Dask)'
  [python]='.'
  [math]='_median|portable|platform'
  [demo]='^[a-z]'
  [pictures]='.'
  [firmware]='.'
)

if want ipopt; then
  if [ $quick = 1 ]; then
    measure ipopt "IPOPT against ours, default build" "$build/bench/ipopt/ipopt_compare" --repeats 3 --ipopt-repeats 1 --stride 100
  else
    measure ipopt "IPOPT against ours, default build" "$build/bench/ipopt/ipopt_compare"
    cmake -S . -B build/figures-native -DCMAKE_BUILD_TYPE=Release -DQUOLEX3_NATIVE=ON -DQUOLEX3_BUILD_TESTS=OFF \
      -DQUOLEX3_BUILD_MEX=OFF -DQUOLEX3_BUILD_PYTHON=OFF > "$out/native-configure.log"
    cmake --build build/figures-native -j "$jobs" --target ipopt_compare > "$out/native-build.log"
    measure ipopt_native "IPOPT against ours, native build" build/figures-native/bench/ipopt/ipopt_compare
  fi
fi
if want threads; then
  if [ $quick = 1 ]; then
    measure threads "solves per second over threads" "$build/bench/solver/bench_threads" \
      --benchmark_min_time=0.05 --benchmark_filter='threads:(1|2)$'
  else
    measure threads "solves per second over threads" "$build/bench/solver/bench_threads" \
      --benchmark_min_time=2 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
  fi
fi
if want campaign; then
  grid=()
  [ $quick = 1 ] && grid=(--speeds 60 --amplitude-scales 1)
  counts=(1 4 8 "$(nproc)")
  [ "$(nproc)" -lt 8 ] && counts=(1 "$(nproc)")
  [ $quick = 1 ] && counts=(1 2)
  campaign_times() {
    local t
    for t in "${counts[@]}"; do
      "$build/tools/closed_loop/closed_loop" --campaign --quiet --no-plot --threads "$t" "${grid[@]}" \
        --out "$out/campaign_$t" | grep -E 'campaign:|solves in'
    done
  }
  measure campaign "the default campaign's wall time over threads" campaign_times
fi
if want dask; then
  # The same campaign on the same two CPUs: the C++ campaign's two threads,
  # then Dask's two workers (a LocalCluster; its start counted), three pairs.
  dask_times() {
    local cpus size=(--random 200 --seed 3) k
    cpus=$("$python" -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
    [ $quick = 1 ] && size=(--random 10 --seed 3)
    for k in 1 2 3; do
      /usr/bin/time -f "C++ campaign, 2 threads on CPUs $cpus: %e s" taskset -c "$cpus" \
        "$build/tools/closed_loop/closed_loop" --campaign --quiet --no-plot --threads 2 "${size[@]}" \
        --out "$out/dask_cpp" > /dev/null
      /usr/bin/time -f "Dask campaign, 2 workers on CPUs $cpus: %e s" env PYTHONPATH="$build/python" \
        taskset -c "$cpus" "$python" examples/campaign_dask.py --quiet --no-plot --workers 2 "${size[@]}" \
        --out "$out/dask_py" > /dev/null
    done
  }
  measure dask "a campaign of $([ $quick = 1 ] && echo 20 || echo 400) runs on two CPUs: C++ threads and Dask workers" dask_times
fi
if want python; then
  size=(--repeats 4)
  [ $quick = 1 ] && size=(--repeats 1 --threads 1,2)
  measure python "the Python call cost and throughput" env PYTHONPATH="$build/python" \
    "$python" bench/python/bench_python.py "${size[@]}"
fi
if want math; then
  if [ $quick = 1 ]; then
    measure math "elementary functions, portable and the platform's" "$build/bench/math/bench_math" \
      --benchmark_min_time=0.01 --benchmark_filter=atan
  else
    measure math "elementary functions, portable and the platform's" "$build/bench/math/bench_math" \
      --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
  fi
fi
if want demo; then
  measure demo "the closed-loop demo's summary" "$build/tools/closed_loop/closed_loop" \
    --manoeuvre sine-with-dwell --speed 80 --quiet --out "$out/closed_loop"
fi
if want pictures; then
  pictures() {
    local grid=(--speeds 50,60,70,80,90,100,110,120,130 --amplitude-scales 0.4,0.6,0.8,1.0,1.2,1.4,1.6)
    local dask=()
    [ $quick = 1 ] && grid=(--speeds 60,120 --amplitude-scales 1.0) && dask=(--speeds 60,120 --amplitude-scales 1 --workers 2)
    "$build/tools/closed_loop/closed_loop" --campaign --quiet --manoeuvres sine-with-dwell "${grid[@]}" \
      --out "$out/campaign" | tee "$out/campaign.txt" | grep '^worst'
    # The worst controlled run of that campaign again, over its open-loop run.
    local worst
    worst=$(sed -n 's/^worst sine-with-dwell run, with the controller: case \([0-9]*\),.*/\1/p' "$out/campaign.txt")
    "$build/tools/closed_loop/closed_loop" --plot-run "$worst" --out "$out/campaign" > /dev/null
    cp "$out/campaign/run_$worst.png" "$out/campaign/worst_run.png"
    "$build/tools/closed_loop/closed_loop" --manoeuvre sine-with-dwell --speed 80 --compare-open-loop --quiet \
      --out "$out/compare" > /dev/null
    PYTHONPATH="$build/python" "$python" examples/closed_loop.py --out "$out/closed_loop_python" > /dev/null
    PYTHONPATH="$build/python" "$python" examples/campaign_dask.py --quiet "${dask[@]}" --out "$out/campaign_dask" > /dev/null
    ls "$out/closed_loop/closed_loop.png" "$out/campaign/campaign.png" "$out/campaign/worst_run.png" \
      "$out/compare/closed_loop.png" \
      "$out/closed_loop_python/"*.png "$out/campaign_dask/campaign.png"
  }
  measure pictures "the pictures of the guides" pictures
  if [ $update = 1 ] && [ $quick = 0 ]; then
    cp "$out/closed_loop/closed_loop.png" docs/closed_loop.png
    cp "$out/campaign/campaign.png" docs/campaign.png
    cp "$out/closed_loop_python/"*.png docs/closed_loop_python.png
    cp "$out/campaign_dask/campaign.png" docs/campaign_dask.png
    cp "$out/compare/closed_loop.png" docs/closed_loop_compare.png
    cp "$out/campaign/worst_run.png" docs/campaign_worst_run.png
    echo "figures: pictures copied into docs/"
  fi
fi
if want firmware; then
  firmware() {
    cmake -S examples/cortex_m7 -B build/figures-m7 \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/cortex-m7.cmake" > /dev/null
    cmake --build build/figures-m7 -j "$jobs" > /dev/null
    timeout 900 qemu-system-arm -M mps2-an500 -nographic -monitor none -serial none -icount shift=0 \
      -semihosting-config enable=on,target=native -kernel build/figures-m7/firmware.elf \
      > "$out/firmware-run.txt" 2>&1
    # "us N": N microseconds of the emulated clock, a thousand instructions each.
    "$python" - "$out/firmware-run.txt" <<'MEDIAN'
import statistics, sys
runs = {"scenario table": [], "closed loops": []}
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) > 2 and f[1] == "flag" and f[0] != "budget":
        runs["closed loops" if f[0] == "closed_loop" else "scenario table"].append(float(f[-1]))
for name, us in runs.items():
    print(f"instructions per solve, {name}: median {statistics.median(us) / 1000:.2f} M over {len(us)} solves")
MEDIAN
    grep -E '^(budget|stack)' "$out/firmware-run.txt"
    "$python" examples/cortex_m7/firmware_report.py footprint build/figures-m7/firmware.map
  }
  measure firmware "Cortex-M7: instructions per solve (qemu, 1 ns each) and footprint" firmware
fi
echo "figures: $summary"
