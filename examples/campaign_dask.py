#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Closed-loop campaign on Dask: many closed-loop runs over a grid of
manoeuvres, speeds, steering amplitudes and slip bounds, each with the
controller and in open loop, one Dask task per point (its two runs). The results are gathered
into one table (CSV, one row per run, in the format of the C++ campaign
`closed_loop --campaign`), a summary per manoeuvre and a picture.

    # a LocalCluster with one worker process per CPU this process may use
    PYTHONPATH=build/release/python python3 examples/campaign_dask.py --out out/campaign_py
    # an existing cluster (dask scheduler / dask worker --nthreads 1); quolex3
    # importable on the workers
    python3 examples/campaign_dask.py --scheduler tcp://10.0.0.5:8786
    # no Dask: the same runs one after the other in this process
    python3 examples/campaign_dask.py --serial

A task runs one whole closed loop in C++ (quolex3.closed_loop_run: the
closed-loop library through the Python package), so a worker is as fast as a
thread of the C++ campaign; --python-plant runs the readable Python loop of
examples/closed_loop.py instead (the same table, slower). Each run solves on
a workspace of its own, so the table (the solve times aside) is the same bit
for bit whatever the scheduler, the number of workers and the order in
which the tasks finish.

Each row is appended to campaign.csv.partial as its run finishes; the
finished campaign.csv is in case order. After a lost scheduler or Ctrl-C,
--resume runs only the runs missing from the output folder.

For sine-with-dwell the table holds the criteria of stability-control
tests: the yaw rate 1.0 s and 1.75 s after the end of steer as a share of
its peak after the steer's sign change, and the lateral displacement 1.07 s
after the steer begins.
"""
from __future__ import annotations

import argparse
import logging
import math
import os
import struct
import sys
import time
import uuid
from dataclasses import dataclass
from typing import Callable, Dict, List, Optional, Sequence

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import closed_loop as cl  # noqa: E402  (the demo's loop, shipped to the workers too)
import quolex3  # noqa: E402

YAW_RATIO_1000_LIMIT = 0.35
YAW_RATIO_1750_LIMIT = 0.20
LATERAL_DISPLACEMENT_MIN = 1.83   # m
LATERAL_DISPLACEMENT_TIME = 1.07  # s after the steer begins
MANOEUVRE_NUMBER = {m: i for i, m in enumerate(cl.MANOEUVRES)}


@dataclass(frozen=True)
class Case:
    index: int          # position in the whole campaign
    manoeuvre: str
    speed_kmh: float
    amplitude: float    # rad
    slip_bound: float   # rad, the controller's bound p[4]
    open_loop: bool


def campaign_cases(manoeuvres: Sequence[str], speeds_kmh: Sequence[float],
                   amplitude_scales: Sequence[float], slip_bounds: Sequence[float]) -> List[Case]:
    """The grid, each point with the controller and then in open loop; the
    amplitudes are scales of the manoeuvre's default amplitude."""
    cases: List[Case] = []
    for m in manoeuvres:
        for speed in speeds_kmh:
            for scale in amplitude_scales:
                for slip in slip_bounds:
                    for open_loop in (False, True):
                        cases.append(Case(len(cases), m, float(speed), scale * cl.DEFAULT_AMPLITUDE[m],
                                          float(slip), open_loop))
    return cases


class _Rng:
    """splitmix64, as the C++ campaign draws: the same numbers everywhere."""

    def __init__(self, seed: int):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self) -> int:
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def between(self, values: Sequence[float]) -> float:
        lo, hi = min(values), max(values)
        return lo + (self.next() >> 11) * 2.0 ** -53 * (hi - lo)


def random_cases(manoeuvres: Sequence[str], speeds_kmh: Sequence[float], amplitude_scales: Sequence[float],
                 slip_bounds: Sequence[float], draws: int, seed: int = 1) -> List[Case]:
    """draws random points, each knob uniform between the smallest and the
    largest value of its list, each with the controller and in open loop."""
    r = _Rng(seed)
    cases: List[Case] = []
    for _ in range(draws):
        m = manoeuvres[r.next() % len(manoeuvres)]
        speed = r.between(speeds_kmh)
        amplitude = r.between(amplitude_scales) * cl.DEFAULT_AMPLITUDE[m]
        slip = r.between(slip_bounds)
        for open_loop in (False, True):
            cases.append(Case(len(cases), m, speed, amplitude, slip, open_loop))
    return cases


def campaign_key(cases: Sequence[Case], duration: float) -> int:
    """FNV-1a fingerprint of the case list and the run length, as the C++
    campaign computes it (its shards and merges recognise the file)."""
    h = 0xcbf29ce484222325

    def mix(data: bytes) -> None:
        nonlocal h
        for b in data:
            h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF

    mix(struct.pack("=d", duration))
    for c in cases:
        mix(struct.pack("=3i", c.index, MANOEUVRE_NUMBER[c.manoeuvre], int(c.open_loop)))
        mix(struct.pack("=3d", c.speed_kmh, c.amplitude, c.slip_bound))
    return h


# ---- Criteria -------------------------------------------------------------
def _at_time(t: Sequence[float], v: Sequence[float], T: float) -> float:
    """The sampled signal at time T (linear between samples); NaN outside."""
    if not t or T < t[0] or T > t[-1]:
        return math.nan
    i = 0
    while i + 1 < len(t) and t[i + 1] <= T:
        i += 1
    if i + 1 == len(t):
        return v[i]
    w = (T - t[i]) / (t[i + 1] - t[i])
    return v[i] + w * (v[i + 1] - v[i])


def lateral_positions(rows: Sequence[cl.Row]) -> List[float]:
    """Lateral position of the centre of gravity from the initial path
    (trapezoidal rule on the sampled yaw rate, speed and sideslip)."""
    y = [0.0] * len(rows)
    heading = 0.0
    for i in range(1, len(rows)):
        a, b = rows[i - 1].state, rows[i].state
        h = rows[i].t - rows[i - 1].t
        previous_heading = heading
        heading += 0.5 * h * (a[5] + b[5])
        y[i] = y[i - 1] + 0.5 * h * (a[4] * math.sin(previous_heading + a[3]) +
                                     b[4] * math.sin(heading + b[3]))
    return y


def sine_with_dwell_criteria(rows: Sequence[cl.Row], d: cl.DriverSettings) -> Dict[str, float]:
    """Peak yaw rate after the steer's sign change (signed), the yaw rate
    1.0 s and 1.75 s after the end of steer over that peak, and the lateral
    displacement 1.07 s after the steer begins; NaN where the run ends too
    early."""
    sign_change = d.start + 0.5 / d.sine_frequency
    end_of_steer = cl.manoeuvre_end(d)
    t = [r.t for r in rows]
    yaw = [r.state[5] for r in rows]
    peak = 0.0
    for ti, v in zip(t, yaw):
        if ti >= sign_change and abs(v) > abs(peak):
            peak = v
    covered = bool(rows) and t[-1] >= end_of_steer + 1.75
    return {
        "peak_yaw_rate": peak,
        "yaw_ratio_1000": _at_time(t, yaw, end_of_steer + 1.0) / peak if covered else math.nan,
        "yaw_ratio_1750": _at_time(t, yaw, end_of_steer + 1.75) / peak if covered else math.nan,
        "lateral_displacement": abs(_at_time(t, lateral_positions(rows), d.start + LATERAL_DISPLACEMENT_TIME)),
    }


# ---- One run --------------------------------------------------------------
def case_settings(c: Case, duration: float = 0.0, timeout: float = 0.0) -> cl.SimulationSettings:
    driver = cl.DriverSettings(kind=c.manoeuvre, set_speed=c.speed_kmh / 3.6, amplitude=c.amplitude)
    return cl.SimulationSettings(driver=driver, mpc=cl.MpcSettings(slip_bound=c.slip_bound, timeout=timeout),
                                 open_loop=c.open_loop,
                                 duration=duration if duration > 0 else math.ceil(cl.manoeuvre_end(driver)) + 3.0)


def run_case_in_python(c: Case, duration: float = 0.0, timeout: float = 0.0) -> dict:
    """One run of the readable Python loop (examples/closed_loop.py): its
    row of the table."""
    s = case_settings(c, duration, timeout)
    rows = cl.run_closed_loop(s)
    summary = cl.summarise(rows)
    r = {"case": c, "solves": 0, "exitflags": {}, "fallbacks": 0, "it_mean": 0.0, "it_max": 0,
         "time_median": 0.0, "time_p99": 0.0, "time_max": 0.0,
         "peak_sideslip": summary["peak_sideslip"], "peak_yaw_rate": summary["peak_yaw_rate"],
         "final_speed": summary["final_speed"], "criteria": None}
    if not c.open_loop:
        r.update(solves=summary["solves"], exitflags=summary["exitflags"], fallbacks=summary["fallbacks"],
                 it_max=summary["it_max"], time_median=summary["time_median"], time_p99=summary["time_p99"],
                 time_max=summary["time_max"],
                 it_mean=sum(row.step.iterations for row in rows) / len(rows) if rows else 0.0)
    if c.manoeuvre == "sine-with-dwell":
        r["criteria"] = sine_with_dwell_criteria(rows, s.driver)
    return r


def run_case(c: Case, duration: float = 0.0, timeout: float = 0.0, python_plant: bool = False) -> dict:
    """One closed-loop run (a Dask task): its row of the table, the whole
    loop in C++ unless python_plant."""
    if python_plant:
        return run_case_in_python(c, duration, timeout)
    r = quolex3.closed_loop_run(c.manoeuvre, c.speed_kmh, c.amplitude, c.slip_bound, c.open_loop,
                                duration, timeout)
    r["case"] = c
    return r


def run_point(cases: Sequence[Case], duration: float = 0.0, timeout: float = 0.0,
              python_plant: bool = False) -> List[dict]:
    """The runs of one point of the grid, with the controller and in open
    loop (a Dask task: an open-loop run alone would be too short a task)."""
    return [run_case(c, duration, timeout, python_plant) for c in cases]


# ---- Runs on Dask or here -------------------------------------------------
def usable_cpus() -> int:
    """The CPUs this process may run on: its affinity mask (a job under
    taskset or in a cpuset), else every processor."""
    if hasattr(os, "process_cpu_count"):  # Python 3.13
        return os.process_cpu_count() or 1
    try:
        return len(os.sched_getaffinity(0)) or 1
    except AttributeError:
        return os.cpu_count() or 1


class Progress:
    """The progress bar on standard error with the time so far and the time
    still to go (from the runs of this process), and notes between redraws;
    silent when not shown."""

    def __init__(self, total: int, done: int = 0, shown: bool = True):
        self.total, self.done, self.first, self.shown = total, done, done, shown
        self.start = time.monotonic()
        self.drawn = -1.0

    def step(self) -> None:
        self.done += 1
        self.draw()

    def draw(self, force: bool = False) -> None:
        now = time.monotonic() - self.start
        if not self.shown or (not force and self.done != self.total and now - self.drawn < 0.1):
            return
        self.drawn = now
        width = 40
        filled = width * self.done // self.total if self.total else width
        left = ""
        if self.first < self.done < self.total:
            left = ", %.0f s to go" % (now / (self.done - self.first) * (self.total - self.done))
        sys.stderr.write("\r[%s%s] %d/%d runs  %.1f s%s   " % ("#" * filled, "." * (width - filled), self.done,
                                                              self.total, now, left))
        if self.done == self.total:
            sys.stderr.write("\n")
        sys.stderr.flush()

    def note(self, message: str) -> None:
        """A line of its own, the bar drawn again below it."""
        sys.stderr.write(("\r%-80s\n" % message) if self.shown else message + "\n")
        sys.stderr.flush()
        if self.done < self.total:
            self.draw(force=True)


class SchedulerLost(Exception):
    pass


def one_line(e: BaseException) -> str:
    """An exception as one line: its type and the first line of its message."""
    text = str(e).strip().splitlines()
    return type(e).__name__ + (": " + text[0][:200] if text else "")


def case_label(c: Case) -> str:
    return "run %d (%s, %s, %.1f km/h)" % (c.index, c.manoeuvre, "open loop" if c.open_loop else "controller",
                                          c.speed_kmh)


def run_serial(cases: Sequence[Case], duration: float = 0.0, timeout: float = 0.0,
               progress: Optional[Progress] = None, on_result: Optional[Callable[[dict], None]] = None,
               python_plant: bool = False) -> List[dict]:
    """The runs one after the other here; the results in case order."""
    results = []
    for c in cases:
        results.append(run_case(c, duration, timeout, python_plant))
        if on_result:
            on_result(results[-1])
        if progress:
            progress.step()
    return results


def run_on_dask(client, cases: Sequence[Case], duration: float = 0.0, timeout: float = 0.0,
                progress: Optional[Progress] = None, on_result: Optional[Callable[[dict], None]] = None,
                python_plant: bool = False, notice_after: float = 10.0) -> List[dict]:
    """One task per point of the grid (its run with the controller and its
    open-loop run) on the client's cluster; the results in case order. Each
    future is released as soon as its rows are read, so a worker lost later
    costs no finished run. Workers lost or joined, a wait of
    notice_after s without any, and each failed run (one line each) are
    reported through progress.note. Raises SchedulerLost when the
    scheduler goes away, RuntimeError naming the count when runs failed
    (the others are handed to on_result all the same).

    The workers get this file and closed_loop.py; quolex3 must be
    importable there (installed, or on their PYTHONPATH)."""
    from distributed import as_completed

    note = progress.note if progress else (lambda m: print(m, file=sys.stderr))
    here = os.path.dirname(os.path.abspath(__file__))
    for name in ("closed_loop.py", "campaign_dask.py"):
        try:
            client.upload_file(os.path.join(here, name))
        except Exception as e:  # a worker cannot import it: its runs fail, each said
            note("%s does not load on a worker: %s" % (name, one_line(e)))
    # Keys unique to this client: a resumed campaign on the same scheduler
    # never meets the tasks of an earlier one.
    token = uuid.uuid4().hex[:8]
    points: Dict[int, List[Case]] = {}
    for c in cases:
        points.setdefault(c.index // 2, []).append(c)
    cases_of = {}
    futures = []
    for point, group in points.items():
        key = "closed-loop-point-%d-%s" % (point, token)
        cases_of[key] = group
        futures.append(client.submit(run_point, group, duration, timeout, python_plant, pure=False, key=key))
    pending = as_completed(futures)
    del futures  # as_completed holds each future until it is handed out
    results: Dict[int, dict] = {}
    failed = 0
    workers = set(client.scheduler_info()["workers"])
    idle_since = None if workers else time.monotonic()
    told_idle = False

    def look_at_workers():
        nonlocal workers, idle_since, told_idle
        now = set(client.scheduler_info()["workers"])
        for w in sorted(now - workers):
            note("worker %s joined (%d workers)" % (w, len(now)))
        for w in sorted(workers - now):
            note("worker %s lost (%d left); its unfinished runs go to the others" % (w, len(now)))
        workers = now
        if workers:
            idle_since, told_idle = None, False
        else:
            idle_since = idle_since or time.monotonic()
            if not told_idle and time.monotonic() - idle_since >= notice_after:
                told_idle = True
                note("no workers for %.0f s: waiting for some (dask worker %s --nthreads 1)"
                     % (time.monotonic() - idle_since, client.scheduler.address))

    looked = time.monotonic()
    while not pending.is_empty():
        batch = pending.next_batch(block=False)
        if not batch:
            time.sleep(0.02)
        elif not workers:  # a worker must have joined: say so before its results
            look_at_workers()
        for future in batch:
            group = cases_of.pop(future.key)
            if future.status == "finished":
                for r in future.result():
                    results[r["case"].index] = r
                    if on_result:
                        on_result(r)
                    if progress:
                        progress.step()
            elif future.status == "error":
                failed += len(group)
                for c in group:
                    note("%s failed: %s" % (case_label(c), one_line(future.exception())))
            else:  # cancelled: the connection to the scheduler is gone
                raise SchedulerLost()
            future.release()
        if time.monotonic() - looked >= 1.0:
            look_at_workers()
            looked = time.monotonic()
    if failed:
        raise RuntimeError("%d of %d runs failed" % (failed, len(cases)))
    return [results[c.index] for c in cases]


# ---- Table, summary and picture -------------------------------------------
CSV_HEADER = ("index,manoeuvre,controller,speed_kmh,amplitude,slip_bound,solves,exitflags,not_optimal,"
              "fallbacks,it_mean,it_max,solve_ms_median,solve_ms_p99,solve_ms_max,peak_sideslip,"
              "peak_yaw_rate,final_speed,yaw_ratio_1000,yaw_ratio_1750,lateral_displacement")
# Columns measured rather than computed: they differ from run to run.
TIMING_COLUMNS = ("solve_ms_median", "solve_ms_p99", "solve_ms_max")


def _flags_text(flags: Dict[int, int]) -> str:
    return " ".join("%d:%d" % kv for kv in sorted(flags.items()))


def _g17(v: float) -> str:
    return "nan" if math.isnan(v) else ("%.17g" % v)


def _case_fields(c: Case) -> List[str]:
    return [str(c.index), c.manoeuvre, "open" if c.open_loop else "mpc", _g17(c.speed_kmh), _g17(c.amplitude),
            _g17(c.slip_bound)]


def table_row(r: dict) -> List[str]:
    """One run's row of text fields, as in the CSV."""
    row = _case_fields(r["case"]) + [
        str(r["solves"]), _flags_text(r["exitflags"]), str(sum(n for f, n in r["exitflags"].items() if f != 1)),
        str(r["fallbacks"]), _g17(r["it_mean"]), str(r["it_max"]), "%.6f" % (1e3 * r["time_median"]),
        "%.6f" % (1e3 * r["time_p99"]), "%.6f" % (1e3 * r["time_max"]),
        _g17(r["peak_sideslip"]), _g17(r["peak_yaw_rate"]), _g17(r["final_speed"])]
    k = r["criteria"]
    row += [_g17(k["yaw_ratio_1000"]), _g17(k["yaw_ratio_1750"]), _g17(k["lateral_displacement"])] \
        if k else ["", "", ""]
    return row


def table_rows(results: Sequence[dict]) -> List[List[str]]:
    """The table: one row of text fields per run, as in the CSV."""
    return [table_row(r) for r in results]


def csv_first_line(cases: Sequence[Case], duration: float) -> str:
    return "# campaign %016x cases %d shard 1/1 duration %s\n" % (campaign_key(cases, duration), len(cases),
                                                                 "%.17g" % duration)


def write_csv(path: str, results: Sequence[dict], cases: Sequence[Case], duration: float) -> None:
    """The table in case order, written to a temporary file first: the path
    holds the old file or the new one, never a part."""
    with open(path + ".tmp", "w") as f:
        f.write(csv_first_line(cases, duration))
        f.write(CSV_HEADER + "\n")
        for row in table_rows(results):
            f.write(",".join(row) + "\n")
    os.replace(path + ".tmp", path)


class CampaignError(Exception):
    pass


def _parse_row(line: str, cases: Sequence[Case]) -> dict:
    f = line.split(",")
    if len(f) != len(CSV_HEADER.split(",")) or not f[0].isdigit() or int(f[0]) >= len(cases):
        raise ValueError("malformed row")
    c = cases[int(f[0])]
    if f[:6] != _case_fields(c):
        raise ValueError("not case %d of this campaign" % c.index)
    flags = {}
    for item in f[7].split():
        flag, count = item.split(":")
        flags[int(flag)] = int(count)
    criteria = None
    if f[18]:
        criteria = {"yaw_ratio_1000": float(f[18]), "yaw_ratio_1750": float(f[19]),
                    "lateral_displacement": float(f[20])}
    return {"case": c, "solves": int(f[6]), "exitflags": flags, "fallbacks": int(f[9]), "it_mean": float(f[10]),
            "it_max": int(f[11]), "time_median": 1e-3 * float(f[12]), "time_p99": 1e-3 * float(f[13]),
            "time_max": 1e-3 * float(f[14]), "peak_sideslip": float(f[15]), "peak_yaw_rate": float(f[16]),
            "final_speed": float(f[17]), "criteria": criteria}


def read_rows(path: str, cases: Sequence[Case], duration: float) -> Dict[int, dict]:
    """The runs in a campaign CSV or its .partial file, by case index; the
    file must be of this campaign. A last line without its end (the writer
    stopped in the middle of it) is dropped."""
    with open(path) as f:
        text = f.read()
    lines = text.split("\n")
    lines.pop()  # after the last newline: empty, or a cut row
    if len(lines) < 2 or lines[0] + "\n" != csv_first_line(cases, duration) or lines[1] != CSV_HEADER:
        raise CampaignError("%s is not of this campaign (other cases, run length or format); remove it or run "
                            "without --resume" % path)
    rows: Dict[int, dict] = {}
    for number, line in enumerate(lines[2:], start=3):
        try:
            r = _parse_row(line, cases)
        except ValueError as e:
            raise CampaignError("%s:%d: %s" % (path, number, e)) from None
        rows[r["case"].index] = r
    return rows


class Output:
    """The files of a campaign in its folder: campaign.csv.partial, the
    rows as their runs finish (each line flushed), then campaign.csv in case
    order, campaign_summary.txt and campaign.png. A new campaign removes
    what an earlier one left; a resumed one keeps the rows of this campaign
    and rewrites the partial file with them (a cut last line dropped)."""

    def __init__(self, folder: str, cases: Sequence[Case], duration: float, resume: bool):
        self.folder, self.cases, self.duration = folder, cases, duration
        self.csv = os.path.abspath(os.path.join(folder, "campaign.csv"))
        self.partial = self.csv + ".partial"
        self.summary = os.path.join(folder, "campaign_summary.txt")
        self.png = os.path.abspath(os.path.join(folder, "campaign.png"))
        os.makedirs(folder, exist_ok=True)
        self.done: Dict[int, dict] = {}
        if resume:
            for path in (self.csv, self.partial):
                if os.path.exists(path):
                    self.done.update(read_rows(path, cases, duration))
        for path in (self.csv, self.summary, self.png, self.partial + ".tmp"):
            if os.path.exists(path):
                os.remove(path)
        with open(self.partial + ".tmp", "w") as f:
            f.write(csv_first_line(cases, duration) + CSV_HEADER + "\n")
            for i in sorted(self.done):
                f.write(",".join(table_row(self.done[i])) + "\n")
        os.replace(self.partial + ".tmp", self.partial)
        self.file = open(self.partial, "a")

    def add(self, r: dict) -> None:
        self.file.write(",".join(table_row(r)) + "\n")
        self.file.flush()
        self.done[r["case"].index] = r

    def close(self) -> None:
        self.file.close()

    def finish(self) -> List[dict]:
        """campaign.csv of every run; the partial file removed."""
        self.close()
        results = [self.done[c.index] for c in self.cases]
        write_csv(self.csv, results, self.cases, self.duration)
        os.remove(self.partial)
        return results


def _larger(a: float, b: float) -> float:
    return b if math.isnan(a) or b > a else a


def _smaller(a: float, b: float) -> float:
    return b if math.isnan(a) or b < a else a


def _flag_message(flag: int) -> str:
    try:
        return quolex3.ExitFlag(flag).message
    except ValueError:
        return "not an exit flag of the solver"


def format_summary(results: Sequence[dict]) -> str:
    """Per manoeuvre and controller: runs, exit flags, iterations, worst p99
    solve time, worst vehicle figures and the criteria; the text of the C++
    campaign's summary, column for column."""
    groups: Dict[tuple, dict] = {}
    for r in results:
        c = r["case"]
        g = groups.setdefault((MANOEUVRE_NUMBER[c.manoeuvre], c.open_loop), {
            "runs": 0, "solves": 0, "iterations": 0.0, "it_max": 0, "flags": {}, "p99": 0.0, "slip": 0.0,
            "yaw": 0.0, "criteria": 0, "yaw_failed": 0, "lat_short": 0, "r1000": math.nan,
            "r1750": math.nan, "lat": math.nan, "worst": None, "fallbacks": 0})
        g["runs"] += 1
        g["fallbacks"] += r["fallbacks"]
        g["solves"] += r["solves"]
        g["iterations"] += r["it_mean"] * r["solves"]
        g["it_max"] = max(g["it_max"], r["it_max"])
        for f, n in r["exitflags"].items():
            g["flags"][f] = g["flags"].get(f, 0) + n
        g["p99"] = max(g["p99"], r["time_p99"])
        g["slip"] = max(g["slip"], r["peak_sideslip"])
        g["yaw"] = max(g["yaw"], r["peak_yaw_rate"])
        k = r["criteria"]
        if k:
            g["criteria"] += 1
            g["yaw_failed"] += not (k["yaw_ratio_1000"] <= YAW_RATIO_1000_LIMIT and
                                    k["yaw_ratio_1750"] <= YAW_RATIO_1750_LIMIT)
            g["lat_short"] += not k["lateral_displacement"] >= LATERAL_DISPLACEMENT_MIN
            if g["worst"] is None or _larger(g["r1000"], k["yaw_ratio_1000"]) != g["r1000"]:
                g["worst"] = c  # largest yaw rate ratio at 1.0 s
            g["r1000"] = _larger(g["r1000"], k["yaw_ratio_1000"])
            g["r1750"] = _larger(g["r1750"], k["yaw_ratio_1750"])
            g["lat"] = _smaller(g["lat"], k["lateral_displacement"])
    out = ["%-16s %-5s %5s %8s  %-22s %10s %8s %9s %8s %8s %8s %7s %8s %9s" % (
        "manoeuvre", "ctrl", "runs", "solves", "exit flags (count)", "it mean/max", "p99 ms", "sideslip",
        "yaw rate", "yaw1.00", "yaw1.75", "lat m", "yaw fail", "lat short")]
    for (m, open_loop), g in sorted(groups.items()):
        its = "-" if open_loop else "%.1f/%d" % (g["iterations"] / g["solves"] if g["solves"] else 0.0, g["it_max"])
        p99 = "-" if open_loop else "%.3f" % (1e3 * g["p99"])
        line = "%-16s %-5s %5d %8d  %-22s %10s %8s %9.4f %8.3f" % (
            cl.MANOEUVRES[m], "open" if open_loop else "mpc", g["runs"], g["solves"],
            "-" if open_loop else _flags_text(g["flags"]), its, p99, g["slip"], g["yaw"])
        if g["criteria"]:
            line += " %8.3f %8.3f %7.2f %8d %9d" % (g["r1000"], g["r1750"], g["lat"], g["yaw_failed"],
                                                   g["lat_short"])
        else:
            line += " %8s %8s %7s %8s %9s" % ("-", "-", "-", "-", "-")
        out.append(line)
    out.append("sideslip, yaw rate: largest |value| of any run (rad, rad/s); yaw1.00, yaw1.75: largest yaw rate\n"
               "ratio 1.0 s and 1.75 s after the end of steer (limits %g, %g); lat m: least lateral displacement\n"
               "1.07 s after the steer begins (at least %g m); yaw fail, lat short: runs outside those limits;\n"
               "p99 ms: worst run's p99 solve time."
               % (YAW_RATIO_1000_LIMIT, YAW_RATIO_1750_LIMIT, LATERAL_DISPLACEMENT_MIN))
    flags: Dict[int, int] = {}
    for g in groups.values():
        for f, n in g["flags"].items():
            flags[f] = flags.get(f, 0) + n
    for f in sorted(flags):
        out.append("exit flag %d: %s" % (f, _flag_message(f)))
    for (m, open_loop), g in sorted(groups.items()):
        w = g["worst"]
        if w is not None:
            out.append("worst %s run, %s: case %d, %.1f km/h, amplitude %.4f rad, slip bound %.3f rad" % (
                w.manoeuvre, "open loop" if open_loop else "with the controller", w.index, w.speed_kmh,
                w.amplitude, w.slip_bound))
    fallbacks = sum(g["fallbacks"] for g in groups.values())
    if fallbacks:
        out.append("samples on the shifted previous plan: %d" % fallbacks)
    return "\n".join(out) + "\n"


def plot(results: Sequence[dict], path: str, manoeuvre: str = "sine-with-dwell") -> bool:
    """Peak sideslip (and for sine-with-dwell the yaw rate ratio 1.0 s after
    the steer) over speed and amplitude, open loop beside the controller.
    False when the campaign has no run of the manoeuvre."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    runs = [r for r in results if r["case"].manoeuvre == manoeuvre]
    if not runs:
        return False
    dwell = manoeuvre == "sine-with-dwell"
    # Colour ranges reach the data (an open-loop spin goes far beyond 0.8
    # rad of sideslip), both columns on one scale.
    def finite(name):
        return [v for v in (r[name] if name in r else r["criteria"][name] for r in runs) if math.isfinite(v)]
    slip = finite("peak_sideslip")
    panels = [("peak_sideslip", "peak |sideslip| (rad)", (0.0, max(slip + [0.05])))]
    if dwell:
        ratio = finite("yaw_ratio_1000")
        panels.append(("yaw_ratio_1000", "yaw rate 1.0 s after the steer / its peak",
                       (min(ratio + [-0.2]), max(ratio + [1.2]))))
    fig, axes = plt.subplots(len(panels), 2, figsize=(12, 4.5 * len(panels)), squeeze=False)
    fig.suptitle("Campaign on Dask: %s, %d runs" % (manoeuvre, len(runs)))
    for row, (name, label, limits) in enumerate(panels):
        for col, open_loop in enumerate((True, False)):
            sel = [r for r in runs if r["case"].open_loop == open_loop]
            value = [r[name] if name in r else r["criteria"][name] for r in sel]
            ax = axes[row][col]
            points = ax.scatter([r["case"].speed_kmh for r in sel], [r["case"].amplitude for r in sel], c=value,
                                cmap="RdYlGn_r", vmin=limits[0], vmax=limits[1], s=220, marker="s")
            fig.colorbar(points, ax=ax, label=label)
            ax.set_title("%s, %s" % (label.split(" (")[0], "open loop" if open_loop else "with the controller"))
            ax.set_xlabel("speed (km/h)")
            ax.set_ylabel("steering amplitude (rad)")
            ax.grid(True)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return True


def _numbers(text: str) -> List[float]:
    return [float(v) for v in text.split(",") if v]


def _error(message: str) -> None:
    sys.stderr.write("campaign_dask.py: %s\n" % message)


def main(argv: Optional[Sequence[str]] = None) -> int:
    ap = argparse.ArgumentParser(description="Closed-loop campaign on Dask's distributed scheduler: one "
                                 "task per closed-loop run, results gathered into one table and picture.")
    ap.add_argument("--scheduler", help="address of an existing Dask scheduler (default: a LocalCluster)")
    ap.add_argument("--workers", type=int, default=usable_cpus(),
                    help="worker processes of the LocalCluster (default: the %(default)s CPUs this process "
                         "may run on)")
    ap.add_argument("--serial", action="store_true", help="no Dask: the runs one after the other here")
    ap.add_argument("--python-plant", action="store_true",
                    help="run the readable Python loop of examples/closed_loop.py in each task instead of "
                         "the C++ one (the same table, slower)")
    ap.add_argument("--resume", action="store_true",
                    help="keep the runs of this campaign already in --out (campaign.csv.partial after an "
                         "interruption) and run only the others")
    ap.add_argument("--notice-after", type=float, default=10.0,
                    help="say so when the cluster has had no worker for this long (s; default 10)")
    ap.add_argument("--manoeuvres", default=",".join(cl.MANOEUVRES), help="comma-separated manoeuvres")
    ap.add_argument("--speeds", default="60,80,100,120", help="comma-separated speeds (km/h)")
    ap.add_argument("--amplitude-scales", default="0.5,0.75,1,1.25",
                    help="comma-separated scales of each manoeuvre's default steering amplitude")
    ap.add_argument("--slip-bounds", default="0.1", help="comma-separated slip-angle bounds p[4] (rad)")
    ap.add_argument("--random", type=int, default=0,
                    help="draw this many points at random instead of the grid, each knob uniform between "
                         "the smallest and largest value of its list")
    ap.add_argument("--seed", type=int, default=1, help="seed of the random draw")
    ap.add_argument("--duration", type=float, default=0.0,
                    help="simulated time per run (s); 0: the manoeuvre and 3 s after it")
    ap.add_argument("--timeout", type=float, default=0.0, help="solver time budget per solve (s); 0: none")
    ap.add_argument("--out", default="out/campaign_dask", help="output folder for campaign.csv and campaign.png")
    ap.add_argument("--no-plot", action="store_true", help="skip the PNG picture")
    ap.add_argument("--quiet", action="store_true", help="no progress bar")
    a = ap.parse_args(argv)
    manoeuvres = [m for m in a.manoeuvres.split(",") if m]
    try:
        speeds, scales, slips = _numbers(a.speeds), _numbers(a.amplitude_scales), _numbers(a.slip_bounds)
    except ValueError as e:
        ap.error("a grid list is not numbers: %s" % e)
    checks = [(all(m in cl.MANOEUVRES for m in manoeuvres) and manoeuvres,
               "--manoeuvres takes %s" % ", ".join(cl.MANOEUVRES)),
              (speeds and all(10.0 <= v <= 200.0 for v in speeds), "--speeds must be in 10 ... 200 km/h"),
              (scales and all(0.0 <= v <= 4.0 for v in scales), "--amplitude-scales must be in 0 ... 4"),
              (slips and all(0.01 <= v <= 0.5 for v in slips), "--slip-bounds must be in 0.01 ... 0.5 rad"),
              (0 <= a.random <= 1000000, "--random must be in 0 ... 1000000"),
              (0 <= a.seed < 2 ** 64, "--seed must be in 0 ... 2^64 - 1"),
              (a.duration == 0.0 or 0.02 <= a.duration <= 600.0, "--duration must be 0 or in 0.02 ... 600 s"),
              (0.0 <= a.timeout <= 10.0, "--timeout must be in 0 ... 10 s"),
              (a.workers >= 1, "--workers must be at least 1"),
              (a.notice_after > 0, "--notice-after must be above 0 s")]
    for ok, message in checks:
        if not ok:
            ap.error(message)
    if not a.python_plant and not hasattr(quolex3, "closed_loop_run"):
        ap.error("this quolex3 was built without the closed-loop library: use --python-plant")

    cases = random_cases(manoeuvres, speeds, scales, slips, a.random, a.seed) if a.random \
        else campaign_cases(manoeuvres, speeds, scales, slips)
    try:
        out = Output(a.out, cases, a.duration, a.resume)
    except (CampaignError, OSError) as e:
        _error(str(e))
        return 1
    todo = [c for c in cases if c.index not in out.done]
    if out.done:
        print("%d of %d runs already in %s" % (len(out.done), len(cases), out.partial), flush=True)
    progress = Progress(len(cases), len(out.done), shown=not a.quiet)
    stopped = None
    try:
        if a.serial:
            print("%d runs, one after the other" % len(todo), flush=True)
            run_serial(todo, a.duration, a.timeout, progress, out.add, a.python_plant)
        elif todo:
            stopped = run_dask_campaign(a, todo, progress, out)
    except KeyboardInterrupt:
        stopped = "interrupted"
    if stopped:
        out.close()
        progress.note("%s; %d of %d runs are in %s: run again with --resume for the rest"
                      % (stopped, len(out.done), len(cases), out.partial))
        return 130 if stopped == "interrupted" else 1
    wall = time.monotonic() - progress.start
    solves = sum(out.done[c.index]["solves"] for c in todo)
    print("%d solves in %.2f s (%.0f solves/s)" % (solves, wall, solves / wall if wall > 0 else 0.0))
    results = out.finish()
    summary = format_summary(results)
    print(summary, end="")
    with open(out.summary, "w") as f:
        f.write(summary)
    print("table:", out.csv)
    if not a.no_plot:
        if plot(results, out.png, "sine-with-dwell" if "sine-with-dwell" in manoeuvres else manoeuvres[0]):
            print("picture:", out.png)
    return 0


def run_dask_campaign(a, todo: Sequence[Case], progress: Progress, out: Output) -> Optional[str]:
    """The runs on a LocalCluster or on the scheduler at a.scheduler; None
    when all finished, else why the campaign stopped (after one line on
    standard error for each problem)."""
    from distributed import Client, LocalCluster
    # The client logs a lost connection as a traceback of its own; the
    # campaign says it in one line.
    for name in list(logging.root.manager.loggerDict) + ["asyncio", "tornado"]:
        if name.split(".")[0] in ("distributed", "asyncio", "tornado"):
            logging.getLogger(name).setLevel(logging.CRITICAL)
    cluster = None
    try:
        if a.scheduler:
            client = Client(a.scheduler, timeout="10s")
        else:
            cluster = LocalCluster(n_workers=a.workers, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=None)
            client = Client(cluster)
    except OSError as e:
        _error("cannot reach the scheduler at %s: %s" % (a.scheduler, one_line(e)))
        return "no scheduler"
    address = client.scheduler.address
    print("%d runs on %s (%d workers)" % (len(todo), address, len(client.scheduler_info()["workers"])),
          flush=True)
    try:
        run_on_dask(client, todo, a.duration, a.timeout, progress, out.add, a.python_plant, a.notice_after)
        return None
    except (SchedulerLost, OSError):  # OSError: distributed's CommClosedError among them
        return "lost the scheduler at %s" % address
    except RuntimeError as e:  # runs failed, each said on its line
        return str(e)
    finally:
        try:
            client.close(timeout=2)
        except Exception:  # the scheduler is gone: nothing to close
            pass
        if cluster is not None:
            cluster.close()


if __name__ == "__main__":
    # Run as the module campaign_dask, not as __main__, so that the tasks
    # and their results refer to names the workers can import.
    import campaign_dask
    sys.exit(campaign_dask.main())
