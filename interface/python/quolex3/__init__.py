# SPDX-License-Identifier: BSD-2-Clause
"""quolex3: a primal-dual interior-point solver for one fixed 10-stage
vehicle optimal-control problem, with its stage model.

Stage vector z (17 entries): z[0:8] soft-constraint slacks, z[8] throttle,
z[9] brake, z[10] steering angle (inputs); z[11] previous steering, z[12],
z[13] front and rear wheel speeds (rad/s), z[14] sideslip angle, z[15] speed
(m/s), z[16] yaw rate (states). Stage parameters p (5 entries): p[0]
throttle request, p[1] brake request, p[2] steering request, p[3]
drive-torque gain, p[4] slip-angle bound.

    >>> import quolex3
    >>> r = quolex3.solve(x0, xinit, all_parameters)
    >>> r.exitflag, r.solution[0], r.info.it

``Solver`` owns one workspace and its records; ``solve`` uses one
module-level ``Solver``; ``solve_many`` solves many problems on several
threads; ``stage_eval`` evaluates one stage of the model. ``solve_nlp``
is ``Solver.solve`` in the shape of a CasADi nlpsol call (x0 of the 164
decision variables, one parameter vector p of 56); ``quolex3.casadi``
(``pip install quolex3[casadi]``) gives the same problem as CasADi
Functions and an nlpsol NLP.
"""
from __future__ import annotations

import enum
import operator
import os
import sys
import weakref
from typing import NamedTuple, Optional, Sequence, Tuple

import numpy as np

from . import _core

__version__: str = _core.__version__

__all__ = [
    "ExitFlag", "Info", "InfoArrays", "Result", "ManyResult", "StageEval",
    "Solver", "solve", "solve_many", "stage_eval", "solve_nlp", "nlp_x", "nlp_p", "nlp_stages",
    "N_STAGES", "STAGE_SIZE", "N_STATES", "N_FREE_STAGE0", "N_VARIABLES", "N_DYNAMICS",
    "N_INEQ_STAGE", "N_INEQUALITIES", "N_PARAMS_STAGE", "N_PARAMETERS", "N_COMPLEMENTARITY",
    "MAX_ITERATIONS", "X0_SIZE", "MAX_THREADS", "N_NLP_PARAMETERS",
    "STAGE0_LOWER", "STAGE0_UPPER", "STAGE_LOWER", "STAGE_UPPER", "INEQ_LOWER", "INEQ_UPPER",
    "MODEL_STEP", "WHEEL_RADIUS", "FRONT_AXLE", "REAR_AXLE", "MAX_STEERING", "MAX_STEERING_STEP",
]

# ---- Dimensions -----------------------------------------------------------
N_STAGES: int = _core.N_STAGES                    # stages k = 0 ... 9
STAGE_SIZE: int = _core.STAGE_SIZE                # entries of a stage vector
N_STATES: int = _core.N_STATES                    # entries 11 ... 16 of a stage vector
N_FREE_STAGE0: int = _core.N_FREE_STAGE0          # free variables of stage 0
N_VARIABLES: int = _core.N_VARIABLES              # 11 + 9 * 17
N_DYNAMICS: int = _core.N_DYNAMICS                # 6 per stage k = 0 ... 8
N_INEQ_STAGE: int = _core.N_INEQ_STAGE            # nonlinear inequalities per stage
N_INEQUALITIES: int = _core.N_INEQUALITIES
N_PARAMS_STAGE: int = _core.N_PARAMS_STAGE        # run-time parameters per stage
N_PARAMETERS: int = _core.N_PARAMETERS
N_COMPLEMENTARITY: int = _core.N_COMPLEMENTARITY
MAX_ITERATIONS: int = _core.MAX_ITERATIONS
X0_SIZE: int = _core.X0_SIZE                      # 10 * 17
N_NLP_PARAMETERS: int = N_STATES + N_PARAMETERS   # p of solve_nlp: xinit, then all_parameters

# ---- Vehicle constants (solver_QUOLEX3_model.h) ----------------------------
MODEL_STEP: float = _core.MODEL_STEP              # s, one Euler step per stage
WHEEL_RADIUS: float = _core.WHEEL_RADIUS          # m
FRONT_AXLE: float = _core.FRONT_AXLE              # m, centre of gravity to the front axle
REAR_AXLE: float = _core.REAR_AXLE                # m, centre of gravity to the rear axle
MAX_STEERING: float = _core.MAX_STEERING          # rad, pi/6
MAX_STEERING_STEP: float = _core.MAX_STEERING_STEP  # rad per stage, pi/75


def _read_only(a: np.ndarray) -> np.ndarray:
    a.flags.writeable = False
    return a


# ---- Bounds (constant; read-only arrays) ----------------------------------
# Lower and upper bounds of the 17 entries of a stage vector (stage 0 has the
# first 11 of them for its free variables); lower and upper limits of the 16
# inequalities of a stage.
STAGE0_LOWER: np.ndarray = _read_only(_core.STAGE_LOWER[:N_FREE_STAGE0].copy())
STAGE0_UPPER: np.ndarray = _read_only(_core.STAGE_UPPER[:N_FREE_STAGE0].copy())
STAGE_LOWER: np.ndarray = _read_only(_core.STAGE_LOWER)
STAGE_UPPER: np.ndarray = _read_only(_core.STAGE_UPPER)
INEQ_LOWER: np.ndarray = _read_only(_core.INEQ_LOWER)
INEQ_UPPER: np.ndarray = _read_only(_core.INEQ_UPPER)


class ExitFlag(enum.IntEnum):
    """Exit flag of a solve: the values of the C header's exit flags. What
    each flag leaves in the solution and info records is the header's table
    (``include/solver_QUOLEX3.h``, "Exit flags"); what a solve does not write
    keeps the value it had before the call. ``message`` is the library's line
    of text for the flag. BUSY: a C workspace already solving; a Python
    ``Solver`` used by two threads at once raises ``RuntimeError`` instead."""

    OPTIMAL = _core.EXIT_FLAGS["OPTIMAL"]
    MAX_ITERATIONS_REACHED = _core.EXIT_FLAGS["MAX_ITERATIONS_REACHED"]
    TIMEOUT = _core.EXIT_FLAGS["TIMEOUT"]
    TIMEOUT_AT_INIT = _core.EXIT_FLAGS["TIMEOUT_AT_INIT"]
    KKT_FAILURE = _core.EXIT_FLAGS["KKT_FAILURE"]
    INVALID_NUMBER = _core.EXIT_FLAGS["INVALID_NUMBER"]
    NO_PROGRESS = _core.EXIT_FLAGS["NO_PROGRESS"]
    BUSY = _core.EXIT_FLAGS["BUSY"]

    @property
    def message(self) -> str:
        """The flag's meaning, as solver_QUOLEX3_exitflag_message gives it."""
        return _core.exitflag_message(int(self))


_FLAG_OF = {int(f): f for f in ExitFlag}


class Info(NamedTuple):
    """Information record of a solve."""

    it: int            #: completed iterations
    it2opt: int        #: never written by the solver; stays 0
    res_eq: float      #: max |dynamics residual|
    res_ineq: float    #: max |h(z) - s|
    rsnorm: float      #: max |stationarity residual|
    rcompnorm: float   #: max |complementarity product or centred residual|
    pobj: float        #: objective at the iterate last evaluated
    mu: float          #: barrier parameter last set
    solvetime: float   #: seconds from entry to exit of the solve
    fevalstime: float  #: seconds spent evaluating the stage functions


class InfoArrays(NamedTuple):
    """The information records of many solves, one array entry per problem
    (``it`` and ``it2opt`` int32, the others float64)."""

    it: np.ndarray
    it2opt: np.ndarray
    res_eq: np.ndarray
    res_ineq: np.ndarray
    rsnorm: np.ndarray
    rcompnorm: np.ndarray
    pobj: np.ndarray
    mu: np.ndarray
    solvetime: np.ndarray
    fevalstime: np.ndarray


class Result(NamedTuple):
    """Outcome of one solve: the exit flag, the solution record as a (10, 17)
    float64 array (row k = stage k; row 0 holds xinit in 11 ... 16) and the
    information record. Both are copies of the ``Solver``'s records after the
    call."""

    exitflag: ExitFlag
    solution: np.ndarray
    info: Info


class ManyResult(NamedTuple):
    """Outcome of ``solve_many``: exit flags (n,) int32, solutions
    (n, 10, 17) float64 and the information fields as arrays of length n."""

    exitflag: np.ndarray
    solution: np.ndarray
    info: InfoArrays


class StageEval(NamedTuple):
    """One stage of the model at (z, p): cost, its gradient (17), dynamics
    value (6) and dense Jacobian (6, 17), inequality values (16) and dense
    Jacobian (16, 17). The last stage (k = 9) has no dynamics: None."""

    cost: float
    gradient: np.ndarray
    dynamics: Optional[np.ndarray]
    dynamics_jacobian: Optional[np.ndarray]
    inequalities: np.ndarray
    inequalities_jacobian: np.ndarray


# ---- Input checks -----------------------------------------------------------
_REAL_KINDS = "biuf"  # bool, signed and unsigned integers, floating point
_FLOAT64 = np.dtype(np.float64)


def _as_real(value, name: str, expected: str) -> np.ndarray:
    """value as an array of a real kind; otherwise TypeError (kind) or
    ValueError (not an array), naming the argument and the expected shape."""
    try:
        a = np.asarray(value)
    except (TypeError, ValueError) as e:
        raise ValueError(f"{name} must be a real array of shape {expected}: {e}") from None
    if a.dtype.kind not in _REAL_KINDS:
        raise TypeError(f"{name} must be a real array of shape {expected}, "
                        f"got an array of dtype {a.dtype}")
    return a


def _real_array(value, name: str, shapes: Sequence[Tuple[int, ...]]) -> np.ndarray:
    """value as a C-contiguous float64 array, if it is real and has one of
    the shapes; otherwise TypeError (kind) or ValueError (shape)."""
    if type(value) is np.ndarray and value.dtype is _FLOAT64 and value.shape in shapes \
            and value.flags.c_contiguous:
        return value  # the common case, as it is
    expected = " or ".join(str(s) for s in shapes)
    a = _as_real(value, name, expected)
    if a.shape not in shapes:
        raise ValueError(f"{name} must have shape {expected}, got shape {a.shape}")
    return np.ascontiguousarray(a, dtype=np.float64)


def _vector_shapes(n: int, matrix: Optional[Tuple[int, int]] = None) -> Tuple[Tuple[int, ...], ...]:
    shapes: Tuple[Tuple[int, ...], ...] = ((n,), (n, 1), (1, n))
    return shapes + ((matrix,) if matrix else ())


_X0_SHAPES = _vector_shapes(X0_SIZE, (N_STAGES, STAGE_SIZE))
_XINIT_SHAPES = _vector_shapes(N_STATES)
_PARAM_SHAPES = _vector_shapes(N_PARAMETERS, (N_STAGES, N_PARAMS_STAGE))


def _real_scalar(value, name: str) -> float:
    if type(value) is float:
        return value
    if isinstance(value, int):  # Python's integers have no size limit
        try:
            return float(value)
        except OverflowError:
            raise ValueError(f"{name} must be within the float64 range (magnitude at most "
                             f"{sys.float_info.max:.4g}), got an integer of "
                             f"{len(str(abs(value)))} digits") from None
    try:
        a = np.asarray(value)
    except (TypeError, ValueError) as e:
        raise TypeError(f"{name} must be a real number: {e}") from None
    if a.dtype.kind not in _REAL_KINDS:
        raise TypeError(f"{name} must be a real number, got {type(value).__name__}")
    if a.size != 1:
        raise ValueError(f"{name} must be a single number, got shape {a.shape}")
    return float(a.reshape(()))


def _problem(x0, xinit, all_parameters, solver_timeout):
    return (_real_array(x0, "x0", _X0_SHAPES), _real_array(xinit, "xinit", _XINIT_SHAPES),
            _real_array(all_parameters, "all_parameters", _PARAM_SHAPES),
            _real_scalar(solver_timeout, "solver_timeout"))


def _exit_flag(flag: int):
    return _FLAG_OF.get(flag, flag)


# Every Solver, for the child of a fork(): a Solver that another thread was
# solving on is copied claimed, but that thread is not in the child.
_solvers: "weakref.WeakSet[Solver]" = weakref.WeakSet()


def _after_fork_in_child() -> None:
    for solver in list(_solvers):
        solver._core.after_fork_in_child()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_after_fork_in_child)


class Solver:
    """One solver instance: a workspace with its output and information
    records. The records persist between calls as the C records do: what a
    solve does not write (see ``ExitFlag``) keeps its value from the earlier
    call, zero before the first. Solvers are independent: each thread may
    solve on a ``Solver`` of its own at the same time (the GIL is released
    during the solve). One ``Solver`` solves one problem at a time: a call
    while another thread solves on it raises ``RuntimeError``."""

    __slots__ = ("_core", "__weakref__")

    def __init__(self) -> None:
        self._core = _core.SolverCore()
        _solvers.add(self)

    # A copy would share the workspace and its busy flag with the original.
    def _refuse_copy(self, *args):
        raise TypeError("a Solver cannot be copied or pickled: it owns one workspace; "
                        "create a new Solver() instead")

    __copy__ = __deepcopy__ = __reduce__ = __reduce_ex__ = _refuse_copy

    def solve(self, x0, xinit, all_parameters, solver_timeout: float = 0.0) -> Result:
        """Solve the problem and return ``Result(exitflag, solution, info)``.

        x0: initial guess, 170 values: stage k at 17k ... 17k+16 (shape
            (170,), or (10, 17) with row k = stage k); entries 11 ... 16 of
            stage 0 are not read.
        xinit: initial state (6), entries 11 ... 16 of stage 0.
        all_parameters: 5 per stage, stage k at 5k ... 5k+4 (shape (50,), or
            (10, 5) with row k = stage k).
        solver_timeout: time budget in seconds; below 1e-15 means none.

        Any real array-like of these shapes is accepted (column and row
        vectors too) and converted to float64; a wrong shape raises
        ValueError, a non-real kind (complex, object, string) TypeError.
        NaN and Inf go to the solver, which reports them by its exit flag.

        The exit flag says what the records then hold (``ExitFlag``); what
        a solve does not write keeps its value from the previous call.

        The information record: it (completed iterations), it2opt (never
        written; stays 0), res_eq (max |dynamics residual|), res_ineq
        (max |h(z) - s|), rsnorm (max |stationarity residual|), rcompnorm
        (max |complementarity product or centred residual|), pobj
        (objective at the iterate last evaluated), mu (barrier parameter
        last set), solvetime (seconds from entry to exit of the solve),
        fevalstime (seconds spent evaluating the stage functions).

        The GIL is released during the solve. A call while another thread
        solves on this Solver raises RuntimeError and writes nothing.
        """
        flag, solution, info = self._core.solve(*_problem(x0, xinit, all_parameters, solver_timeout))
        return Result(_exit_flag(flag), solution, Info._make(info))

    @property
    def solution(self) -> np.ndarray:
        """A copy of the solution record, shape (10, 17): while another
        thread solves on this Solver, the record of the last finished solve."""
        return self._core.solution()

    @property
    def info(self) -> Info:
        """A copy of the information record (while another thread solves on
        this Solver, that of the last finished solve)."""
        return Info._make(self._core.info())


_default_solver = Solver()


def solve(x0, xinit, all_parameters, solver_timeout: float = 0.0) -> Result:
    """``Solver.solve`` on one module-level ``Solver``: its records persist
    between calls of this function. For threads, give each its own
    ``Solver``."""
    return _default_solver.solve(x0, xinit, all_parameters, solver_timeout)


solve.__doc__ = solve.__doc__ + "\n\n" + (Solver.solve.__doc__ or "")


def _rows(value, name: str, width: int, matrix: Optional[Tuple[int, int]]) -> np.ndarray:
    """value as a C-contiguous float64 array of n rows of the given width
    (or of n matrices)."""
    expected = f"(n, {width})" + (f" or (n, {matrix[0]}, {matrix[1]})" if matrix else "")
    a = _as_real(value, name, expected)
    if not ((a.ndim == 2 and a.shape[1] == width) or (matrix and a.shape[1:] == matrix)):
        raise ValueError(f"{name} must have shape {expected}, got shape {a.shape}")
    return np.ascontiguousarray(a, dtype=np.float64)


def _cores() -> int:
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0)) or 1
    except AttributeError:  # no affinity interface on this platform
        return os.cpu_count() or 1


# The most workers solve_many starts: each takes a thread and a 216 KiB
# workspace, and beyond the cores more of them only cost memory.
MAX_THREADS = 1024


def _thread_count(threads) -> int:
    if threads is None:
        return min(_cores(), MAX_THREADS)
    try:
        t = operator.index(threads)
    except TypeError:
        raise TypeError(f"threads must be an integer or None, got {type(threads).__name__}") from None
    if not 1 <= t <= MAX_THREADS:
        raise ValueError(f"threads must be at least 1 and at most {MAX_THREADS}, got {t}")
    return t


def solve_many(x0, xinit, all_parameters, solver_timeout: float = 0.0,
               threads: Optional[int] = None) -> ManyResult:
    """Solve n problems in parallel and return ``ManyResult(exitflag,
    solution, info)``: exit flags (n,), solutions (n, 10, 17) and the
    information fields as arrays of length n.

    x0: (n, 170) or (n, 10, 17); xinit: (n, 6); all_parameters: (n, 50) or
    (n, 10, 5); row i is problem i, laid out as for ``Solver.solve``.
    solver_timeout: the time budget of every solve (seconds; below 1e-15
    means none). threads: the number of workers, each a thread with a
    workspace of its own, 1 ... MAX_THREADS (default: the number of cores
    this process may use; never more than n). A worker thread that the
    system cannot start raises RuntimeError.

    Each problem is solved from zero-filled records, as by a new ``Solver``,
    so the results (the two times aside) are the same bit for bit whatever
    the number of threads, and the same as solving the rows one after the
    other. The GIL is released while the problems are solved. Ctrl-C
    (SIGINT) stops the batch: the workers finish the rows they hold, take
    no more, and KeyboardInterrupt is raised.
    """
    a = _rows(x0, "x0", X0_SIZE, (N_STAGES, STAGE_SIZE))
    b = _rows(xinit, "xinit", N_STATES, None)
    c = _rows(all_parameters, "all_parameters", N_PARAMETERS, (N_STAGES, N_PARAMS_STAGE))
    if not a.shape[0] == b.shape[0] == c.shape[0]:
        raise ValueError("x0, xinit and all_parameters must have the same number of rows, got "
                         f"{a.shape[0]}, {b.shape[0]} and {c.shape[0]}")
    flags, solution, info = _core.solve_many(a, b, c, _real_scalar(solver_timeout, "solver_timeout"),
                                             _thread_count(threads))
    return ManyResult(flags, solution, InfoArrays._make(info))


# ---- The program in nlpsol form ---------------------------------------------
# x: the 164 decision variables in the solver's stage order (stage 0's
# entries 0 ... 10, then stages 1 ... 9 in full); p: xinit, then the 5
# parameters of each stage.
_FREE0 = N_FREE_STAGE0
_NLP_X_SHAPES = _vector_shapes(N_VARIABLES)
_NLP_P_SHAPES = _vector_shapes(N_NLP_PARAMETERS)


def nlp_x(stages) -> np.ndarray:
    """The decision vector x (164) of the stage vectors (170, or (10, 17)
    with row k = stage k); stage 0's states, entries 11 ... 16, are left out."""
    z = _real_array(stages, "stages", _X0_SHAPES).reshape(-1)
    return np.concatenate([z[:_FREE0], z[STAGE_SIZE:]])


def nlp_p(xinit, all_parameters) -> np.ndarray:
    """The parameter vector p (56): xinit (6), then all_parameters (50)."""
    return np.concatenate([_real_array(xinit, "xinit", _XINIT_SHAPES).reshape(-1),
                           _real_array(all_parameters, "all_parameters", _PARAM_SHAPES).reshape(-1)])


def nlp_stages(x, p) -> np.ndarray:
    """The stage vectors (10, 17) of x (164), with xinit from p (56) as
    stage 0's states."""
    xs = _real_array(x, "x", _NLP_X_SHAPES).reshape(-1)
    ps = _real_array(p, "p", _NLP_P_SHAPES).reshape(-1)
    return np.concatenate([xs[:_FREE0], ps[:N_STATES], xs[_FREE0:]]).reshape(N_STAGES, STAGE_SIZE)


def solve_nlp(x0, p, solver_timeout: float = 0.0, solver: Optional[Solver] = None) -> dict:
    """``Solver.solve`` shaped as a CasADi nlpsol call: x0 the initial guess
    of the 164 decision variables and p the 56 parameters, in the layout of
    ``nlp_x`` and ``nlp_p`` (and of ``quolex3.casadi.nlp()``); the bounds
    are the problem's own. On ``solver`` (default: the module-level Solver
    of ``solve``).

    Returns a dict:
      x: the solution record as decision variables (164), float64;
      f: the objective info.pobj (at the iterate last evaluated);
      stats: exitflag (ExitFlag), return_status (its message), success
        (exitflag == OPTIMAL), iter_count (info.it), t_wall_total
        (info.solvetime, seconds), t_wall_stage_eval (info.fevalstime), and
        info (the whole Info record).
    The values are those of ``Solver.solve`` bit for bit; see there for what
    each exit flag leaves in the records.
    """
    xs = _real_array(x0, "x0", _NLP_X_SHAPES).reshape(-1)
    ps = _real_array(p, "p", _NLP_P_SHAPES).reshape(-1)
    xinit = ps[:N_STATES]
    stages = np.concatenate([xs[:_FREE0], xinit, xs[_FREE0:]])
    r = (solver or _default_solver).solve(stages, xinit, ps[N_STATES:], solver_timeout)
    flag = r.exitflag
    return {
        "x": nlp_x(r.solution),
        "f": r.info.pobj,
        "stats": {
            "exitflag": flag,
            "return_status": flag.message if isinstance(flag, ExitFlag) else f"exit flag {flag}",
            "success": flag == ExitFlag.OPTIMAL,
            "iter_count": r.info.it,
            "t_wall_total": r.info.solvetime,
            "t_wall_stage_eval": r.info.fevalstime,
            "info": r.info,
        },
    }


def stage_eval(k: int, z, p) -> StageEval:
    """Evaluate stage k (0 ... 9) of the model at the stage vector z (17)
    and the stage parameters p (5) through the solver's stage callback.

    Returns ``StageEval(cost, gradient, dynamics, dynamics_jacobian,
    inequalities, inequalities_jacobian)``; the Jacobians are dense, row i
    the derivative of output i with respect to z. The dynamics value is the
    next state, entries 11 ... 16 of stage k + 1 (one Euler step of 0.02 s).
    Stage 9 has no dynamics: both dynamics entries are None.
    """
    try:
        stage = operator.index(k)
    except TypeError:
        raise TypeError(f"k must be an integer stage 0 ... 9, got {type(k).__name__}") from None
    if not 0 <= stage < N_STAGES:
        raise ValueError(f"k must be a stage 0 ... {N_STAGES - 1}, got {stage}")
    zk = _real_array(z, "z", _vector_shapes(STAGE_SIZE))
    pk = _real_array(p, "p", _vector_shapes(N_PARAMS_STAGE))
    return StageEval._make(_core.stage_eval(stage, zk, pk))


# ---- The closed-loop library ----------------------------------------------
# One whole closed-loop run in C++ (quolex3._core.closed_loop_run), present
# when the package was built with the closed-loop library: the task of
# examples/campaign_dask.py.
if hasattr(_core, "closed_loop_run"):
    closed_loop_run = _core.closed_loop_run
    __all__.append("closed_loop_run")
