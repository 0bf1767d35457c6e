#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Benchmark of the Python package (not a test):

1. the overhead of one Solver.solve call over the C solve: the wall time of
   the call minus the solve's own solvetime (entry to exit of the C solve),
   per call, for NumPy float64 inputs and for lists;
2. solve_many throughput against the number of threads;
3. Python threads, each with a Solver of its own (the GIL is released
   during the solve).

The problems are the 300 solves of the demo's sine-with-dwell closed loop
(examples/closed_loop.py), recorded once.

    PYTHONPATH=build/release/python python3 bench/python/bench_python.py
"""
import argparse
import os
import statistics
import sys
import threading
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "examples"))
import closed_loop as cl  # noqa: E402
import quolex3  # noqa: E402


class _Recorder:
    """A Solver that keeps the arguments of every solve."""

    def __init__(self):
        self.solver = quolex3.Solver()
        self.problems = []

    def solve(self, *args):
        self.problems.append([np.array(a, dtype=np.float64) for a in args[:3]])
        return self.solver.solve(*args)


def closed_loop_problems():
    rec = _Recorder()
    controller = cl.Controller(solver=rec)
    s = cl.SimulationSettings(driver=cl.DriverSettings(set_speed=80 / 3.6), duration=6.0)
    x = cl.rolling_state(s.driver.set_speed)
    for i in range(int(round(s.duration / cl.SAMPLE_TIME))):
        request = cl.driver_at(s.driver, i * cl.SAMPLE_TIME, x[4])
        step = controller.step(x, request)
        x = cl.plant_sample(x, step.applied, cl.stage_parameters(request, s.mpc)[:5], s.substeps)
    x0, xinit, p = (np.array(column) for column in zip(*rec.problems))
    return x0.reshape(-1, 170), xinit, p


def overhead(x0, xinit, p, repeats, as_lists):
    """Median and mean per-call overhead (s) and median solvetime (s)."""
    s = quolex3.Solver()
    args = [(a.tolist(), b.tolist(), c.tolist()) if as_lists else (a, b, c) for a, b, c in zip(x0, xinit, p)]
    extra, solve = [], []
    for _ in range(repeats):
        for a, b, c in args:
            t0 = time.perf_counter()
            r = s.solve(a, b, c)
            wall = time.perf_counter() - t0
            extra.append(wall - r.info.solvetime)
            solve.append(r.info.solvetime)
    return statistics.median(extra), statistics.fmean(extra), statistics.median(solve)


def many_throughput(x0, xinit, p, threads, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        quolex3.solve_many(x0, xinit, p, threads=threads)
        best = min(best, time.perf_counter() - t0)
    return len(x0) / best


def python_threads_throughput(x0, xinit, p, threads, repeats):
    rows = list(zip(x0, xinit, p))
    best = float("inf")
    for _ in range(repeats):
        barrier = threading.Barrier(threads + 1)

        def work(t):
            s = quolex3.Solver()
            barrier.wait()
            for a, b, c in rows[t::threads]:
                s.solve(a, b, c)

        pool = [threading.Thread(target=work, args=(t,)) for t in range(threads)]
        for th in pool:
            th.start()
        barrier.wait()
        t0 = time.perf_counter()
        for th in pool:
            th.join()
        best = min(best, time.perf_counter() - t0)
    return len(rows) / best


def usable_cpus() -> int:
    """The CPUs this process may run on: its affinity mask (a job under
    taskset or in a cpuset), else every processor."""
    if hasattr(os, "process_cpu_count"):  # Python 3.13
        return os.process_cpu_count() or 1
    try:
        return len(os.sched_getaffinity(0)) or 1
    except AttributeError:
        return os.cpu_count() or 1


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--repeats", type=int, default=5, help="passes over the 300 problems per measurement")
    ap.add_argument("--threads", default=None, help="comma-separated thread counts (default 1, 2, 4, ... up to the %d CPUs "
                    "this process may use)" % usable_cpus())
    ap.add_argument("--copies", type=int, default=4, help="copies of the 300 problems in one solve_many call")
    a = ap.parse_args()
    cores = usable_cpus()
    counts = [int(t) for t in a.threads.split(",")] if a.threads else sorted(
        {1 << i for i in range(cores.bit_length()) if 1 << i <= cores} | {cores})

    x0, xinit, p = closed_loop_problems()
    print("problems: %d solves of the sine-with-dwell closed loop; %d cores" % (len(x0), cores))
    for lists in (False, True):
        med, mean, solve = overhead(x0, xinit, p, a.repeats, lists)
        print("Solver.solve overhead, %s inputs: median %.2f us, mean %.2f us per call; "
              "median C solve %.1f us; overhead %.2f %% of a solve"
              % ("list" if lists else "float64 array", 1e6 * med, 1e6 * mean, 1e6 * solve, 100 * med / solve))

    X0, XI, P = (np.tile(v, (a.copies, 1)) for v in (x0, xinit, p))
    print("\n| threads | solve_many solves/s | speed-up | Python threads solves/s | speed-up |")
    print("|---:|---:|---:|---:|---:|")
    base_many = base_py = None
    for t in counts:
        many = many_throughput(X0, XI, P, t, max(1, a.repeats // 2))
        py = python_threads_throughput(X0, XI, P, t, max(1, a.repeats // 2))
        base_many = base_many or many
        base_py = base_py or py
        print("| %d | %.0f | %.2f | %.0f | %.2f |" % (t, many, many / base_many, py, py / base_py), flush=True)


if __name__ == "__main__":
    main()
