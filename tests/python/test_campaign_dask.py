# SPDX-License-Identifier: BSD-2-Clause
"""examples/campaign_dask.py: the criteria on known traces, and the campaign
on a LocalCluster of two worker processes giving the serial run's table."""
import csv
import math
import os
import subprocess
import sys

import pytest

EXAMPLES = os.environ.get("QUOLEX3_EXAMPLES_DIR")
DEMO = os.environ.get("QUOLEX3_CLOSED_LOOP_DEMO")
pytestmark = pytest.mark.skipif(not EXAMPLES, reason="QUOLEX3_EXAMPLES_DIR not set")
if EXAMPLES:
    sys.path.insert(0, EXAMPLES)
    import campaign_dask as campaign
    import closed_loop as cl


def _rows(t, yaw, speed=20.0, sideslip=0.0):
    return [cl.Row(ti, (0.0, 0.0, 0.0), [0.0, 0.0, 0.0, sideslip, speed, r], cl.Step([0.0, 0.0, 0.0]))
            for ti, r in zip(t, yaw)]


DWELL = cl.DriverSettings() if EXAMPLES else None  # starts at 1 s, 0.7 Hz, 0.5 s dwell: steer ends at 2.9286 s


def test_yaw_ratios_on_a_known_trace():
    """Yaw rate -0.5 rad/s up to 3 s, then linear back to 0 at 6 s: the
    ratios are the interpolated values over the peak."""
    t = [0.02 * i for i in range(400)]
    yaw = [-0.5 if ti <= 3.0 else -0.5 * (6.0 - ti) / 3.0 if ti < 6.0 else 0.0 for ti in t]
    c = campaign.sine_with_dwell_criteria(_rows(t, yaw), DWELL)
    end = cl.manoeuvre_end(DWELL)
    assert c["peak_yaw_rate"] == -0.5
    assert c["yaw_ratio_1000"] == pytest.approx((6.0 - (end + 1.0)) / 3.0, abs=1e-12)
    assert c["yaw_ratio_1750"] == pytest.approx((6.0 - (end + 1.75)) / 3.0, abs=1e-12)


def test_lateral_displacement_of_a_steady_turn():
    """Constant speed v and yaw rate r from the start: y = v / r (1 - cos r t)."""
    t = [0.02 * i for i in range(200)]
    v, r = 20.0, 0.3
    c = campaign.sine_with_dwell_criteria(_rows(t, [r] * len(t), speed=v), DWELL)
    expected = v / r * (1.0 - math.cos(r * (DWELL.start + 1.07)))
    assert c["lateral_displacement"] == pytest.approx(expected, rel=1e-4)


def test_short_run_has_no_yaw_ratios():
    t = [0.02 * i for i in range(150)]  # ends at 2.98 s, before end of steer + 1.75 s
    c = campaign.sine_with_dwell_criteria(_rows(t, [0.1] * len(t)), DWELL)
    assert math.isnan(c["yaw_ratio_1000"]) and math.isnan(c["yaw_ratio_1750"])
    assert not math.isnan(c["lateral_displacement"])


def test_grid_holds_each_point_with_and_without_the_controller():
    cases = campaign.campaign_cases(["sine-with-dwell", "step-steer"], [60, 80], [0.5, 1.0], [0.1])
    assert len(cases) == 16 and [c.index for c in cases] == list(range(16))
    assert [c.open_loop for c in cases[:2]] == [False, True]
    assert cases[1].amplitude == 0.5 * cl.DEFAULT_AMPLITUDE["sine-with-dwell"]


def _deterministic(rows):
    header = campaign.CSV_HEADER.split(",")
    keep = [i for i, name in enumerate(header) if name not in campaign.TIMING_COLUMNS]
    return [[row[i] for i in keep] for row in rows]


def test_campaign_on_a_local_cluster_gives_the_serial_table():
    from distributed import Client, LocalCluster

    cases = campaign.campaign_cases(["sine-with-dwell", "step-steer"], [80], [1.0], [0.1])
    serial = campaign.run_serial(cases)
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        distributed = campaign.run_on_dask(client, cases)
    assert _deterministic(campaign.table_rows(distributed)) == _deterministic(campaign.table_rows(serial))
    sine = serial[0]
    assert sine["exitflags"] == {1: sine["solves"]} and sine["solves"] == 300
    assert not math.isnan(sine["criteria"]["yaw_ratio_1000"])


def _csv_without_times(path):
    with open(path) as f:
        lines = f.read().splitlines()
    header = lines[1].split(",")
    keep = [i for i, name in enumerate(header) if name not in campaign.TIMING_COLUMNS]
    return [lines[0]] + [[row[i] for i in keep] for row in csv.reader(lines[1:])]


# (id, command-line grid options, the same cases from Python)
GRIDS = [
    ("grid", ["--manoeuvres", "sine-with-dwell,brake-in-turn", "--speeds", "110", "--amplitude-scales", "1",
              "--slip-bounds", "0.05,0.2"],
     lambda: campaign.campaign_cases(["sine-with-dwell", "brake-in-turn"], [110], [1.0], [0.05, 0.2]), 0.0),
    ("random_draw", ["--random", "3", "--seed", "11", "--duration", "2"],
     lambda: campaign.random_cases(cl.MANOEUVRES, [60, 80, 100, 120], [0.5, 0.75, 1.0, 1.25], [0.1], 3, 11), 2.0),
]


@pytest.mark.skipif(not DEMO, reason="QUOLEX3_CLOSED_LOOP_DEMO not set")
@pytest.mark.parametrize("options,cases,duration", [g[1:] for g in GRIDS], ids=[g[0] for g in GRIDS])
def test_campaign_table_is_the_cpp_campaigns(options, cases, duration, tmp_path):
    subprocess.run([DEMO, "--campaign", "--threads", "2", "--quiet", "--no-plot", "--out", str(tmp_path / "cpp")]
                   + options, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cases = cases()
    campaign.write_csv(str(tmp_path / "py.csv"), campaign.run_serial(cases, duration), cases, duration)
    assert _csv_without_times(tmp_path / "py.csv") == _csv_without_times(tmp_path / "cpp" / "campaign.csv")
