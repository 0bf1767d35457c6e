// SPDX-License-Identifier: BSD-2-Clause
// The exit flags' meanings as text, for the programs and bindings to print
// (what each flag leaves in the records: include/solver_QUOLEX3.h).
#include "solver_QUOLEX3.h"

extern "C" const char* solver_QUOLEX3_exitflag_message(int exitflag) {
    switch (exitflag) {
        case SOLVER_QUOLEX3_OPTIMAL: return "optimal solution found";
        case SOLVER_QUOLEX3_MAX_ITERATIONS_REACHED: return "iteration limit (500) reached";
        case SOLVER_QUOLEX3_TIMEOUT: return "time budget would be exceeded";
        case SOLVER_QUOLEX3_TIMEOUT_AT_INIT: return "time budget used up by the initialisation";
        case SOLVER_QUOLEX3_KKT_FAILURE: return "Newton system could not be factorised";
        case SOLVER_QUOLEX3_INVALID_NUMBER: return "NaN in the evaluated stage functions";
        case SOLVER_QUOLEX3_NO_PROGRESS: return "no progress (objective NaN or vanishing step)";
        case SOLVER_QUOLEX3_BUSY: return "busy: the workspace is already solving";
        case SOLVER_QUOLEX3_NOT_INITIALISED: return "the workspace was never initialised";
        case SOLVER_QUOLEX3_MISALIGNED: return "the workspace is misaligned";
        default: return "unknown exit flag";
    }
}
