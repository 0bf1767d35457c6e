# SPDX-License-Identifier: BSD-2-Clause
"""examples/campaign_dask.py: the criteria on known traces, and the campaign
on a LocalCluster of two worker processes giving the serial run's table."""
import csv
import json
import math
import os
import subprocess
import sys
import time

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
    results = campaign.run_serial(cases, duration)
    campaign.write_csv(str(tmp_path / "py.csv"), results, cases, duration)
    assert _csv_without_times(tmp_path / "py.csv") == _csv_without_times(tmp_path / "cpp" / "campaign.csv")
    # The summary, column for column (the measured p99 column aside).
    with open(tmp_path / "cpp" / "campaign_summary.txt") as f:
        cpp_summary = f.read()
    assert _without_p99(campaign.format_summary(results)) == _without_p99(cpp_summary)


def _without_p99(summary):
    """The summary with the table's p99 column (measured, not computed)
    blanked: its eight characters ending where the header's "p99 ms" ends."""
    lines = summary.split("\n")
    end = lines[0].index("p99 ms") + len("p99 ms")
    table = lines.index(next(line for line in lines if line.startswith("sideslip, yaw rate:")))
    return "\n".join(line[:end - 8] + " " * 8 + line[end:] if i < table else line
                     for i, line in enumerate(lines))


# ---- A real cluster: `dask scheduler` and `dask worker` processes ----------
# The runs of these tests: two manoeuvres at four speeds and three
# amplitudes, 48 runs of a few tenths of a second each on two workers.
FAULT_GRID = ["--manoeuvres", "sine-with-dwell,step-steer", "--speeds", "60,80,100,120",
              "--amplitude-scales", "0.75,1,1.25"]
HERE = os.path.dirname(os.path.abspath(__file__))


def _wait_for(condition, what, seconds=60.0):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


class Cluster:
    """A scheduler on 127.0.0.1 (a free port) logging finished tasks, and
    workers of one thread each without a nanny (killed, they stay dead)."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.scheduler_file = os.path.join(folder, "scheduler.json")
        self.task_log = os.path.join(folder, "tasks.log")
        env = dict(os.environ, QUOLEX3_TASK_LOG=self.task_log, PYTHONPATH=HERE)
        self.scheduler = self._start(["scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                      "--scheduler-file", self.scheduler_file, "--preload", "dask_task_log"],
                                     env, "scheduler")
        _wait_for(lambda: os.path.exists(self.scheduler_file), "the scheduler file")
        _wait_for(lambda: os.path.getsize(self.scheduler_file) > 0, "the scheduler file")
        with open(self.scheduler_file) as f:
            self.address = json.load(f)["address"]
        self.workers = []

    def _start(self, arguments, env, name):
        log = open(os.path.join(self.folder, name + ".log"), "w")
        return subprocess.Popen([sys.executable, "-m", "dask"] + arguments, env=env, stdout=log,
                                stderr=subprocess.STDOUT)

    def add_workers(self, n, env=None):
        for _ in range(n):
            self.workers.append(self._start(["worker", "--scheduler-file", self.scheduler_file, "--nthreads", "1",
                                             "--no-nanny", "--no-dashboard"], env or os.environ,
                                            "worker%d" % len(self.workers)))

    def wait_for_workers(self, n):
        from distributed import Client
        with Client(self.address, timeout="30s") as client:
            client.wait_for_workers(n, timeout=60)

    def finished_points(self):
        """The grid point (case index // 2) of every task that finished, as
        often as it did."""
        if not os.path.exists(self.task_log):
            return []
        with open(self.task_log) as f:
            return [int(key.split("-")[3]) for key in f.read().split()]

    def stop(self):
        for p in self.workers + [self.scheduler]:
            if p.poll() is None:
                p.kill()
            p.wait()


@pytest.fixture
def cluster_factory(tmp_path):
    clusters = []

    def make(name):
        clusters.append(Cluster(str(tmp_path / name)))
        return clusters[-1]

    yield make
    for c in clusters:
        c.stop()


def _start_campaign(address, out, *extra):
    err = open(os.path.join(os.path.dirname(out), os.path.basename(out) + ".stderr"), "w+")
    p = subprocess.Popen([sys.executable, os.path.join(EXAMPLES, "campaign_dask.py"), "--scheduler", address,
                          "--out", out, "--no-plot", "--quiet"] + FAULT_GRID + list(extra),
                         stdout=subprocess.PIPE, stderr=err, text=True)
    p.stderr_file = err
    return p


def _finish(p, seconds=120):
    out, _ = p.communicate(timeout=seconds)
    p.stderr_file.seek(0)
    return p.returncode, out, p.stderr_file.read()


def _rows_in(path):
    """Case indices of the complete rows of a campaign CSV or partial file."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        lines = f.read().split("\n")[2:-1]
    return [int(line.split(",")[0]) for line in lines]


@pytest.fixture(scope="module")
def reference_table(tmp_path_factory):
    """The C++ campaign's table of FAULT_GRID, solve times aside."""
    if not DEMO:
        pytest.skip("QUOLEX3_CLOSED_LOOP_DEMO not set")
    out = tmp_path_factory.mktemp("reference")
    subprocess.run([DEMO, "--campaign", "--threads", "2", "--quiet", "--no-plot", "--out", str(out)] + FAULT_GRID,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return _csv_without_times(out / "campaign.csv")


def test_a_killed_worker_costs_no_finished_run(cluster_factory, reference_table, tmp_path):
    """One of two workers killed mid-run: every run once in the table, the
    C++ campaign's table, and no run whose row was already written computed
    again; the loss is said in one line."""
    cluster = cluster_factory("cluster")
    cluster.add_workers(2)
    cluster.wait_for_workers(2)
    out = str(tmp_path / "out")
    p = _start_campaign(cluster.address, out)
    partial = os.path.join(out, "campaign.csv.partial")
    _wait_for(lambda: len(_rows_in(partial)) >= 8 or p.poll() is not None, "eight rows")
    written = _rows_in(partial)
    assert p.poll() is None, "the campaign ended before the kill"
    cluster.workers[0].kill()
    status, _, err = _finish(p)
    assert status == 0, err
    assert "lost (1 left)" in err and "Traceback" not in err
    assert _csv_without_times(os.path.join(out, "campaign.csv")) == reference_table
    assert not os.path.exists(partial)
    finished = cluster.finished_points()
    assert sorted(set(finished)) == list(range(24))
    assert [i for i in written if finished.count(i // 2) != 1] == []


def test_a_killed_scheduler_then_resume_gives_the_whole_table(cluster_factory, reference_table, tmp_path):
    """The scheduler killed mid-run: one line naming the partial file and
    --resume, exit status 1, the finished rows kept. On a new cluster
    --resume runs only the missing runs and ends with the whole table."""
    first = cluster_factory("first")
    first.add_workers(2)
    first.wait_for_workers(2)
    out = str(tmp_path / "out")
    p = _start_campaign(first.address, out)
    partial = os.path.join(out, "campaign.csv.partial")
    _wait_for(lambda: len(_rows_in(partial)) >= 8 or p.poll() is not None, "eight rows")
    assert p.poll() is None, "the campaign ended before the kill"
    first.scheduler.kill()
    status, _, err = _finish(p, 60)
    assert status == 1
    lines = err.strip().splitlines()
    assert len(lines) == 1 and "lost the scheduler" in lines[0] and "--resume" in lines[0], err
    kept = _rows_in(partial)
    assert len(kept) >= 8 and len(set(kept)) == len(kept)
    assert not os.path.exists(os.path.join(out, "campaign.csv"))
    first.stop()

    second = cluster_factory("second")
    second.add_workers(2)
    second.wait_for_workers(2)
    status, stdout, err = _finish(_start_campaign(second.address, out, "--resume"))
    assert status == 0, err
    assert "%d of 48 runs already in" % len(kept) in stdout
    assert _csv_without_times(os.path.join(out, "campaign.csv")) == reference_table
    assert sorted(second.finished_points()) == sorted({i // 2 for i in set(range(48)) - set(kept)})


def test_no_workers_then_one_whose_runs_fail(cluster_factory, tmp_path):
    """A scheduler without workers: said after --notice-after s. Then a
    worker joins (said) on which quolex3 cannot be imported: one line per
    failed run, no traceback, exit status 1 with the count."""
    cluster = cluster_factory("cluster")
    out = str(tmp_path / "out")
    p = subprocess.Popen([sys.executable, os.path.join(EXAMPLES, "campaign_dask.py"), "--scheduler",
                          cluster.address, "--out", out, "--no-plot", "--quiet", "--notice-after", "0.5",
                          "--manoeuvres", "step-steer", "--speeds", "80", "--amplitude-scales", "1,2"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    time.sleep(3)
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    cluster.add_workers(1, env)
    out_text, err = p.communicate(timeout=120)
    assert p.returncode == 1
    assert "no workers for" in err and "joined (1 workers)" in err, err
    failed = [line for line in err.splitlines() if " failed: " in line]
    assert len(failed) == 4 and all("quolex3" in line or "closed_loop" in line for line in failed), err
    assert "Traceback" not in err
    assert "4 of 4 runs failed" in err
