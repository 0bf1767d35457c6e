#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Under a two-CPU affinity mask (taskset) every default thread or worker
# count is 2, not the machine's processor count.
#   affinity_check.sh CLOSED_LOOP PYTHON EXAMPLES_DIR [BENCH_THREADS] [BUDGET] [BENCH_PYTHON]
# The Python programs need quolex3 on PYTHONPATH.
set -euo pipefail
# An absent program is given as "-".
closed_loop=$1 python=$2 examples=$3 bench_threads=${4:--} budget=${5:--} bench_python=${6:--}
[ "$bench_threads" != - ] || bench_threads=
[ "$budget" != - ] || budget=
[ "$bench_python" != - ] || bench_python=
command -v taskset >/dev/null || { echo "taskset not found (Debian package util-linux)" >&2; exit 1; }
# Two CPUs of this process's own mask.
cpus=$("$python" -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
[ "${cpus/,/}" != "$cpus" ] || { echo "needs two CPUs, has only $cpus" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
# expect WHAT PATTERN COMMAND...: the command's output under the mask holds PATTERN.
expect() {
  local what=$1 pattern=$2
  shift 2
  local out
  out=$(taskset -c "$cpus" "$@" 2>&1) || { echo "FAIL $what: exit status $?: $out" >&2; failed=1; return; }
  # Help text wraps: match on the output as one line as well.
  if grep -qE -- "$pattern" <<<"$out" || tr -s ' \n' ' ' <<<"$out" | grep -qE -- "$pattern"; then
    echo "ok   $what"
  else
    echo "FAIL $what: no '$pattern' in:" >&2
    head -n 20 <<<"$out" >&2
    failed=1
  fi
}
expect "closed_loop --campaign" "^campaign: 4 runs on 2 threads" \
  "$closed_loop" --campaign --manoeuvres step-steer --speeds 60,80 --amplitude-scales 1 \
  --duration 0.1 --quiet --no-plot --out "$work/campaign"
expect "campaign_dask.py --workers" "default: the 2 CPUs" "$python" "$examples/campaign_dask.py" --help
if [ -n "$bench_threads" ]; then
  expect "bench_threads" "threads:2$" "$bench_threads" --benchmark_list_tests
  out=$(taskset -c "$cpus" "$bench_threads" --benchmark_list_tests)
  if grep -qE "threads:([3-9]|[1-9][0-9])" <<<"$out"; then
    echo "FAIL bench_threads: more than 2 threads listed" >&2
    failed=1
  fi
fi
[ -z "$budget" ] || expect "budget --load" "load: 2 busy processes on 2 usable CPUs" \
  "$budget" --solves 1 --cases 1 --budgets 0.001
[ -z "$bench_python" ] || expect "bench_python.py --threads" "up to the 2 CPUs" \
  "$python" "$bench_python" --help
exit "$failed"
