#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""The 6 s sine-with-dwell closed loop of the two FMUs under FMPy (goal:
under 2 s of wall time), FMI 3.0 and 2.0: the median wall time over the
runs of the whole loop (extract, load, instantiate, 300 samples, free) and
of its samples alone. The driver's requests are those of the C++ closed
loop's trajectory.csv (written by the closed_loop program when missing).
With --plot, the FMI 3.0 run's trajectory goes to a CSV in the build folder
(bench/fmi/fmpy_closed_loop.csv) and gnuplot draws the PNG from it
(docs/fmi_closed_loop.png).

  build/release/fmpy-venv/bin/python bench/fmi/fmpy_closed_loop.py [--build build/release]
      [--runs 5] [--plot docs/fmi_closed_loop.png]
"""
import argparse
import csv
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "fmi"))
import fmpy_master as master  # noqa: E402

COLUMNS = ["t"] + master.REQUESTS + master.APPLIED + master.STATES + [
    "lateral_position", "exitflag", "iterations", "pobj", "fallback"]


def trajectory(build):
    folder = os.path.join(build, "bench", "fmi", "reference")
    path = os.path.join(folder, "trajectory.csv")
    if not os.path.exists(path):
        subprocess.run([os.path.join(build, "tools", "closed_loop", "closed_loop"), "--duration", "6",
                        "--out", folder, "--quiet", "--no-plot"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return master.read_trajectory(path)


def timed_run(version, requests):
    start = time.perf_counter()
    loop = master.Loop(master.fmu_path(version, "Controller"), master.fmu_path(version, "Vehicle"))
    loaded = time.perf_counter()
    rows = loop.run(requests)
    ran = time.perf_counter()
    loop.free()
    return time.perf_counter() - start, ran - loaded, rows


def plot(rows, png, build):
    data = os.path.join(build, "bench", "fmi", "fmpy_closed_loop.csv")
    with open(data, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=COLUMNS, extrasaction="ignore")
        w.writeheader()
        for r in rows:
            w.writerow({k: repr(float(r[k])) if k != "t" else "%.2f" % r[k] for k in COLUMNS})
    col = {name: i + 1 for i, name in enumerate(COLUMNS)}
    script = "\n".join([
        "set terminal pngcairo size 1000,1100 font 'Sans,10'",
        "set output '%s'" % png.replace("'", "''"),
        "set datafile separator ','",
        "set grid", "set key top right", "set lmargin 12", "set xlabel 'time (s)'",
        "set multiplot layout 4,1 title 'Quolex3Controller.fmu and Quolex3Vehicle.fmu (FMI 3.0) in closed "
        "loop under FMPy: sine-with-dwell at 80 km/h'",
        "f = '%s'" % data.replace("'", "''"),
        "set ylabel 'steering (rad)'",
        "plot f using 1:%d with lines lw 2 dt 2 lc rgb '#888888' title 'driver request', "
        "f using 1:%d with lines lw 2 lc rgb '#1f77b4' title 'applied by the controller FMU'"
        % (col["steering_request"], col["steering"]),
        "set ylabel 'yaw rate (rad/s)'",
        "plot f using 1:%d with lines lw 2 lc rgb '#d62728' title 'yaw rate'" % col["yaw_rate"],
        "set ylabel 'sideslip (rad)'",
        "plot f using 1:%d with lines lw 2 lc rgb '#2ca02c' title 'sideslip'" % col["sideslip"],
        "set ylabel 'lateral position (m)'",
        "plot f using 1:%d with lines lw 2 lc rgb '#9467bd' title 'lateral position'" % col["lateral_position"],
        "unset multiplot", ""])
    subprocess.run(["gnuplot"], input=script.encode(), check=True)
    print("plot: %s (data %s)" % (png, data))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--plot")
    args = parser.parse_args()
    os.environ.setdefault("QUOLEX3_FMU_DIR", os.path.join(args.build, "fmu"))
    requests = trajectory(args.build)
    for version in (3, 2):
        runs = [timed_run(version, requests) for _ in range(args.runs)]
        print("FMI %d.0: %d samples, whole loop median %.3f s (min %.3f s), samples alone median %.3f s, "
              "%d runs" % (version, len(requests), statistics.median(r[0] for r in runs),
                           min(r[0] for r in runs), statistics.median(r[1] for r in runs), args.runs))
        if version == 3 and args.plot:
            plot(runs[0][2], args.plot, args.build)


if __name__ == "__main__":
    main()
