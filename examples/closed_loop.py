#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Closed-loop demo from Python: the vehicle under the MPC at a 20 ms sample
time, with the same driver, plant and controller as the C++ demo
(tools/closed_loop), bit for bit.

    PYTHONPATH=build/release/python python3 examples/closed_loop.py
    python3 examples/closed_loop.py --manoeuvre step-steer --speed 100 --out out/step

The plant integrates the model's continuous-time rates, (phi(z) - state) /
0.02 of its Euler step from quolex3.stage_eval, with RK4 at 2 ms; z[11], the
previous steering, is held over a sample and takes the applied steering at
its end. Every 20 ms one solve, warm-started with the previous plan shifted
by one stage, gives the inputs of the first stage. The arithmetic follows
the C++ demo operation for operation, so both runs give the same doubles.

Also a module: examples/campaign_dask.py runs many of these closed loops.
"""
from __future__ import annotations

import argparse
import math
import os
import sys
import time
from dataclasses import dataclass, field
from typing import Callable, List, Optional, Sequence

import numpy as np

import quolex3

SAMPLE_TIME = quolex3.MODEL_STEP      # s, controller period
WHEEL_RADIUS = quolex3.WHEEL_RADIUS   # m
MAX_STEERING = quolex3.MAX_STEERING   # rad
TWO_PI = 6.283185307179586
STEP_RISE = 0.1             # s, step-steer ramp
HOLD_THROTTLE = 0.08        # straight running at about 80 km/h
SPEED_GAIN = 0.25           # throttle per m/s of speed error

MANOEUVRES = ("sine-with-dwell", "step-steer", "brake-in-turn")
# Steering amplitude that makes each manoeuvre demanding at 80 km/h.
DEFAULT_AMPLITUDE = {"sine-with-dwell": 0.12, "step-steer": 0.05, "brake-in-turn": 0.04}


# ---- Driver ---------------------------------------------------------------
@dataclass
class DriverSettings:
    """Requests p[0] throttle, p[1] brake and p[2] steering over time.
    Outside its steering phase the driver holds the set speed."""

    kind: str = "sine-with-dwell"
    set_speed: float = 22.2     # m/s, held by the throttle
    amplitude: float = 0.12     # rad, steering amplitude
    start: float = 1.0          # s, when the manoeuvre begins
    sine_frequency: float = 0.7  # Hz, sine-with-dwell
    dwell: float = 0.5          # s, sine-with-dwell
    brake_request: float = 0.5  # brake-in-turn
    brake_delay: float = 1.5    # s after the turn-in, brake-in-turn


def clamp(v: float, lo: float, hi: float) -> float:
    return min(hi, max(lo, v))


def _sine_with_dwell(s: DriverSettings, tau: float) -> float:
    """Three quarters of a sine period, a dwell at the second peak, then the
    last quarter back to zero."""
    quarter = 0.25 / s.sine_frequency
    a = s.amplitude
    if tau < 0:
        return 0.0
    if tau < 3 * quarter:
        return a * math.sin(TWO_PI * s.sine_frequency * tau)
    if tau < 3 * quarter + s.dwell:
        return -a
    if tau < 4 * quarter + s.dwell:
        return a * math.sin(TWO_PI * s.sine_frequency * (tau - s.dwell))
    return 0.0


def steering_request(s: DriverSettings, t: float) -> float:
    tau = t - s.start
    if s.kind == "sine-with-dwell":
        d = _sine_with_dwell(s, tau)
    else:
        d = 0.0 if tau < 0 else s.amplitude * min(1.0, tau / STEP_RISE)
    return min(MAX_STEERING, max(-MAX_STEERING, d))


def driver_at(s: DriverSettings, t: float, speed: float):
    """(throttle, brake, steering) requested at time t for the measured speed."""
    steering = steering_request(s, t)
    throttle = brake = 0.0
    if s.kind == "brake-in-turn" and t >= s.start + s.brake_delay:
        brake = clamp(s.brake_request, 0.0, 1.0)
    elif not (s.kind == "sine-with-dwell" and t >= s.start):
        throttle = clamp(HOLD_THROTTLE + SPEED_GAIN * (s.set_speed - speed), 0.0, 1.0)
    return throttle, brake, steering


def manoeuvre_end(s: DriverSettings) -> float:
    """Time after which the manoeuvre's steering has settled."""
    if s.kind == "sine-with-dwell":
        return s.start + 1.0 / s.sine_frequency + s.dwell
    if s.kind == "step-steer":
        return s.start + STEP_RISE
    return s.start + s.brake_delay


# ---- Plant ----------------------------------------------------------------
def plant_rates(x: Sequence[float], u: Sequence[float], p: Sequence[float]) -> List[float]:
    """Rates of z[12] ... z[16] at (x, u); entry 0 (z[11]) is 0."""
    z = [0.0] * 17
    z[8:11] = u
    z[11:17] = x
    phi = quolex3.stage_eval(0, z, p).dynamics.tolist()
    return [0.0] + [(phi[i] - x[i]) / SAMPLE_TIME for i in range(1, 6)]


def _axpy(x, h, r):
    return [x[i] + h * r[i] for i in range(6)]


def plant_sample(x0: Sequence[float], u: Sequence[float], p: Sequence[float],
                 substeps: int = 10) -> List[float]:
    """One sample with u held: classical RK4 with `substeps` steps for
    z[12] ... z[16], then z[11] = u[2]."""
    h = SAMPLE_TIME / substeps
    x = list(x0)
    for _ in range(substeps):
        k1 = plant_rates(x, u, p)
        k2 = plant_rates(_axpy(x, 0.5 * h, k1), u, p)
        k3 = plant_rates(_axpy(x, 0.5 * h, k2), u, p)
        k4 = plant_rates(_axpy(x, h, k3), u, p)
        for i in range(6):
            x[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i])
    x[0] = u[2]
    return x


def rolling_state(speed: float) -> List[float]:
    """Straight running: no sideslip, no yaw, wheels rolling."""
    return [0.0, speed / WHEEL_RADIUS, speed / WHEEL_RADIUS, 0.0, speed, 0.0]


# ---- Controller -----------------------------------------------------------
@dataclass
class MpcSettings:
    drive_gain: float = 1000.0  # p[3], N m of drive torque at full throttle
    slip_bound: float = 0.1     # p[4], rad, bound on the front slip angle
    timeout: float = 0.0        # solver_timeout, s (0: no budget)


def stage_parameters(request, s: MpcSettings) -> List[float]:
    """The same five parameters on every stage: no preview of the driver."""
    return [request[0], request[1], request[2], s.drive_gain, s.slip_bound] * quolex3.N_STAGES


# Exits whose solution holds an iterate of this solve.
_OUTPUT_WRITTEN = {quolex3.ExitFlag.OPTIMAL, quolex3.ExitFlag.MAX_ITERATIONS_REACHED,
                   quolex3.ExitFlag.TIMEOUT, quolex3.ExitFlag.TIMEOUT_AT_INIT}
# Exits that do not write solvetime: the wall-clock time stands in.
_NO_SOLVETIME = {quolex3.ExitFlag.KKT_FAILURE, quolex3.ExitFlag.INVALID_NUMBER}


@dataclass
class Step:
    applied: List[float]        # throttle, brake, steering held over the sample
    exitflag: int = 0
    iterations: int = 0
    solvetime: float = 0.0      # s
    fevalstime: float = 0.0     # s
    pobj: float = 0.0
    fallback: bool = False      # no usable solution: the shifted plan applied


@dataclass
class Controller:
    """One warm-started solve per sample on a Solver of its own, whose
    records persist across the samples."""

    settings: MpcSettings = field(default_factory=MpcSettings)
    solver: quolex3.Solver = field(default_factory=quolex3.Solver)
    plan: Optional[np.ndarray] = None  # (10, 17), the plan the last sample acted on

    def step(self, x: Sequence[float], request) -> Step:
        if self.plan is None:
            guess = np.empty((quolex3.N_STAGES, quolex3.STAGE_SIZE))
            guess[:, :8] = 1e-3
            guess[:, 8:11] = request
            guess[:, 11:] = x
        else:
            guess = self.plan[[1, 2, 3, 4, 5, 6, 7, 8, 9, 9]]  # shifted, last stage repeated
        started = time.perf_counter()
        r = self.solver.solve(guess, x, stage_parameters(request, self.settings), self.settings.timeout)
        wall = time.perf_counter() - started
        fallback = r.exitflag not in _OUTPUT_WRITTEN or not np.isfinite(r.solution).all()
        self.plan = guess if fallback else r.solution
        u = self.plan[0, 8:11].tolist()
        return Step(applied=[clamp(u[0], 0.0, 1.0), clamp(u[1], 0.0, 1.0),
                             clamp(u[2], -MAX_STEERING, MAX_STEERING)],
                    exitflag=int(r.exitflag), iterations=r.info.it,
                    solvetime=wall if r.exitflag in _NO_SOLVETIME else r.info.solvetime,
                    fevalstime=r.info.fevalstime, pobj=r.info.pobj, fallback=fallback)


# ---- Simulation -----------------------------------------------------------
@dataclass
class Row:
    t: float             # s, start of the sample
    request: tuple       # throttle, brake, steering requested
    state: List[float]   # measured at t, the solve's xinit
    step: Step           # the solve at t and the inputs held over the sample


@dataclass
class SimulationSettings:
    driver: DriverSettings = field(default_factory=DriverSettings)
    mpc: MpcSettings = field(default_factory=MpcSettings)
    duration: float = 5.0   # s
    substeps: int = 10      # RK4 steps per sample (2 ms)
    open_loop: bool = False  # the driver's requests straight to the car


def run_closed_loop(s: SimulationSettings,
                    progress: Optional[Callable[[Row, int], None]] = None) -> List[Row]:
    n = int(math.floor(s.duration / SAMPLE_TIME + 0.5))
    controller = Controller(settings=s.mpc)
    x = rolling_state(s.driver.set_speed)
    rows: List[Row] = []
    for i in range(n):
        t = i * SAMPLE_TIME
        request = driver_at(s.driver, t, x[4])
        if s.open_loop:
            step = Step(applied=list(request))
        else:
            step = controller.step(x, request)
        rows.append(Row(t, request, x, step))
        x = plant_sample(x, step.applied, stage_parameters(request, s.mpc)[:5], s.substeps)
        if progress:
            progress(rows[-1], n)
    return rows


# ---- Report ---------------------------------------------------------------
CSV_HEADER = ("t,throttle_request,brake_request,steering_request,throttle,brake,steering,"
              "previous_steering,wheel_speed_front,wheel_speed_rear,sideslip,speed,yaw_rate,"
              "exitflag,iterations,solvetime,fevalstime,pobj,fallback")


def write_csv(path: str, rows: Sequence[Row]) -> None:
    """The trajectory in the C++ demo's format."""
    with open(path, "w") as f:
        f.write(CSV_HEADER + "\n")
        for r in rows:
            values = [*r.request, *r.step.applied, *r.state]
            f.write("%.2f," % r.t + ",".join("%.17g" % v for v in values) +
                    ",%d,%d,%.9g,%.9g,%.17g,%d\n" % (r.step.exitflag, r.step.iterations, r.step.solvetime,
                                                     r.step.fevalstime, r.step.pobj, r.step.fallback))


def _median(v):
    n = len(v)
    return 0.0 if n == 0 else (v[n // 2] if n % 2 else 0.5 * (v[n // 2 - 1] + v[n // 2]))


def _percentile(v, q):
    return 0.0 if not v else v[min(len(v), max(math.ceil(q * len(v)), 1)) - 1]


def summarise(rows: Sequence[Row]) -> dict:
    its = sorted(r.step.iterations for r in rows)
    times = sorted(r.step.solvetime for r in rows)
    total = sum(r.step.solvetime for r in rows)
    flags: dict = {}
    for r in rows:
        flags[r.step.exitflag] = flags.get(r.step.exitflag, 0) + 1
    return {
        "solves": len(rows), "exitflags": dict(sorted(flags.items())),
        "it_min": its[0] if its else 0, "it_median": _median(its), "it_max": its[-1] if its else 0,
        "time_median": _median(times), "time_p99": _percentile(times, 0.99),
        "time_max": times[-1] if times else 0.0,
        "feval_share": sum(r.step.fevalstime for r in rows) / total if total > 0 else 0.0,
        "fallbacks": sum(r.step.fallback for r in rows),
        "peak_sideslip": max((abs(r.state[3]) for r in rows), default=0.0),
        "peak_yaw_rate": max((abs(r.state[5]) for r in rows), default=0.0),
        "final_speed": rows[-1].state[4] if rows else 0.0,
    }


def format_vehicle(s: dict) -> str:
    return ("vehicle: peak |sideslip| %.4f rad, peak |yaw rate| %.3f rad/s, final speed %.2f m/s\n"
            % (s["peak_sideslip"], s["peak_yaw_rate"], s["final_speed"]))


def format_summary(s: dict) -> str:
    out = "solves: %d\nexit flags:" % s["solves"]
    out += "".join("  %d: %d" % kv for kv in s["exitflags"].items()) + "\n"
    out += "iterations: min %d  median %g  max %d\n" % (s["it_min"], s["it_median"], s["it_max"])
    out += "solve time: median %.3f ms  p99 %.3f ms  max %.3f ms\n" % (
        1e3 * s["time_median"], 1e3 * s["time_p99"], 1e3 * s["time_max"])
    out += "model evaluation: %.1f %% of the solve time\n" % (100 * s["feval_share"])
    if s["fallbacks"]:
        out += "samples on the shifted previous plan: %d\n" % s["fallbacks"]
    return out + format_vehicle(s)


def plot(rows: Sequence[Row], path: str, title: str) -> None:
    """Steering, yaw rate, sideslip, speed and solve time over time, as the
    C++ demo's picture."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    t = np.array([r.t for r in rows])
    state = np.array([r.state for r in rows])
    solve_ms = np.array([1e3 * r.step.solvetime for r in rows])
    not_optimal = np.array([r.step.exitflag != 1 for r in rows])
    fig, ax = plt.subplots(5, 1, figsize=(10, 14), sharex=True)
    fig.suptitle(title)
    ax[0].plot(t, [r.request[2] for r in rows], "--", color="#888888", lw=2, label="requested")
    ax[0].plot(t, [r.step.applied[2] for r in rows], color="#1f77b4", lw=2, label="applied")
    ax[0].set_ylabel("steering (rad)")
    for a, column, label, colour in ((ax[1], 5, "yaw rate (rad/s)", "#d62728"),
                                     (ax[2], 3, "sideslip (rad)", "#2ca02c"),
                                     (ax[3], 4, "speed (m/s)", "#9467bd")):
        a.plot(t, state[:, column], color=colour, lw=2, label=label.split(" (")[0])
        a.set_ylabel(label)
    ax[4].vlines(t, 0, solve_ms, color="#1f77b4", label="solve time")
    if not_optimal.any():
        ax[4].plot(t[not_optimal], solve_ms[not_optimal], "o", color="#d62728", label="exit flag not 1")
    ax[4].set_ylabel("solve time (ms)")
    ax[4].set_xlabel("time (s)")
    for a in ax:
        a.grid(True)
        a.legend(loc="upper right")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def _progress_bar(done: int, total: int) -> None:
    width = 40
    filled = width * done // total
    if done != total and width * (done - 1) // total == filled:
        return
    sys.stderr.write("\r[%s%s] %3d%%" % ("#" * filled, "." * (width - filled), 100 * done // total))
    if done == total:
        sys.stderr.write("\n")


def main(argv: Optional[Sequence[str]] = None) -> int:
    ap = argparse.ArgumentParser(description="Closed-loop vehicle-stability MPC from Python: driver "
                                 "manoeuvre, plant integrated with RK4 at 2 ms, one warm-started "
                                 "solve every 20 ms.")
    ap.add_argument("--manoeuvre", choices=MANOEUVRES, default="sine-with-dwell")
    ap.add_argument("--speed", type=float, default=80.0, help="initial and set speed (km/h), 10 to 200")
    ap.add_argument("--amplitude", type=float, default=None,
                    help="steering amplitude (rad); default 0.12 for sine-with-dwell, 0.05 for "
                         "step-steer, 0.04 for brake-in-turn")
    ap.add_argument("--duration", type=float, default=None,
                    help="simulated time (s); default: the manoeuvre and 3 s after it")
    ap.add_argument("--timeout", type=float, default=0.0, help="solver time budget per solve (s); 0: none")
    ap.add_argument("--out", default="out/closed_loop_python",
                    help="output folder for trajectory.csv and closed_loop.png")
    ap.add_argument("--quiet", action="store_true", help="a progress bar instead of a line per sample")
    ap.add_argument("--no-plot", action="store_true", help="skip the PNG plot")
    ap.add_argument("--open-loop", action="store_true",
                    help="no controller: the driver's requests go straight to the car")
    a = ap.parse_args(argv)
    checks = [(10.0 <= a.speed <= 200.0, "--speed must be in 10 ... 200 km/h"),
              (a.amplitude is None or 0.0 <= a.amplitude <= MAX_STEERING, "--amplitude must be in 0 ... pi/6"),
              (a.duration is None or 0.02 <= a.duration <= 600.0, "--duration must be in 0.02 ... 600 s"),
              (0.0 <= a.timeout <= 10.0, "--timeout must be in 0 ... 10 s")]
    for ok, message in checks:
        if not ok:
            ap.error(message)

    driver = DriverSettings(kind=a.manoeuvre, set_speed=a.speed / 3.6,
                            amplitude=DEFAULT_AMPLITUDE[a.manoeuvre] if a.amplitude is None else a.amplitude)
    s = SimulationSettings(driver=driver, mpc=MpcSettings(timeout=a.timeout), open_loop=a.open_loop,
                           duration=a.duration if a.duration else math.ceil(manoeuvre_end(driver)) + 3.0)
    os.makedirs(a.out, exist_ok=True)
    print("%s: %s, %.1f km/h, amplitude %.3f rad, %.2f s" % ("open loop" if s.open_loop else "closed loop",
          a.manoeuvre, a.speed, driver.amplitude, s.duration), flush=True)

    def progress(r: Row, total: int) -> None:
        if a.quiet or s.open_loop:
            _progress_bar(int(math.floor(r.t / SAMPLE_TIME + 0.5)) + 1, total)
        else:
            print("t %6.2f s  exit %3d  it %3d  solve %7.3f ms%s" % (
                r.t, r.step.exitflag, r.step.iterations, 1e3 * r.step.solvetime,
                "  (shifted plan)" if r.step.fallback else ""))

    rows = run_closed_loop(s, progress)
    summary = summarise(rows)
    print("\n" + (format_vehicle(summary) if s.open_loop else format_summary(summary)), end="")
    csv = os.path.abspath(os.path.join(a.out, "trajectory.csv"))
    write_csv(csv, rows)
    print("trajectory:", csv)
    if not a.no_plot:
        png = os.path.abspath(os.path.join(a.out, "closed_loop.png"))
        plot(rows, png, "%s at %d km/h, %s" % (a.manoeuvre, round(a.speed),
                                              "open loop (no controller)" if s.open_loop else "under the MPC"))
        print("plot:", png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
