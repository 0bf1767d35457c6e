# SPDX-License-Identifier: BSD-2-Clause
"""quolex3.casadi against the solver's own model: the stage functions and
their derivatives equal to the C stage callback, the NLP's layout, and
CasADi's IPOPT on it reaching quolex3's solution."""
import os

import numpy as np
import pytest

import quolex3
from helpers import REFERENCE, SCENARIO_IDS, SCENARIOS, needs_reference, problem

if os.environ.get("QUOLEX3_NEEDS_CASADI"):  # the wheel's test: CasADi must be there
    import casadi as ca
else:
    ca = pytest.importorskip("casadi")
import quolex3.casadi as qc  # noqa: E402

pytestmark = needs_reference

RTOL = 1e-12


def _assert_close(got, expected, what):
    """Equal to RTOL relative to the largest magnitude of the expected array."""
    got = np.asarray(got, dtype=np.float64).reshape(np.shape(expected))
    scale = max(np.max(np.abs(expected)), 1e-300)
    err = np.max(np.abs(got - expected)) / scale
    assert err <= RTOL, f"{what}: relative difference {err:.3g}"


def _all_outputs():
    """One Function giving what stage_eval gives: cost, gradient, dynamics,
    its Jacobian, inequalities, their Jacobian (by CasADi's derivatives)."""
    z, p = ca.SX.sym("z", 17), ca.SX.sym("p", 5)
    f, phi, h = qc.stage_cost(z, p), qc.stage_dynamics(z, p), qc.stage_inequalities(z, p)
    return ca.Function("all", [z, p], [f, ca.gradient(f, z), phi, ca.jacobian(phi, z), h,
                                       ca.jacobian(h, z)])


ALL = _all_outputs()


def _random_points(n, seed=20):
    """Stage vectors within the bounds (states of a car moving forward at 1
    to 60 m/s, wheel speeds 0 to 180 rad/s) and realistic parameters."""
    rng = np.random.default_rng(seed)
    z = rng.uniform(quolex3.STAGE_LOWER, quolex3.STAGE_UPPER, (n, 17))
    z[:, 12:14] = rng.uniform(0.0, 180.0, (n, 2))
    z[:, 14] = rng.uniform(-0.5, 0.5, n)
    z[:, 15] = rng.uniform(1.0, 60.0, n)
    z[:, 16] = rng.uniform(-2.0, 2.0, n)
    p = np.column_stack([rng.uniform(0, 1, n), rng.uniform(0, 1, n), rng.uniform(-0.5, 0.5, n),
                         rng.uniform(0, 600, n), rng.uniform(0.01, 0.3, n)])
    return [(int(k), zk, pk) for k, zk, pk in zip(rng.integers(0, 10, n), z, p)]


POINTS = ([(st["k"], st["z"], st["p"]) for st in REFERENCE["stages"]] if REFERENCE else []) + _random_points(400)


@pytest.mark.parametrize("chunk", range(4))
def test_stage_functions_equal_the_c_callback(chunk):
    """Every stage of the scenario table's guesses and 400 random points
    (a quarter of them per case)."""
    for k, z, p in POINTS[chunk::4]:
        e = quolex3.stage_eval(k, z, p)
        f, grad, phi, phi_jac, h, h_jac = (np.array(v) for v in ALL(z, p))
        _assert_close(f, np.array(e.cost), f"cost at stage {k}")
        _assert_close(grad, e.gradient, "gradient")
        _assert_close(h, e.inequalities, "inequalities")
        _assert_close(h_jac, e.inequalities_jacobian, "inequality Jacobian")
        if k < 9:
            _assert_close(phi, e.dynamics, "dynamics")
            _assert_close(phi_jac, e.dynamics_jacobian, "dynamics Jacobian")


def test_bounds_are_the_solvers_in_stage_order():
    b = qc.bounds()
    assert [a.shape for a in b.values()] == [(164,), (164,), (214,), (214,)]
    assert all(not a.flags.writeable for a in b.values())
    assert np.array_equal(b["lbx"][:11], quolex3.STAGE0_LOWER)
    assert np.array_equal(b["ubx"][11 + 17 * 8:], quolex3.STAGE_UPPER)
    stage_rows = b["lbg"][:9 * 22].reshape(9, 22)
    assert not stage_rows[:, :6].any() and not b["ubg"][:9 * 22].reshape(9, 22)[:, :6].any()
    assert np.array_equal(stage_rows[:, 6:], np.tile(quolex3.INEQ_LOWER, (9, 1)))
    assert np.array_equal(b["ubg"][9 * 22:], quolex3.INEQ_UPPER)


@pytest.mark.parametrize("symbol", [ca.SX, ca.MX], ids=["SX", "MX"])
def test_nlp_at_a_guess_is_the_sum_and_residuals_of_the_stages(symbol):
    """f is the sum of the stage costs and g the stages' dynamics residuals
    and inequalities, with x, p laid out as nlp_x and nlp_p say."""
    x0, xinit, all_parameters = problem(SCENARIOS[3])
    stages = x0.reshape(10, 17).copy()
    stages[0, 11:] = xinit
    nlp = qc.nlp(symbol)
    fg = ca.Function("fg", [nlp["x"], nlp["p"]], [nlp["f"], nlp["g"]])
    f, g = (np.array(v).reshape(-1) for v in fg(quolex3.nlp_x(x0), quolex3.nlp_p(xinit, all_parameters)))
    evals = [quolex3.stage_eval(k, stages[k], all_parameters[5 * k:5 * k + 5]) for k in range(10)]
    _assert_close(f, np.array([sum(e.cost for e in evals)]), "objective")
    expected = np.concatenate([np.r_[e.dynamics - stages[k + 1, 11:], e.inequalities] if k < 9
                               else e.inequalities for k, e in enumerate(evals)])
    assert np.max(np.abs(g - expected)) <= RTOL * np.max(np.abs(expected))


def test_layout_helpers_round_trip():
    x0, xinit, all_parameters = problem(SCENARIOS[0])
    stages = quolex3.nlp_stages(quolex3.nlp_x(x0), quolex3.nlp_p(xinit, all_parameters))
    assert np.array_equal(stages[1:], x0.reshape(10, 17)[1:])
    assert np.array_equal(stages[0], np.r_[x0[:11], xinit])


@pytest.mark.parametrize("sc", SCENARIOS[::3], ids=SCENARIO_IDS[::3])
def test_ipopt_on_the_nlp_reaches_quolex3s_solution(sc):
    """The same program through CasADi's IPOPT, from the same guess: the
    inputs and states agree with quolex3's to 1e-6 (both stop at 1e-8
    tolerances; the slacks sit a barrier gap apart and are not compared)."""
    x0, xinit, all_parameters = problem(sc)
    S = ca.nlpsol("S", "ipopt", qc.nlp(), {"print_time": False, "ipopt.print_level": 0,
                                            "ipopt.sb": "yes", "ipopt.tol": 1e-8,
                                            "ipopt.bound_relax_factor": 0.0})
    r = S(x0=quolex3.nlp_x(x0), p=quolex3.nlp_p(xinit, all_parameters), **qc.bounds())
    assert S.stats()["success"]
    theirs = quolex3.nlp_stages(np.array(r["x"]), quolex3.nlp_p(xinit, all_parameters))
    ours = quolex3.Solver().solve(x0, xinit, all_parameters)
    assert ours.exitflag == quolex3.ExitFlag.OPTIMAL
    assert np.max(np.abs(theirs[:, 8:] - ours.solution[:, 8:])) < 1e-6
    assert abs(float(r["f"]) - ours.info.pobj) < 1e-4
