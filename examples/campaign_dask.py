#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Closed-loop campaign on Dask: many runs of the demo's loop
(examples/closed_loop.py) over a grid of manoeuvres, speeds, steering
amplitudes and slip bounds, each with the controller and in open loop, one
Dask task per run. The results are gathered into one table (CSV, one row per
run, in the format of the C++ campaign `closed_loop --campaign`), a summary
per manoeuvre and a picture.

    # a LocalCluster with one worker process per core
    PYTHONPATH=build/release/python python3 examples/campaign_dask.py --out out/campaign_py
    # an existing cluster (dask-scheduler / dask-worker); quolex3 importable on the workers
    python3 examples/campaign_dask.py --scheduler tcp://10.0.0.5:8786
    # no Dask: the same runs one after the other in this process
    python3 examples/campaign_dask.py --serial

Each run solves on a Solver of its own, so the table (the solve times aside)
is the same bit for bit whatever the scheduler, the number of workers and
the order in which the tasks finish. For sine-with-dwell it holds the
criteria of stability-control tests: the yaw rate 1.0 s and 1.75 s after
the end of steer as a share of its peak after the steer's sign change, and
the lateral displacement 1.07 s after the steer begins.
"""
from __future__ import annotations

import argparse
import math
import os
import struct
import sys
from dataclasses import dataclass
from typing import Dict, List, Optional, Sequence

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import closed_loop as cl  # noqa: E402  (the demo's loop, shipped to the workers too)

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


def run_case(c: Case, duration: float = 0.0, timeout: float = 0.0) -> dict:
    """One closed-loop run (a Dask task): its row of the table."""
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


def _progress_bar(done: int, total: int) -> None:
    width = 40
    filled = width * done // total if total else width
    sys.stderr.write("\r[%s%s] %d/%d runs" % ("#" * filled, "." * (width - filled), done, total))
    if done == total:
        sys.stderr.write("\n")
    sys.stderr.flush()


def run_serial(cases: Sequence[Case], duration: float = 0.0, timeout: float = 0.0,
               progress: bool = False) -> List[dict]:
    results = []
    for c in cases:
        results.append(run_case(c, duration, timeout))
        if progress:
            _progress_bar(len(results), len(cases))
    return results


def run_on_dask(client, cases: Sequence[Case], duration: float = 0.0, timeout: float = 0.0,
                progress: bool = False) -> List[dict]:
    """One task per run on the client's cluster; the results in case order.
    The workers get this file and closed_loop.py; quolex3 must be importable
    there (installed, or on their PYTHONPATH)."""
    from distributed import as_completed

    here = os.path.dirname(os.path.abspath(__file__))
    client.upload_file(os.path.join(here, "closed_loop.py"))
    client.upload_file(os.path.join(here, "campaign_dask.py"))
    futures = [client.submit(run_case, c, duration, timeout, pure=False,
                             key="closed-loop-run-%d" % c.index) for c in cases]
    results: Dict[int, dict] = {}
    for future in as_completed(futures):
        r = future.result()
        results[r["case"].index] = r
        if progress:
            _progress_bar(len(results), len(cases))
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


def table_rows(results: Sequence[dict]) -> List[List[str]]:
    """The table: one row of text fields per run, as in the CSV."""
    rows = []
    for r in results:
        c = r["case"]
        row = [str(c.index), c.manoeuvre, "open" if c.open_loop else "mpc", _g17(c.speed_kmh),
               _g17(c.amplitude), _g17(c.slip_bound), str(r["solves"]), _flags_text(r["exitflags"]),
               str(sum(n for f, n in r["exitflags"].items() if f != 1)), str(r["fallbacks"]),
               _g17(r["it_mean"]), str(r["it_max"]), "%.6f" % (1e3 * r["time_median"]),
               "%.6f" % (1e3 * r["time_p99"]), "%.6f" % (1e3 * r["time_max"]),
               _g17(r["peak_sideslip"]), _g17(r["peak_yaw_rate"]), _g17(r["final_speed"])]
        k = r["criteria"]
        row += [_g17(k["yaw_ratio_1000"]), _g17(k["yaw_ratio_1750"]), _g17(k["lateral_displacement"])] \
            if k else ["", "", ""]
        rows.append(row)
    return rows


def write_csv(path: str, results: Sequence[dict], cases: Sequence[Case], duration: float) -> None:
    with open(path, "w") as f:
        f.write("# campaign %016x cases %d shard 1/1\n" % (campaign_key(cases, duration), len(cases)))
        f.write(CSV_HEADER + "\n")
        for row in table_rows(results):
            f.write(",".join(row) + "\n")


def _larger(a: float, b: float) -> float:
    return b if math.isnan(a) or b > a else a


def _smaller(a: float, b: float) -> float:
    return b if math.isnan(a) or b < a else a


def format_summary(results: Sequence[dict]) -> str:
    """Per manoeuvre and controller: runs, exit flags, iterations, worst p99
    solve time, worst vehicle figures and the criteria."""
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
    out = ["%-16s %-5s %5s %8s  %-22s %10s %8s %9s %8s %8s %8s %7s %s" % (
        "manoeuvre", "ctrl", "runs", "solves", "exit flags (count)", "it mean/max", "p99 ms", "sideslip",
        "yaw rate", "yaw1.00", "yaw1.75", "lat m", "failed")]
    for (m, open_loop), g in sorted(groups.items()):
        its = "-" if open_loop else "%.1f/%d" % (g["iterations"] / g["solves"] if g["solves"] else 0.0, g["it_max"])
        p99 = "-" if open_loop else "%.3f" % (1e3 * g["p99"])
        line = "%-16s %-5s %5d %8d  %-22s %10s %8s %9.4f %8.3f" % (
            cl.MANOEUVRES[m], "open" if open_loop else "mpc", g["runs"], g["solves"],
            "-" if open_loop else _flags_text(g["flags"]), its, p99, g["slip"], g["yaw"])
        if g["criteria"]:
            line += " %8.3f %8.3f %7.2f %d yaw, %d lat" % (g["r1000"], g["r1750"], g["lat"], g["yaw_failed"],
                                                          g["lat_short"])
        else:
            line += " %8s %8s %7s -" % ("-", "-", "-")
        out.append(line)
    out.append("sideslip, yaw rate: largest |value| of any run (rad, rad/s); yaw1.00, yaw1.75: largest yaw rate\n"
               "ratio 1.0 s and 1.75 s after the end of steer (limits %g, %g); lat m: least lateral displacement\n"
               "1.07 s after the steer begins (at least %g m); p99 ms: worst run's p99 solve time."
               % (YAW_RATIO_1000_LIMIT, YAW_RATIO_1750_LIMIT, LATERAL_DISPLACEMENT_MIN))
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
    panels = [("peak_sideslip", "peak |sideslip| (rad)", (0.0, 0.8))]
    if dwell:
        panels.append(("yaw_ratio_1000", "yaw rate 1.0 s after the steer / its peak", (-0.2, 1.2)))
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


def main(argv: Optional[Sequence[str]] = None) -> int:
    ap = argparse.ArgumentParser(description="Closed-loop campaign on Dask's distributed scheduler: one "
                                 "task per closed-loop run, results gathered into one table and picture.")
    ap.add_argument("--scheduler", help="address of an existing Dask scheduler (default: a LocalCluster)")
    ap.add_argument("--workers", type=int, default=usable_cpus(),
                    help="worker processes of the LocalCluster (default: the %(default)s CPUs this process "
                         "may run on)")
    ap.add_argument("--serial", action="store_true", help="no Dask: the runs one after the other here")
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
              (a.workers >= 1, "--workers must be at least 1")]
    for ok, message in checks:
        if not ok:
            ap.error(message)

    cases = random_cases(manoeuvres, speeds, scales, slips, a.random, a.seed) if a.random \
        else campaign_cases(manoeuvres, speeds, scales, slips)
    os.makedirs(a.out, exist_ok=True)
    if a.serial:
        print("%d runs, one after the other" % len(cases), flush=True)
        results = run_serial(cases, a.duration, a.timeout, progress=not a.quiet)
    else:
        from distributed import Client, LocalCluster
        if a.scheduler:
            client = Client(a.scheduler)
            cluster = None
        else:
            cluster = LocalCluster(n_workers=a.workers, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=None)
            client = Client(cluster)
        print("%d runs on %s" % (len(cases), client.scheduler.address), flush=True)
        try:
            results = run_on_dask(client, cases, a.duration, a.timeout, progress=not a.quiet)
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
    summary = format_summary(results)
    print(summary, end="")
    with open(os.path.join(a.out, "campaign_summary.txt"), "w") as f:
        f.write(summary)
    csv = os.path.abspath(os.path.join(a.out, "campaign.csv"))
    write_csv(csv, results, cases, a.duration)
    print("table:", csv)
    if not a.no_plot:
        png = os.path.abspath(os.path.join(a.out, "campaign.png"))
        if plot(results, png, "sine-with-dwell" if "sine-with-dwell" in manoeuvres else manoeuvres[0]):
            print("picture:", png)
    return 0


if __name__ == "__main__":
    # Run as the module campaign_dask, not as __main__, so that the tasks
    # and their results refer to names the workers can import.
    import campaign_dask
    sys.exit(campaign_dask.main())
