# SPDX-License-Identifier: BSD-2-Clause
"""Shared pieces of the Python tests: the C reference results and exact
comparisons."""
import json
import os

import numpy as np
import pytest

import quolex3

INFO_REALS = ("res_eq", "res_ineq", "rsnorm", "rcompnorm", "pobj", "mu")


def hex_array(values):
    return np.array([float.fromhex(v) for v in values], dtype=np.float64)


def load_reference():
    """The C results written by reference_record, or None without them."""
    path = os.environ.get("QUOLEX3_REFERENCE")
    if not path or not os.path.exists(path):
        return None
    with open(path) as f:
        ref = json.load(f)
    for sc in ref["scenarios"]:
        for key in ("x0", "xinit", "all_parameters", "solution"):
            sc[key] = hex_array(sc[key])
        for key in INFO_REALS:
            sc["info"][key] = float.fromhex(sc["info"][key])
    for st in ref["stages"]:
        for key, value in st.items():
            if key != "k":
                st[key] = hex_array(value)
    return ref


REFERENCE = load_reference()
needs_reference = pytest.mark.skipif(REFERENCE is None,
                                     reason="QUOLEX3_REFERENCE (written by quolex3_python_reference) not set")
SCENARIOS = REFERENCE["scenarios"] if REFERENCE else []
SCENARIO_IDS = [sc["name"] for sc in SCENARIOS]


def same_bits(a, b):
    """Equal bit for bit, any NaN matching any NaN (its sign and payload aside)."""
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    if a.shape != b.shape:
        return False
    nan = np.isnan(a)
    return bool(np.array_equal(nan, np.isnan(b)) and
                np.array_equal(a[~nan].view(np.uint64), b[~nan].view(np.uint64)))


def assert_same_result(r, flag, solution, info, times=False):
    """A Result equal to the given flag, solution and info (the two times
    only when asked: they are measured)."""
    assert int(r.exitflag) == int(flag)
    assert same_bits(r.solution, solution)
    fields = quolex3.Info._fields if times else quolex3.Info._fields[:8]
    for name in fields:
        assert same_bits(getattr(r.info, name), getattr(info, name)), name


def problem(sc):
    return sc["x0"].copy(), sc["xinit"].copy(), sc["all_parameters"].copy()
