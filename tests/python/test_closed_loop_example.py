# SPDX-License-Identifier: BSD-2-Clause
"""examples/closed_loop.py against the C++ demo: the same trajectory, bit
for bit, for each manoeuvre, in closed and in open loop."""
import csv
import os
import subprocess
import sys

import pytest

DEMO = os.environ.get("QUOLEX3_CLOSED_LOOP_DEMO")
EXAMPLES = os.environ.get("QUOLEX3_EXAMPLES_DIR")
pytestmark = pytest.mark.skipif(not (DEMO and EXAMPLES), reason="QUOLEX3_CLOSED_LOOP_DEMO or QUOLEX3_EXAMPLES_DIR not set")

# Every column but the two measured times (solvetime, fevalstime).
COMPARED = [c for c in range(19) if c not in (15, 16)]


def _trajectory(command, out):
    subprocess.run(command + ["--quiet", "--no-plot", "--out", str(out)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out / "trajectory.csv") as f:
        return list(csv.reader(f))


@pytest.mark.parametrize("options", [
    ["--duration", "2"],
    ["--duration", "2", "--manoeuvre", "step-steer", "--speed", "100"],
    ["--duration", "3", "--manoeuvre", "brake-in-turn", "--amplitude", "0.06"],
    ["--duration", "3", "--open-loop"],
], ids=["sine_with_dwell", "step_steer_100", "brake_in_turn", "open_loop"])
def test_python_demo_follows_the_cpp_demo_bit_for_bit(options, tmp_path):
    cpp = _trajectory([DEMO] + options, tmp_path / "cpp")
    py = _trajectory([sys.executable, os.path.join(EXAMPLES, "closed_loop.py")] + options, tmp_path / "py")
    assert py[0] == cpp[0] and len(py) == len(cpp) > 50
    for a, b in zip(py[1:], cpp[1:]):
        assert [float(a[c]) for c in COMPARED] == [float(b[c]) for c in COMPARED], a[0]


def test_python_demo_writes_its_picture(tmp_path):
    subprocess.run([sys.executable, os.path.join(EXAMPLES, "closed_loop.py"), "--duration", "0.2",
                    "--out", str(tmp_path)], check=True, stdout=subprocess.DEVNULL)
    with open(tmp_path / "closed_loop.png", "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("options", [["--speed", "5"], ["--amplitude", "1"], ["--duration", "0"],
                                     ["--manoeuvre", "slalom"]])
def test_python_demo_refuses_bad_options(options):
    r = subprocess.run([sys.executable, os.path.join(EXAMPLES, "closed_loop.py")] + options,
                       capture_output=True, text=True)
    assert r.returncode == 2 and options[0] in r.stderr
