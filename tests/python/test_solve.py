# SPDX-License-Identifier: BSD-2-Clause
"""Solver.solve against the direct C solve, the accepted input forms and the
records that persist between calls."""
import importlib.metadata
import os
import re

import numpy as np
import pytest

import quolex3
from helpers import INFO_REALS, SCENARIO_IDS, SCENARIOS, assert_same_result, needs_reference, problem, same_bits

pytestmark = needs_reference


@pytest.mark.parametrize("sc", SCENARIOS, ids=SCENARIO_IDS)
def test_scenario_bit_identical_to_the_c_solve(sc):
    r = quolex3.Solver().solve(*problem(sc))
    assert isinstance(r.exitflag, quolex3.ExitFlag)
    assert r.exitflag == sc["exitflag"]
    assert r.solution.shape == (10, 17) and r.solution.dtype == np.float64
    assert same_bits(r.solution.reshape(-1), sc["solution"])
    assert (r.info.it, r.info.it2opt) == (sc["info"]["it"], sc["info"]["it2opt"])
    for name in INFO_REALS:
        assert same_bits(getattr(r.info, name), sc["info"][name]), name


def _strided(v):
    """v as a non-contiguous view into a larger buffer."""
    big = np.full(2 * v.size, np.nan)
    big[::2] = v.reshape(-1)
    return big[::2]


def _identity(v):
    return v


# (id, form of each input, the float64 values the form stands for)
FORMS = [
    ("lists", lambda v: v.tolist(), _identity),
    ("tuples", lambda v: tuple(v.tolist()), _identity),
    ("stage_rows", lambda v: v.reshape(10, -1) if v.size in (170, 50) else v, _identity),
    ("fortran_stage_rows", lambda v: np.asfortranarray(v.reshape(10, -1)) if v.size in (170, 50) else v,
     _identity),
    ("columns", lambda v: v.reshape(-1, 1), _identity),
    ("rows", lambda v: v.reshape(1, -1), _identity),
    ("strided_views", _strided, _identity),
    ("float32", lambda v: v.astype(np.float32), lambda v: v.astype(np.float32).astype(np.float64)),
    ("int64", lambda v: np.round(v).astype(np.int64), np.round),
    ("longdouble", lambda v: v.astype(np.longdouble), _identity),
]


@pytest.mark.parametrize("form,values", [f[1:] for f in FORMS], ids=[f[0] for f in FORMS])
def test_real_array_likes_are_solved_as_their_float64_values(form, values):
    args = problem(SCENARIOS[3])
    expected = quolex3.Solver().solve(*(values(a) for a in args))
    got = quolex3.Solver().solve(*(form(a) for a in args))
    assert_same_result(got, expected.exitflag, expected.solution, expected.info)


@pytest.mark.parametrize("timeout", [0, 0.0, np.float32(0), np.array(0.0), np.array([0.0]), False])
def test_solver_timeout_accepts_any_real_scalar(timeout):
    sc = SCENARIOS[0]
    r = quolex3.Solver().solve(*problem(sc), solver_timeout=timeout)
    assert r.exitflag == sc["exitflag"] and same_bits(r.solution.reshape(-1), sc["solution"])


# A budget that initialisation alone uses up stops at the initial iterate;
# one below 1e-15 means none.
@pytest.mark.parametrize("timeout", [1e-9, np.float32(1e-9), [1e-9]])
def test_tiny_budget_stops_at_the_initial_iterate(timeout):
    r = quolex3.Solver().solve(*problem(SCENARIOS[2]), solver_timeout=timeout)
    assert r.exitflag == quolex3.ExitFlag.TIMEOUT_AT_INIT
    assert (r.info.it, r.info.mu) == (0, 0.1)
    assert same_bits(r.solution[0, 11:], SCENARIOS[2]["xinit"])
    many = quolex3.solve_many(*(np.tile(a, (3, 1)) for a in problem(SCENARIOS[2])), solver_timeout=timeout)
    assert (many.exitflag == int(quolex3.ExitFlag.TIMEOUT_AT_INIT)).all()


def test_budget_below_the_threshold_means_none():
    sc = SCENARIOS[2]
    r = quolex3.Solver().solve(*problem(sc), solver_timeout=1e-16)
    assert r.exitflag == sc["exitflag"] and same_bits(r.solution.reshape(-1), sc["solution"])


def _with(args, which, index, value):
    args = [a.copy() for a in args]
    args[("x0", "xinit", "all_parameters").index(which)][index] = value
    return args


# A value where the model is evaluated at the initial point gives -6 (x0
# keeps a NaN through its projection inside the bounds); an infinite
# drive-torque gain of stage 0 leaves no factorisable pivot: -5.
# (input, index, value, exit flag)
FAILING = [
    ("xinit", 1, np.nan, quolex3.ExitFlag.INVALID_NUMBER),
    ("all_parameters", 3, np.nan, quolex3.ExitFlag.INVALID_NUMBER),
    ("x0", 39, np.nan, quolex3.ExitFlag.INVALID_NUMBER),
    ("all_parameters", 3, np.inf, quolex3.ExitFlag.KKT_FAILURE),
]


SOLVER = quolex3.Solver()


def test_first_failing_solve_leaves_the_zero_records():
    s = quolex3.Solver()
    r = s.solve(*_with(problem(SCENARIOS[0]), "xinit", 0, np.nan))
    assert r.exitflag == quolex3.ExitFlag.INVALID_NUMBER
    assert not r.solution.any()
    assert (r.info.solvetime, r.info.fevalstime, r.info.it2opt) == (0.0, 0.0, 0)


@pytest.mark.parametrize("solve", [lambda *a: SOLVER.solve(*a), quolex3.solve], ids=["Solver", "module_solve"])
@pytest.mark.parametrize("which,index,value,flag", FAILING, ids=[f"{f[0]}[{f[1]}]={f[2]}" for f in FAILING])
def test_failing_solve_keeps_the_previous_solution(solve, which, index, value, flag):
    sc = SCENARIOS[0]
    good = solve(*problem(sc))
    assert good.exitflag == quolex3.ExitFlag.OPTIMAL
    r = solve(*_with(problem(sc), which, index, value))
    assert r.exitflag == flag
    assert same_bits(r.solution, good.solution)
    assert r.info.solvetime == good.info.solvetime
    if flag == quolex3.ExitFlag.INVALID_NUMBER:
        assert r.info.fevalstime == 0.0
    again = solve(*problem(sc))
    assert_same_result(again, sc["exitflag"], sc["solution"].reshape(10, 17), good.info)



def test_results_are_copies_of_the_records():
    s = quolex3.Solver()
    r = s.solve(*problem(SCENARIOS[1]))
    r.solution[:] = 0.0
    assert same_bits(s.solution.reshape(-1), SCENARIOS[1]["solution"])
    assert s.info == r.info


def test_constants_follow_the_header():
    assert quolex3.X0_SIZE == quolex3.N_STAGES * quolex3.STAGE_SIZE == 170
    assert quolex3.N_PARAMETERS == quolex3.N_STAGES * quolex3.N_PARAMS_STAGE == 50
    assert {f.name: int(f) for f in quolex3.ExitFlag} == {
        "OPTIMAL": 1, "MAX_ITERATIONS_REACHED": 0, "TIMEOUT": 2, "TIMEOUT_AT_INIT": -12,
        "KKT_FAILURE": -5, "INVALID_NUMBER": -6, "NO_PROGRESS": -7, "BUSY": -100}
    shapes = [(quolex3.STAGE0_LOWER, quolex3.STAGE0_UPPER, 11), (quolex3.STAGE_LOWER, quolex3.STAGE_UPPER, 17),
              (quolex3.INEQ_LOWER, quolex3.INEQ_UPPER, 16)]
    for lower, upper, n in shapes:
        assert lower.shape == upper.shape == (n,) and (lower < upper).all()
        assert not lower.flags.writeable and not upper.flags.writeable
    assert same_bits(quolex3.STAGE_LOWER[:11], quolex3.STAGE0_LOWER)


def test_version_is_the_cmake_projects():
    """One version: CMake's project(), the extension's and the installed
    distribution's (where it is installed)."""
    source = os.environ.get("QUOLEX3_SOURCE_DIR")
    if not source:
        pytest.skip("QUOLEX3_SOURCE_DIR not set")
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        version = re.search(r"project\(solver_QUOLEX3\s+VERSION\s+([0-9.]+)", f.read()).group(1)
    assert quolex3.__version__ == version
    try:
        dist = importlib.metadata.distribution("quolex3")
    except importlib.metadata.PackageNotFoundError:  # the build tree's package
        return
    if os.path.samefile(dist.locate_file("quolex3/__init__.py"), quolex3.__file__):
        assert dist.version == version


def test_every_exit_flag_has_its_own_message():
    messages = [f.message for f in quolex3.ExitFlag]
    assert len(set(messages)) == len(messages)
    assert "unknown exit flag" not in messages
