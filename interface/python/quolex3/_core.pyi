# SPDX-License-Identifier: BSD-2-Clause
# Types of the compiled core of the quolex3 package. The package checks and
# converts the inputs: every array here is C-contiguous float64 of the
# record's size.
from typing import Dict, Optional, Tuple

import numpy as np
import numpy.typing as npt

_F64 = npt.NDArray[np.float64]
_I32 = npt.NDArray[np.int32]
_InfoTuple = Tuple[int, int, float, float, float, float, float, float, float, float]

class SolverCore:
    def __init__(self) -> None: ...
    def solve(self, x0: _F64, xinit: _F64, all_parameters: _F64,
              solver_timeout: float) -> Tuple[int, _F64, _InfoTuple]: ...
    def after_fork_in_child(self) -> None: ...
    def solution(self) -> _F64: ...
    def info(self) -> _InfoTuple: ...

def solve_many(x0: _F64, xinit: _F64, all_parameters: _F64, solver_timeout: float,
               threads: int) -> Tuple[_I32, _F64, Tuple[_I32, _I32, _F64, _F64, _F64, _F64,
                                                         _F64, _F64, _F64, _F64]]: ...
def stage_eval(k: int, z: _F64, p: _F64) -> Tuple[float, _F64, Optional[_F64], Optional[_F64],
                                                   _F64, _F64]: ...

__version__: str
N_STAGES: int
STAGE_SIZE: int
N_STATES: int
N_FREE_STAGE0: int
N_VARIABLES: int
N_DYNAMICS: int
N_INEQ_STAGE: int
N_INEQUALITIES: int
N_PARAMS_STAGE: int
N_PARAMETERS: int
N_COMPLEMENTARITY: int
MAX_ITERATIONS: int
X0_SIZE: int
EXIT_FLAGS: Dict[str, int]
def exitflag_message(flag: int) -> str: ...
STAGE_LOWER: _F64
STAGE_UPPER: _F64
INEQ_LOWER: _F64
INEQ_UPPER: _F64
MODEL_STEP: float
WHEEL_RADIUS: float
FRONT_AXLE: float
REAR_AXLE: float
MAX_STEERING: float
MAX_STEERING_STEP: float
# Present when the package was built with the closed-loop library.
def closed_loop_run(manoeuvre: str, speed_kmh: float, amplitude: float, slip_bound: float,
                    open_loop: bool, duration: float, timeout: float) -> Dict[str, object]: ...
