# SPDX-License-Identifier: BSD-2-Clause
"""stage_eval against the C stage callback, bit for bit."""
import numpy as np
import pytest

import quolex3
from helpers import REFERENCE, needs_reference, same_bits

pytestmark = needs_reference

STAGES = REFERENCE["stages"] if REFERENCE else []


def _dense(column_major, rows):
    return column_major.reshape(17, rows).T


@pytest.mark.parametrize("case", STAGES, ids=[f"case{i}_k{c['k']}" for i, c in enumerate(STAGES)])
def test_stage_eval_matches_the_c_callback(case):
    e = quolex3.stage_eval(case["k"], case["z"], case["p"])
    assert same_bits(e.cost, case["cost"][0])
    assert same_bits(e.gradient, case["gradient"])
    assert same_bits(e.inequalities, case["inequalities"])
    assert same_bits(e.inequalities_jacobian, _dense(case["inequalities_jacobian"], 16))
    if case["k"] == 9:
        assert e.dynamics is None and e.dynamics_jacobian is None
    else:
        assert same_bits(e.dynamics, case["dynamics"])
        assert same_bits(e.dynamics_jacobian, _dense(case["dynamics_jacobian"], 6))


def test_stage_eval_takes_array_likes_and_numpy_integers():
    case = STAGES[12]
    a = quolex3.stage_eval(np.int64(case["k"]), case["z"].tolist(), tuple(case["p"]))
    b = quolex3.stage_eval(case["k"], case["z"], case["p"])
    for x, y in zip(a, b):
        assert same_bits(x, y)


def test_dynamics_jacobian_rows_are_derivatives_of_the_dynamics():
    """Row i, column j is d dynamics[i] / d z[j] (not the transpose)."""
    case = STAGES[3]
    z, p = case["z"], case["p"]
    e = quolex3.stage_eval(case["k"], z, p)
    h = 1e-7
    for j in (8, 10, 15):
        dz = np.zeros(17)
        dz[j] = h
        up = quolex3.stage_eval(case["k"], z + dz, p).dynamics
        down = quolex3.stage_eval(case["k"], z - dz, p).dynamics
        assert np.allclose((up - down) / (2 * h), e.dynamics_jacobian[:, j], rtol=1e-5, atol=1e-6)
