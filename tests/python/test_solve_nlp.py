# SPDX-License-Identifier: BSD-2-Clause
"""solve_nlp, the nlpsol-shaped call, against Solver.solve: the same solve
bit for bit, in the layout of nlp_x and nlp_p."""
import numpy as np
import pytest

import quolex3
from helpers import SCENARIO_IDS, SCENARIOS, needs_reference, problem, same_bits

pytestmark = needs_reference


def _nlp_args(sc):
    x0, xinit, all_parameters = problem(sc)
    return quolex3.nlp_x(x0), quolex3.nlp_p(xinit, all_parameters)


def _assert_same_as_solve(r, expected):
    assert same_bits(r["x"], np.r_[expected.solution[0, :11], expected.solution[1:].reshape(-1)])
    assert same_bits(r["f"], expected.info.pobj)
    stats = r["stats"]
    assert stats["exitflag"] is expected.exitflag
    assert stats["return_status"] == expected.exitflag.message
    assert stats["success"] == (expected.exitflag == quolex3.ExitFlag.OPTIMAL)
    assert stats["iter_count"] == expected.info.it
    assert (stats["t_wall_total"], stats["t_wall_stage_eval"]) == (stats["info"].solvetime,
                                                                   stats["info"].fevalstime)
    assert stats["info"][:8] == expected.info[:8]


@pytest.mark.parametrize("sc", SCENARIOS, ids=SCENARIO_IDS)
def test_solve_nlp_equals_solver_solve(sc):
    x, p = _nlp_args(sc)
    _assert_same_as_solve(quolex3.solve_nlp(x0=x, p=p), quolex3.Solver().solve(*problem(sc)))


# A failing solve keeps the solution of the Solver's previous one, as
# Solver.solve does; x0 as a list and column vectors are taken.
def test_solve_nlp_on_a_solver_of_ones_own_keeps_its_records():
    ours, reference = quolex3.Solver(), quolex3.Solver()
    x, p = _nlp_args(SCENARIOS[1])
    bad = p.copy()
    bad[1] = np.nan  # xinit[1]: -6 at the initial point
    for args, kwargs in [((x, p), {}), ((x.tolist(), bad.reshape(-1, 1)), {}),
                         ((x.reshape(1, -1), p), {"solver_timeout": 1e-9})]:
        r = quolex3.solve_nlp(*args, solver=ours, **kwargs)
        xs = np.asarray(args[0], dtype=np.float64).reshape(-1)
        ps = np.asarray(args[1], dtype=np.float64).reshape(-1)
        expected = reference.solve(np.r_[xs[:11], ps[:6], xs[11:]], ps[:6], ps[6:], **kwargs)
        _assert_same_as_solve(r, expected)
    assert r["stats"]["exitflag"] == quolex3.ExitFlag.TIMEOUT_AT_INIT


@pytest.mark.parametrize("args,fragments", [
    ((np.zeros(170), np.zeros(56)), ["x0", "(164,)", "(170,)"]),
    ((np.zeros(164), np.zeros(50)), ["p", "(56,)", "(50,)"]),
], ids=["x0_with_stage0_states", "p_without_xinit"])
def test_solve_nlp_names_a_wrong_shape(args, fragments):
    with pytest.raises(ValueError) as caught:
        quolex3.solve_nlp(*args)
    for fragment in fragments:
        assert fragment in str(caught.value)
