# SPDX-License-Identifier: BSD-2-Clause
"""Parallel solves: solve_many against solves one after the other, Python
threads on Solvers of their own, and one Solver shared by two threads."""
import os
import subprocess
import sys
import threading

import numpy as np
import pytest

import quolex3
from helpers import SCENARIOS, assert_same_result, needs_reference, problem

pytestmark = needs_reference


def _batch():
    """The scenario table, with failing rows among them (-6 at the initial
    point, -5) and a warm start from another problem's solution."""
    rows = [problem(sc) for sc in SCENARIOS]
    x0, xinit, p = problem(SCENARIOS[4])
    rows.insert(2, (x0, np.where(np.arange(6) == 1, np.nan, xinit), p))
    rows.insert(5, (x0, xinit, np.where(np.arange(50) == 3, np.inf, p)))
    rows.append((quolex3.Solver().solve(*problem(SCENARIOS[5])).solution.reshape(-1), xinit, p))
    return [np.array(column) for column in zip(*rows)]


BATCH = _batch() if SCENARIOS else None


def _serial(x0, xinit, p):
    """Each row on a new Solver, one after the other."""
    return [quolex3.Solver().solve(a, b, c) for a, b, c in zip(x0, xinit, p)]


def _assert_rows_match(many, serial):
    assert many.exitflag.shape == (len(serial),) and many.solution.shape == (len(serial), 10, 17)
    for i, r in enumerate(serial):
        row = quolex3.Info(*(field[i] for field in many.info))
        assert_same_result(quolex3.Result(many.exitflag[i], many.solution[i], row),
                           r.exitflag, r.solution, r.info)


def test_batch_covers_several_exit_flags():
    flags = {int(r.exitflag) for r in _serial(*BATCH)}
    assert {1, -5, -6} <= flags


@pytest.mark.parametrize("threads", [1, 2, 3, 8, None])
def test_solve_many_matches_serial_solves(threads):
    _assert_rows_match(quolex3.solve_many(*BATCH, threads=threads), _serial(*BATCH))


def test_solve_many_takes_stage_matrices():
    x0, xinit, p = BATCH
    a = quolex3.solve_many(x0.reshape(-1, 10, 17), xinit, p.reshape(-1, 10, 5), threads=2)
    b = quolex3.solve_many(x0, xinit, p, threads=2)
    _assert_rows_match(a, _serial(x0, xinit, p))
    assert np.array_equal(a.exitflag, b.exitflag)


def test_solve_many_of_no_problems():
    r = quolex3.solve_many(np.zeros((0, 170)), np.zeros((0, 6)), np.zeros((0, 50)))
    assert r.exitflag.shape == (0,) and r.solution.shape == (0, 10, 17)
    assert all(field.shape == (0,) for field in r.info)


def test_threads_with_their_own_solvers_at_once():
    """Four threads each solve the batch in its own order, several times over."""
    expected = _serial(*BATCH)
    n = len(expected)
    start = threading.Barrier(4)
    results = {}

    def worker(t):
        s = quolex3.Solver()
        order = np.random.default_rng(t).permutation(n).tolist() * 3
        start.wait()
        results[t] = [(i, s.solve(BATCH[0][i], BATCH[1][i], BATCH[2][i])) for i in order]

    threads = [threading.Thread(target=worker, args=(t,)) for t in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    for t in range(4):
        for i, r in results[t]:
            # A failing row keeps the record of the thread's previous row:
            # compare only the rows whose solve writes the solution.
            if int(r.exitflag) == 1:
                assert_same_result(r, expected[i].exitflag, expected[i].solution, expected[i].info)
            else:
                assert r.exitflag == expected[i].exitflag


def test_one_solver_in_two_threads_refuses_the_second_call():
    """Two threads on one Solver: whichever call comes while the other
    solves is refused; every solve that runs gives the right result."""
    s = quolex3.Solver()
    args = problem(SCENARIOS[0])
    expected = quolex3.Solver().solve(*args)
    done = threading.Event()
    solved, refused = [], []

    def attempt():
        try:
            solved.append(s.solve(*args))
        except RuntimeError as e:
            refused.append(str(e))

    def keep_solving():
        try:
            for _ in range(100):
                attempt()
        finally:
            done.set()

    th = threading.Thread(target=keep_solving)
    th.start()
    while not done.is_set():
        attempt()
    th.join()
    assert refused and all("already solving" in e for e in refused)
    assert solved
    for r in solved:
        assert_same_result(r, expected.exitflag, expected.solution, expected.info)


def test_records_read_while_another_thread_solves_are_a_finished_solves():
    """Solver.info and .solution read while another thread solves on the
    same Solver give the records of the last finished solve, never a solve
    in progress (its iteration count, objective and timings change as it
    runs)."""
    s = quolex3.Solver()
    args = problem(SCENARIOS[0])
    finished = s.solve(*args)
    done = threading.Event()

    def keep_solving():
        try:
            for _ in range(100):
                s.solve(*args)
        finally:
            done.set()

    th = threading.Thread(target=keep_solving)
    th.start()
    reads = 0
    while not done.is_set():
        info, solution = s.info, s.solution
        assert info[:8] == finished.info[:8] and info.fevalstime > 0
        assert np.array_equal(solution, finished.solution)
        reads += 1
    th.join()
    assert reads > 100


# A child process for the tests that need one of their own: a batch of
# straight-road problems, the extension as the tests load it.
_CHILD_SETUP = """
import os, resource, signal, sys, threading, time
import numpy as np
import quolex3
x = [0.0, 15 / quolex3.WHEEL_RADIUS, 15 / quolex3.WHEEL_RADIUS, 0.0, 15.0, 0.0]
def batch(n):
    return (np.tile([0.01] * 8 + [0.2, 0.0, 0.05] + x, (n, 10)), np.tile(x, (n, 1)),
            np.tile([0.2, 0.0, 0.05, 600.0, 0.1], (n, 10)))
"""


def _child(code, timeout=120):
    r = subprocess.run([sys.executable, "-c", _CHILD_SETUP + code], capture_output=True, text=True,
                       timeout=timeout)
    assert r.returncode == 0, r.stderr
    return r.stdout.split()


def test_ctrl_c_stops_solve_many_before_the_batch_ends():
    """SIGINT during solve_many raises KeyboardInterrupt within a few rows'
    time: the workers get no new rows. The batch would take 100 times the
    time of its first 1 %."""
    out = _child("""
small = batch(200)
t0 = time.perf_counter(); quolex3.solve_many(*small, threads=1); small_time = time.perf_counter() - t0
big = batch(20000)
threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT)).start()
t0 = time.perf_counter()
try:
    quolex3.solve_many(*big, threads=1)
    print("finished", time.perf_counter() - t0, 100 * small_time)
except KeyboardInterrupt:
    print("interrupted", time.perf_counter() - t0, 100 * small_time)
r = quolex3.solve_many(*small, threads=2)
print((r.exitflag == 1).all())
""")
    outcome, elapsed, whole_batch, after = out[0], float(out[1]), float(out[2]), out[3]
    assert outcome == "interrupted"
    assert elapsed < 0.25 * whole_batch, (elapsed, whole_batch)
    assert after == "True"  # solve_many works again afterwards


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer runtimes need more address space than the limit leaves")
def test_worker_threads_that_cannot_start_are_named():
    """With the address space limited so that only a few thread stacks fit,
    solve_many(threads=64) raises RuntimeError saying which worker thread
    failed and to ask for fewer; the process goes on."""
    out = _child("""
with open("/proc/self/status") as f:
    vm = next(int(l.split()[1]) for l in f if l.startswith("VmSize:")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (vm + (100 << 20), resource.RLIM_INFINITY))
try:
    quolex3.solve_many(*batch(64), threads=64)
    print("started")
except RuntimeError as e:
    print(str(e).replace(" ", "_"))
r = quolex3.solve_many(*batch(4), threads=2)
print((r.exitflag == 1).all())
""")
    message, after = out
    assert "could_not_start_worker_thread" in message and "fewer_threads" in message, message
    assert after == "True"


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork()")
def test_fork_while_another_thread_solves():
    """The child of a fork() taken while another thread solves on the
    module's Solver (and on one of its own) solves on both: that thread is
    not in the child. Forked again and again while the thread solves in a
    loop, so that most forks fall inside a solve."""
    x0, xinit, p = problem(SCENARIOS[3])
    own = quolex3.Solver()
    stop = threading.Event()

    def keep_solving():
        while not stop.is_set():
            quolex3.solve(x0, xinit, p)
            own.solve(x0, xinit, p)

    worker = threading.Thread(target=keep_solving)
    worker.start()
    statuses = []
    try:
        for _ in range(20):
            pid = os.fork()
            if pid == 0:
                ok = (quolex3.solve(x0, xinit, p).exitflag == quolex3.ExitFlag.OPTIMAL and
                      own.solve(x0, xinit, p).exitflag == quolex3.ExitFlag.OPTIMAL)
                os._exit(0 if ok else 1)
            statuses.append(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
    finally:
        stop.set()
        worker.join()
    assert statuses == [0] * 20
