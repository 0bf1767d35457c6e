# SPDX-License-Identifier: BSD-2-Clause
"""Input checks: a wrong shape raises ValueError, a wrong kind TypeError,
both naming the argument and the expected shape; a refused call writes
nothing."""
import copy
import pickle

import numpy as np
import pytest

import quolex3
from helpers import SCENARIOS, needs_reference, problem, same_bits

pytestmark = needs_reference


def _solve_with(**changes):
    def call():
        x0, xinit, p = problem(SCENARIOS[0])
        args = {"x0": x0, "xinit": xinit, "all_parameters": p, **changes}
        return quolex3.Solver().solve(**args)
    return call


def _many_with(**changes):
    def call():
        x0, xinit, p = problem(SCENARIOS[0])
        args = {"x0": np.tile(x0, (3, 1)), "xinit": np.tile(xinit, (3, 1)),
                "all_parameters": np.tile(p, (3, 1)), **changes}
        return quolex3.solve_many(**args)
    return call


def _stage_with(**changes):
    def call():
        args = {"k": 0, "z": np.zeros(17), "p": np.zeros(5), **changes}
        return quolex3.stage_eval(**args)
    return call


_X0 = SCENARIOS[0]["x0"] if SCENARIOS else np.zeros(170)

# (id, call, exception, fragments of the message)
CASES = [
    ("x0_too_short", _solve_with(x0=np.zeros(169)), ValueError, ["x0", "(170,)", "(169,)"]),
    ("x0_transposed_stages", _solve_with(x0=np.zeros((17, 10))), ValueError, ["x0", "(10, 17)"]),
    ("x0_scalar", _solve_with(x0=1.0), ValueError, ["x0", "(170,)"]),
    ("x0_ragged", _solve_with(x0=[[1.0, 2.0], [3.0]]), ValueError, ["x0", "(170,)"]),
    ("xinit_too_long", _solve_with(xinit=np.zeros(7)), ValueError, ["xinit", "(6,)"]),
    ("xinit_3d", _solve_with(xinit=np.zeros((1, 6, 1))), ValueError, ["xinit", "(6,)"]),
    ("parameters_transposed", _solve_with(all_parameters=np.zeros((5, 10))), ValueError,
     ["all_parameters", "(50,)", "(10, 5)"]),
    ("x0_complex", _solve_with(x0=_X0 + 0j), TypeError, ["x0", "complex", "(170,)"]),
    ("xinit_objects", _solve_with(xinit=[None] * 6), TypeError, ["xinit", "object"]),
    ("xinit_none", _solve_with(xinit=None), TypeError, ["xinit"]),
    ("parameters_strings", _solve_with(all_parameters=["1"] * 50), TypeError, ["all_parameters", "U1"]),
    ("parameters_text", _solve_with(all_parameters="0" * 50), TypeError, ["all_parameters"]),
    ("timeout_text", _solve_with(solver_timeout="1"), TypeError, ["solver_timeout"]),
    ("timeout_complex", _solve_with(solver_timeout=1j), TypeError, ["solver_timeout"]),
    ("timeout_none", _solve_with(solver_timeout=None), TypeError, ["solver_timeout"]),
    ("timeout_vector", _solve_with(solver_timeout=[0.1, 0.2]), ValueError, ["solver_timeout", "single"]),
    ("missing_parameters", lambda: quolex3.solve(_X0, np.zeros(6)), TypeError, ["all_parameters"]),
    ("missing_all", lambda: quolex3.Solver().solve(), TypeError, ["x0", "xinit", "all_parameters"]),
    ("many_row_counts", _many_with(xinit=np.zeros((2, 6))), ValueError, ["same number of rows", "3, 2 and 3"]),
    ("many_one_problem", _many_with(x0=_X0), ValueError, ["x0", "(n, 170)", "(n, 10, 17)"]),
    ("many_xinit_width", _many_with(xinit=np.zeros((3, 7))), ValueError, ["xinit", "(n, 6)"]),
    ("many_parameters_complex", _many_with(all_parameters=np.zeros((3, 50), complex)), TypeError,
     ["all_parameters", "complex"]),
    ("many_threads_zero", _many_with(threads=0), ValueError, ["threads", "at least 1"]),
    ("many_threads_float", _many_with(threads=2.0), TypeError, ["threads"]),
    ("many_threads_beyond_the_cap", _many_with(threads=1025), ValueError, ["threads", "at most 1024", "1025"]),
    ("many_threads_beyond_c_int", _many_with(threads=2**31), ValueError, ["threads", "at most 1024", "2147483648"]),
    ("timeout_integer_beyond_float64", _solve_with(solver_timeout=10**400), ValueError,
     ["solver_timeout", "float64 range", "401 digits"]),
    ("many_timeout_integer_beyond_float64", _many_with(solver_timeout=-10**400), ValueError,
     ["solver_timeout", "float64 range"]),
    ("many_missing", lambda: quolex3.solve_many(np.zeros((1, 170)), np.zeros((1, 6))), TypeError,
     ["all_parameters"]),
    ("stage_too_high", _stage_with(k=10), ValueError, ["k", "0 ... 9", "10"]),
    ("stage_negative", _stage_with(k=-1), ValueError, ["k", "-1"]),
    ("stage_float", _stage_with(k=1.0), TypeError, ["k", "float"]),
    ("stage_z_short", _stage_with(z=np.zeros(16)), ValueError, ["z", "(17,)"]),
    ("stage_p_complex", _stage_with(p=np.zeros(5, complex)), TypeError, ["p", "complex"]),
]


@pytest.mark.parametrize("call,error,fragments", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_bad_input_raises_naming_the_argument(call, error, fragments):
    with pytest.raises(error) as caught:
        call()
    for fragment in fragments:
        assert fragment in str(caught.value)


def test_refused_call_leaves_the_records_as_they_were():
    s = quolex3.Solver()
    good = s.solve(*problem(SCENARIOS[2]))
    x0, xinit, p = problem(SCENARIOS[0])
    with pytest.raises(ValueError):
        s.solve(x0, xinit[:5], p)
    with pytest.raises(TypeError):
        s.solve(x0 + 1j, xinit, p)
    assert same_bits(s.solution, good.solution)
    assert s.info == good.info


# A Solver owns one workspace: a copy would share it (and its busy flag).
@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy, pickle.dumps],
                         ids=["copy", "deepcopy", "pickle"])
def test_a_solver_is_not_copied(duplicate):
    with pytest.raises(TypeError, match="a Solver cannot be copied"):
        duplicate(quolex3.Solver())
