#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Same-run comparison of this tree's build with the build of an earlier
# commit: the golden records (NaNs alike), instructions per phase and per
# solve (callgrind), time per phase, one Newton system and the scenario
# solves, the two builds taking turns so that machine load hits both alike.
#
#   bench/perf/compare_builds.sh [BASELINE_COMMIT] [ROUNDS]
#
# BASELINE_COMMIT defaults to the kernels before the second round of speed
# work. Environment: BUILD (this tree's build directory, default
# build/release), CMAKE_ARGS (extra configure arguments for both builds,
# e.g. -DQUOLEX3_NATIVE=ON), JOBS (default 4). The baseline is exported with
# git archive into build/baseline-<commit>/ and built there.
set -euo pipefail
cd "$(dirname "$0")/../.."
base=${1:-b475e5e}
rounds=${2:-5}
build=${BUILD:-build/release}
jobs=${JOBS:-4}
read -r -a extra <<< "${CMAKE_ARGS:-}"
targets=(golden_record phase_table callgrind_solve bench_linalg bench_solver)
old=build/baseline-$base

if [ ! -f "$old/src/CMakeLists.txt" ]; then
  mkdir -p "$old/src"
  git archive "$base" | tar -x -C "$old/src"
fi
for b in "$old/src:$old/build" ".:$build"; do
  cmake -S "${b%%:*}" -B "${b#*:}" -DCMAKE_BUILD_TYPE=Release -DQUOLEX3_BUILD_MEX=OFF \
    -DQUOLEX3_BUILD_IPOPT_COMPARE=OFF "${extra[@]}" > /dev/null
  cmake --build "${b#*:}" -j "$jobs" --target "${targets[@]}" > /dev/null
done
o=$old/build/bench
n=$build/bench
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== golden records"
"$o/perf/golden_record" "$tmp/old.txt" > /dev/null
"$n/perf/golden_record" "$tmp/new.txt" > /dev/null
python3 bench/perf/golden_compare.py exact "$tmp/old.txt" "$tmp/new.txt"

count() {  # count PROGRAM ARGS...: "instructions solves iterations" under callgrind
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=/dev/null "$@" 2>&1 |
    awk '/Collected :/ { c = $NF } /^solves / { s = $2; i = $4 } END { print c + 0, s + 0, i + 0 }'
}
median_of() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
per() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b > 0 ? a / b : 0) }'; }

# Instructions per solve over the whole scenario table where both builds
# can count it (one solve of each scenario after its warm-up), else turn_25.
set_args=(table)
set_name="per solve, mean over the scenario table"
for p in "$o/perf/phase_table" "$n/perf/phase_table"; do
  "$p" count all table 2>/dev/null | grep -q '^solves ' || { set_args=(); set_name="turn_25"; }
done
echo
echo "== instructions (callgrind; $set_name)"
printf "%-16s %12s %12s %8s %14s\n" "" "baseline" "this tree" "old/new" "new per iter"
for ph in $("$n/perf/phase_table" phases) all; do
  read -r a sa ia <<< "$(count "$o/perf/phase_table" count "$ph" "${set_args[@]}")"
  read -r b sb ib <<< "$(count "$n/perf/phase_table" count "$ph" "${set_args[@]}")"
  [ "$sa" -gt 0 ] || sa=1
  [ "$sb" -gt 0 ] || sb=1
  printf "%-16s %12s %12s %8s %14s\n" "phase $ph" "$(per "$a" "$sa")" "$(per "$b" "$sb")" \
    "$(ratio "$(per "$a" "$sa")" "$(per "$b" "$sb")")" "$(per "$b" "$ib")"
done
read -r a sa ia <<< "$(count "$o/perf/callgrind_solve" solve "${set_args[@]}")"
read -r b sb ib <<< "$(count "$n/perf/callgrind_solve" solve "${set_args[@]}")"
[ "$sa" -gt 0 ] || sa=1
[ "$sb" -gt 0 ] || sb=1
printf "%-16s %12s %12s %8s %14s\n" "solve" "$(per "$a" "$sa")" "$(per "$b" "$sb")" \
  "$(ratio "$(per "$a" "$sa")" "$(per "$b" "$sb")")" "$(per "$b" "$ib")"
read -r a _ <<< "$(count "$o/perf/callgrind_solve" newton)"
read -r b _ <<< "$(count "$n/perf/callgrind_solve" newton)"
printf "%-16s %12s %12s %8s\n" "newton system" "$a" "$b" "$(ratio "$a" "$b")"

echo
echo "== time per phase (us per solve, median over the scenario table; $rounds rounds each, alternating)"
for r in $(seq "$rounds"); do
  "$o/perf/phase_table" time 100 > "$tmp/po$r.txt"
  "$n/perf/phase_table" time 100 > "$tmp/pn$r.txt"
done
printf "%-10s %10s %10s %8s\n" phase baseline "this tree" old/new
for ph in $("$n/perf/phase_table" phases) sum solve; do
  a=$(cat "$tmp"/po*.txt | awk -v p="$ph" '$1 == p { print $2 }' | median_of)
  b=$(cat "$tmp"/pn*.txt | awk -v p="$ph" '$1 == p { print $2 }' | median_of)
  printf "%-10s %10s %10s %8s\n" "$ph" "$a" "$b" "$(ratio "$a" "$b")"
done

echo
echo "== one Newton system (bench_linalg stagewise, ns; median of $rounds alternating runs)"
csv() {  # csv BENCHMARK FILTER: the run's CSV lines, quotes removed
  "$1" --benchmark_filter="$2" --benchmark_min_time=0.2 --benchmark_out="$tmp/run.csv" \
    --benchmark_out_format=csv > /dev/null 2>&1
  tr -d '"' < "$tmp/run.csv"
}
for r in $(seq "$rounds"); do
  csv "$o/linalg/bench_linalg" '^stagewise$' | awk -F, '$1 == "stagewise" { print $3 }' >> "$tmp/lo.txt"
  csv "$n/linalg/bench_linalg" '^stagewise$' | awk -F, '$1 == "stagewise" { print $3 }' >> "$tmp/ln.txt"
done
a=$(median_of < "$tmp/lo.txt")
b=$(median_of < "$tmp/ln.txt")
printf "%-16s %10.0f %10.0f %8s\n" "newton system" "$a" "$b" "$(ratio "$a" "$b")"

echo
echo "== full solves (bench_solver scenarios: median over the table of us per solve and per iteration)"
solver_medians() {  # prints "per_solve per_iteration" medians over the scenario table
  csv "$1" BM_Scenario |
    awk -F, '$1 == "name" { for (i = 1; i <= NF; ++i) col[$i] = i; next }
             { print $col["us_per_solve"], $col["us_per_iteration"] }' > "$tmp/s.txt"
  echo "$(cut -d' ' -f1 "$tmp/s.txt" | median_of) $(cut -d' ' -f2 "$tmp/s.txt" | median_of)"
}
for r in $(seq "$rounds"); do
  solver_medians "$o/solver/bench_solver" >> "$tmp/so.txt"
  solver_medians "$n/solver/bench_solver" >> "$tmp/sn.txt"
done
for c in 1 2; do
  a=$(cut -d' ' -f$c "$tmp/so.txt" | median_of)
  b=$(cut -d' ' -f$c "$tmp/sn.txt" | median_of)
  label=$([ "$c" = 1 ] && echo "us per solve" || echo "us per iteration")
  printf "%-16s %10.1f %10.1f %8s\n" "$label" "$a" "$b" "$(ratio "$a" "$b")"
done
