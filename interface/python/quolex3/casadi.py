# SPDX-License-Identifier: BSD-2-Clause
"""quolex3.casadi: the problem that quolex3 solves, as CasADi expressions,
for comparing it with CasADi's solvers or building on it
(``pip install quolex3[casadi]``).

The stage functions, each a ``casadi.Function`` of the stage vector z (17)
and the stage parameters p (5), as the solver's stage callback evaluates
them (``quolex3.stage_eval``, equal to rounding):

    stage_cost(z, p) -> f                 the stage's objective term
    stage_dynamics(z, p) -> x_next        the next stage's states z[11:17]
    stage_inequalities(z, p) -> h         16 values, kept within INEQ_LOWER/UPPER

and the whole nonlinear program in ``nlpsol`` form:

    >>> import casadi, quolex3, quolex3.casadi as qc
    >>> S = casadi.nlpsol("S", "ipopt", qc.nlp())
    >>> r = S(x0=quolex3.nlp_x(x0), p=quolex3.nlp_p(xinit, all_parameters), **qc.bounds())

x (164): the decision variables in the solver's stage order, stage 0's
entries 0 ... 10, then stages 1 ... 9 with 17 entries each (``nlp_x`` and
``nlp_stages`` convert). p (56): xinit, then the 5 parameters of each stage
(``nlp_p``). g (214): per stage k, the dynamics residual
stage_dynamics(z_k, p_k) - z_{k+1}[11:17] (k = 0 ... 8, bounds 0) and the
inequalities h(z_k, p_k) (bounds INEQ_LOWER, INEQ_UPPER). lbx, ubx: the
variable bounds. ``quolex3.solve_nlp(x0=..., p=...)`` solves the same
program with quolex3's own solver.
"""
from __future__ import annotations

try:
    import casadi as ca
except ImportError as e:  # pragma: no cover - depends on the installation
    raise ImportError("quolex3.casadi needs CasADi: pip install 'quolex3[casadi]'") from e
import numpy as np

from . import (FRONT_AXLE, INEQ_LOWER, INEQ_UPPER, MODEL_STEP, N_DYNAMICS, N_INEQ_STAGE,
               N_INEQUALITIES, N_NLP_PARAMETERS, N_PARAMS_STAGE, N_STAGES, N_STATES, N_VARIABLES,
               REAR_AXLE, STAGE0_LOWER, STAGE0_UPPER, STAGE_LOWER, STAGE_SIZE, STAGE_UPPER,
               WHEEL_RADIUS, nlp_p, nlp_stages, nlp_x)

__all__ = ["stage_cost", "stage_dynamics", "stage_inequalities", "nlp", "bounds",
           "LBX", "UBX", "LBG", "UBG", "N_CONSTRAINTS", "nlp_x", "nlp_p", "nlp_stages"]

N_CONSTRAINTS: int = N_DYNAMICS + N_INEQUALITIES  # 54 + 160

# ---- Model constants ----------------------------------------------------------
L1 = FRONT_AXLE      # offset in wx, wy and in the yaw-rate rate
L2 = REAR_AXLE       # offset in a2 and in the yaw-rate rate
R0 = WHEEL_RADIUS    # scale of the wheel speeds z[12], z[13]
DT = MODEL_STEP      # one Euler step
IM = 0.0010615711252653928  # factor of the rates of z[14], z[15]
SMAX_EPS = 1e-8      # inside the smoothed maximum


def _smax(a, b):
    """Smoothed maximum of a and b."""
    return 0.5 * (a + b + ca.sqrt((a - b) * (a - b) + SMAX_EPS))


def _kinematics(z):
    """The intermediates shared by the inequalities and the dynamics."""
    c10, s10 = ca.cos(z[10]), ca.sin(z[10])
    c14, s14 = ca.cos(z[14]), ca.sin(z[14])
    ux = z[15] * c14
    uy = z[15] * s14
    wx = c14 * (c10 * z[15]) + (L1 * z[16] + z[15] * s14) * s10
    wy = c10 * (uy + L1 * z[16]) - s10 * ux
    return {
        "c10": c10, "s10": s10, "c14": c14, "s14": s14, "ux": ux, "uy": uy,
        "a1": ca.atan(wy / wx),
        "a2": ca.atan((uy - L2 * z[16]) / ux),
        "k1": (R0 * z[12] - wx) / _smax(wx, R0 * z[12]),
        "k2": (R0 * z[13] - ux) / _smax(ux, R0 * z[13]),
    }


def _cost(z, p):
    f = z[14] * z[14] + z[16] * z[16]
    f = f + z[5] / ((p[0] + 0.1) * (p[0] + 0.1))
    f = f + 10 * z[6] / ((p[1] + 0.1) * (p[1] + 0.1))
    f = f + 200 * z[7]
    f = f + 500 * (z[7] * z[7])
    f = f + 5000 * (z[0] * z[0])
    f = f + 10000 * (z[1] * z[1])
    f = f + 10000 * (z[2] * z[2])
    f = f + 200 * (z[3] * z[3])
    return f + 200 * (z[4] * z[4])


def _inequalities(z, p):
    m = _kinematics(z)
    a1, a2, k1, k2 = m["a1"], m["a2"], m["k1"], m["k2"]
    return ca.vertcat(
        -(a1 + z[1] + p[4]), p[4] + z[1] - a1,      # |a1| <= z[1] + p[4]
        -(z[2] + a2), z[2] - a2,                    # |a2| <= 0.2 + z[2]
        k1 - z[3], z[3] + k1,                       # |k1| <= 0.15 + z[3]
        k2 - z[4], z[4] + k2,                       # |k2| <= 0.15 + z[4]
        z[10] - z[0] - z[11], z[0] + z[10] - z[11],  # steering rate
        z[5] - p[0] + z[8], z[5] + p[0] - z[8],     # throttle against its request
        z[6] - p[1] + z[9], z[6] + p[1] - z[9],     # brake against its request
        z[7] - p[2] + z[10], z[7] + p[2] - z[10])   # steering against its request


def _curve(g, c, d):
    """A saturating curve D sin(C atan(g))."""
    return d * ca.sin(c * ca.atan(g))


def _dynamics(z, p):
    m = _kinematics(z)
    c10, s10, c14, s14, ux, uy = (m[k] for k in ("c10", "s10", "c14", "s14", "ux", "uy"))
    # g = q - E (q - atan q) with q = B s; G3 and G4 take the negated slip angles.
    q1, q2, q3, q4 = 16 * m["k1"], 100 * m["k2"], 4 * m["a1"], 4 * m["a2"]
    g1 = _curve(q1 + 10 * (q1 - ca.atan(q1)), 1.3, 7361.396531999998)
    g2 = 1194.863886 * ca.sin(ca.atan(q2 + 15 * (q2 - ca.atan(q2))))
    g3 = _curve(-q3 - 20 * (q3 - ca.atan(q3)), 1.3, 5783.954417999999)
    g4 = _curve(-q4 - 20 * (q4 - ca.atan(q4)), 1.3, 4381.167582000001)
    x = g2 + g1 * c10 - g3 * s10 - 0.72 * (uy * uy)
    y = g1 * s10 + g3 * c10 + g4 - 0.72 * (ux * ux)
    return ca.vertcat(
        z[10],
        z[12] + (p[3] * z[8] - R0 * g1 - 1280 * z[9] - 0.68 * z[12]) / 45 * DT,
        z[13] + (-R0 * g2 - 319.99999999999994 * z[9] - 0.68 * z[13]) / 45 * DT,
        z[14] + ((IM / z[15]) * c14 * y - (IM / z[15]) * s14 * x - z[16]) * DT,
        z[15] + (IM * s14 * y + IM * c14 * x) * DT,
        z[16] + (L1 * c10 * g3 + L1 * s10 * g1 - L2 * g4) * 0.0004 * DT)


def _stage_function(name, body, output):
    z = ca.SX.sym("z", STAGE_SIZE)
    p = ca.SX.sym("p", N_PARAMS_STAGE)
    return ca.Function(name, [z, p], [body(z, p)], ["z", "p"], [output])


stage_cost: ca.Function = _stage_function("stage_cost", _cost, "f")
stage_dynamics: ca.Function = _stage_function("stage_dynamics", _dynamics, "x_next")
stage_inequalities: ca.Function = _stage_function("stage_inequalities", _inequalities, "h")


def _read_only(a: np.ndarray) -> np.ndarray:
    a.flags.writeable = False
    return a


# ---- Bounds in nlpsol form ------------------------------------------------------
LBX: np.ndarray = _read_only(np.concatenate([STAGE0_LOWER] + [STAGE_LOWER] * (N_STAGES - 1)))
UBX: np.ndarray = _read_only(np.concatenate([STAGE0_UPPER] + [STAGE_UPPER] * (N_STAGES - 1)))
_DYNAMICS_BOUND = np.zeros(N_STATES)
LBG: np.ndarray = _read_only(np.concatenate([np.r_[_DYNAMICS_BOUND, INEQ_LOWER]] * (N_STAGES - 1) + [INEQ_LOWER]))
UBG: np.ndarray = _read_only(np.concatenate([np.r_[_DYNAMICS_BOUND, INEQ_UPPER]] * (N_STAGES - 1) + [INEQ_UPPER]))
assert LBX.size == N_VARIABLES and LBG.size == N_CONSTRAINTS and LBG.size == N_STATES * 9 + N_INEQ_STAGE * 10


def bounds() -> dict:
    """lbx, ubx, lbg, ubg of the program, as keyword arguments of an nlpsol call."""
    return {"lbx": LBX, "ubx": UBX, "lbg": LBG, "ubg": UBG}


def nlp(symbol=ca.SX) -> dict:
    """The program as nlpsol takes it: {"x", "p", "f", "g"} in ``symbol``
    (casadi.SX, the default, or casadi.MX) expressions."""
    x = symbol.sym("x", N_VARIABLES)
    p = symbol.sym("p", N_NLP_PARAMETERS)
    xinit = p[0:N_STATES]

    def stage(k):
        if k == 0:
            return ca.vertcat(x[0:STAGE_SIZE - N_STATES], xinit)
        start = STAGE_SIZE - N_STATES + STAGE_SIZE * (k - 1)
        return x[start:start + STAGE_SIZE]

    def parameters(k):
        start = N_STATES + N_PARAMS_STAGE * k
        return p[start:start + N_PARAMS_STAGE]

    f = 0
    g = []
    for k in range(N_STAGES):
        z, pk = stage(k), parameters(k)
        f = f + stage_cost(z, pk)
        if k < N_STAGES - 1:
            g.append(stage_dynamics(z, pk) - stage(k + 1)[STAGE_SIZE - N_STATES:])
        g.append(stage_inequalities(z, pk))
    return {"x": x, "p": p, "f": f, "g": ca.vertcat(*g)}
