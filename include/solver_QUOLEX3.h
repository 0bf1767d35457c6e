/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * solver_QUOLEX3: a generated primal-dual interior-point solver for one
 * fixed 10-stage vehicle optimal-control problem.
 *
 * Public C interface: the records that cross the solver's boundary, the
 * problem dimensions, the exit flags, the solve routine and the stage
 * callback. Usable from C and C++.
 *
 * Threading: all solver state lives in a workspace. solver_QUOLEX3_solve_ws
 * solves on a workspace the caller owns: solves on distinct workspaces (and
 * distinct records) may run at the same time in different threads. One
 * workspace holds one solve at a time; a second call on a workspace that is
 * solving returns SOLVER_QUOLEX3_BUSY at once. solver_QUOLEX3_solve uses one
 * internal static workspace, so it too is one solve at a time. The stage
 * callback keeps no state and may be called concurrently on distinct buffers.
 * The MEX gateway keeps static records and is not re-entrant.
 */
#ifndef SOLVER_QUOLEX3_H
#define SOLVER_QUOLEX3_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Problem dimensions ------------------------------------------------ */
#define SOLVER_QUOLEX3_N_STAGES        10  /* stages k = 0 ... 9 */
#define SOLVER_QUOLEX3_STAGE_SIZE      17  /* entries of a stage vector */
#define SOLVER_QUOLEX3_N_STATES         6  /* entries 11 ... 16 of a stage vector */
#define SOLVER_QUOLEX3_N_FREE_STAGE0   11  /* free variables of stage 0 */
#define SOLVER_QUOLEX3_N_VARIABLES    164  /* 11 + 9 * 17 */
#define SOLVER_QUOLEX3_N_DYNAMICS      54  /* 6 per stage k = 0 ... 8 */
#define SOLVER_QUOLEX3_N_INEQ_STAGE    16  /* nonlinear inequalities per stage */
#define SOLVER_QUOLEX3_N_INEQUALITIES 160
#define SOLVER_QUOLEX3_N_PARAMS_STAGE   5  /* run-time parameters per stage */
#define SOLVER_QUOLEX3_N_PARAMETERS    50
#define SOLVER_QUOLEX3_N_COMPLEMENTARITY 648
#define SOLVER_QUOLEX3_MAX_ITERATIONS 500
#define SOLVER_QUOLEX3_X0_SIZE        170  /* 10 * 17 */

/* ---- Exit flags ---------------------------------------------------------
 * Returned by solver_QUOLEX3_solve. "output" is the solution record,
 * "info" the information record; what a solve does not write keeps the
 * value it had before the call. */
/* Optimal: convergence test passed; output holds the iterate, info its measures. */
#define SOLVER_QUOLEX3_OPTIMAL            1
/* Iteration limit (it = 500): output holds the best iterate (least res_eq +
 * res_ineq) and res_eq, res_ineq, rcompnorm, rsnorm are its measures. When
 * no iterate beat the initial record (res_eq + res_ineq below 2000), output
 * is not written and those four measures are the initial record's 1000. */
#define SOLVER_QUOLEX3_MAX_ITERATIONS_REACHED 0
/* Time budget would be exceeded: output holds the current iterate. */
#define SOLVER_QUOLEX3_TIMEOUT            2
/* Initialisation alone used up the budget: output holds the initial iterate, it = 0, mu = 0.1. */
#define SOLVER_QUOLEX3_TIMEOUT_AT_INIT  (-12)
/* Newton system not factorisable: output not written, solvetime not written. */
#define SOLVER_QUOLEX3_KKT_FAILURE      (-5)
/* NaN in the evaluated stage functions: output not written; at the initial
 * point solvetime is not written and fevalstime is 0. */
#define SOLVER_QUOLEX3_INVALID_NUMBER   (-6)
/* No progress: pobj NaN at the test, or primal step below 1e-10; output not written. */
#define SOLVER_QUOLEX3_NO_PROGRESS      (-7)
/* The workspace is already solving (another thread, or a solver call from
 * inside the stage callback): returned at once; no record is written and the
 * running solve is not disturbed. */
#define SOLVER_QUOLEX3_BUSY           (-100)

/* The same flags as an enumeration, for a switch that the compiler checks for
 * completeness; each value is that of the macro of the same suffix. */
typedef enum solver_QUOLEX3_exitflag {
    SOLVER_QUOLEX3_EXIT_OPTIMAL = SOLVER_QUOLEX3_OPTIMAL,
    SOLVER_QUOLEX3_EXIT_MAX_ITERATIONS_REACHED = SOLVER_QUOLEX3_MAX_ITERATIONS_REACHED,
    SOLVER_QUOLEX3_EXIT_TIMEOUT = SOLVER_QUOLEX3_TIMEOUT,
    SOLVER_QUOLEX3_EXIT_TIMEOUT_AT_INIT = SOLVER_QUOLEX3_TIMEOUT_AT_INIT,
    SOLVER_QUOLEX3_EXIT_KKT_FAILURE = SOLVER_QUOLEX3_KKT_FAILURE,
    SOLVER_QUOLEX3_EXIT_INVALID_NUMBER = SOLVER_QUOLEX3_INVALID_NUMBER,
    SOLVER_QUOLEX3_EXIT_NO_PROGRESS = SOLVER_QUOLEX3_NO_PROGRESS,
    SOLVER_QUOLEX3_EXIT_BUSY = SOLVER_QUOLEX3_BUSY
} solver_QUOLEX3_exitflag;

/* ---- Records ------------------------------------------------------------ */

/* Input record; the solve routine only reads it. */
typedef struct solver_QUOLEX3_params {
    /* initial guess, stage k at 17k ... 17k+16; x0[11..16] unused */
    double x0[SOLVER_QUOLEX3_X0_SIZE];
    /* initial state, entries 11 ... 16 of stage 0. The speed xinit[4] (m/s)
     * must not be 0: the model divides by it, so a car at standstill always
     * gives SOLVER_QUOLEX3_INVALID_NUMBER. */
    double xinit[SOLVER_QUOLEX3_N_STATES];
    /* 5 per stage, stage k at 5k ... 5k+4 */
    double all_parameters[SOLVER_QUOLEX3_N_PARAMETERS];
    /* time budget in seconds; below 1e-15 means none */
    double solver_timeout;
} solver_QUOLEX3_params;

/* Solution record: the ten stage vectors (x01 is stage 0 with xinit in 11 ... 16). */
typedef struct solver_QUOLEX3_output {
    double x01[SOLVER_QUOLEX3_STAGE_SIZE];
    double x02[SOLVER_QUOLEX3_STAGE_SIZE];
    double x03[SOLVER_QUOLEX3_STAGE_SIZE];
    double x04[SOLVER_QUOLEX3_STAGE_SIZE];
    double x05[SOLVER_QUOLEX3_STAGE_SIZE];
    double x06[SOLVER_QUOLEX3_STAGE_SIZE];
    double x07[SOLVER_QUOLEX3_STAGE_SIZE];
    double x08[SOLVER_QUOLEX3_STAGE_SIZE];
    double x09[SOLVER_QUOLEX3_STAGE_SIZE];
    double x10[SOLVER_QUOLEX3_STAGE_SIZE];
} solver_QUOLEX3_output;

/* Stage k = 0 ... 9 of a solution record (x01 ... x10, 17 doubles each);
 * NULL for any other k. The members are separate arrays: address each stage
 * through this accessor, never by running past the end of another. */
static inline double* solver_QUOLEX3_output_stage(solver_QUOLEX3_output* output, int k) {
    switch (k) {
        case 0: return output->x01;
        case 1: return output->x02;
        case 2: return output->x03;
        case 3: return output->x04;
        case 4: return output->x05;
        case 5: return output->x06;
        case 6: return output->x07;
        case 7: return output->x08;
        case 8: return output->x09;
        case 9: return output->x10;
        default: return 0;
    }
}

static inline const double* solver_QUOLEX3_output_stage_const(
    const solver_QUOLEX3_output* output, int k) {
    return solver_QUOLEX3_output_stage((solver_QUOLEX3_output*)output, k);
}

/* Information record. */
typedef struct solver_QUOLEX3_info {
    int32_t it;         /* completed iterations */
    int32_t it2opt;     /* never written by the solver; stays 0 */
    double res_eq;      /* max |dynamics residual| */
    double res_ineq;    /* max |h(z) - s| */
    double rsnorm;      /* max |stationarity residual| */
    double rcompnorm;   /* max |complementarity product or centred residual| */
    double pobj;        /* objective at the iterate last evaluated */
    double mu;          /* barrier parameter last set */
    double solvetime;   /* seconds from entry to exit of the solve */
    double fevalstime;  /* seconds spent evaluating the stage functions */
} solver_QUOLEX3_info;

/* ---- Stage callback -----------------------------------------------------
 * Evaluates one stage: cost (added to *objective), gradient (17), dynamics
 * value (6) and Jacobian (6x17, column-major; stages 0 ... 8 only),
 * inequality values (16) and Jacobian (16x17, column-major). Any output
 * pointer may be null (not written). Only structural nonzeros are written.
 * A null z or p is read as all zeros. stage is read as unsigned; a stage
 * above 9 writes nothing. */
typedef void (*solver_QUOLEX3_stage_eval_fn)(
    const double* z, const double* spare_a, const double* spare_b,
    const double* p, double* objective, double* gradient,
    double* dynamics, double* dynamics_jacobian,
    double* inequalities, double* inequalities_jacobian,
    double* hessian, int32_t stage, int32_t iteration, int32_t spare);

void solver_QUOLEX3_stage_eval(
    const double* z, const double* spare_a, const double* spare_b,
    const double* p, double* objective, double* gradient,
    double* dynamics, double* dynamics_jacobian,
    double* inequalities, double* inequalities_jacobian,
    double* hessian, int32_t stage, int32_t iteration, int32_t spare);

/* ---- Workspace -------------------------------------------------------------
 * Everything a solve keeps between its phases: iterate, evaluated stage data,
 * Newton system, Hessian approximations, timers and time budget. A complete
 * type of fixed size: place it in static storage, on a thread's stack, in an
 * array or on the heap. Storage filled with zero bytes is an initialised
 * workspace (a static one needs no call); otherwise call
 * solver_QUOLEX3_workspace_init once before its first solve. A solve depends
 * only on its arguments, never on the workspace's earlier solves. Do not copy
 * a workspace while it is solving. */
#define SOLVER_QUOLEX3_WORKSPACE_SIZE 221184  /* bytes */

typedef union solver_QUOLEX3_workspace {
    unsigned char bytes[SOLVER_QUOLEX3_WORKSPACE_SIZE];
    double align_double;   /* alignment: the strictest of double, */
    long long align_int;   /* long long and pointers */
    void* align_pointer;
} solver_QUOLEX3_workspace;

/* Makes ws an idle workspace (the same as filling it with zero bytes). Not
 * while a solve runs on it. */
void solver_QUOLEX3_workspace_init(solver_QUOLEX3_workspace* ws);

/* ---- Solve ---------------------------------------------------------------
 * Solves the problem for params and returns an exit flag above. reserved is
 * not read (pass NULL). Every model evaluation goes through stage_eval (pass
 * solver_QUOLEX3_stage_eval). No allocation, no I/O. Uses one internal
 * static workspace: one solve at a time (a concurrent or nested call returns
 * SOLVER_QUOLEX3_BUSY).
 * Preconditions: params, output, info and stage_eval are valid non-null
 * pointers; they are not checked, and a NULL crashes. */
int solver_QUOLEX3_solve(const solver_QUOLEX3_params* params,
                         solver_QUOLEX3_output* output,
                         solver_QUOLEX3_info* info,
                         void* reserved,
                         solver_QUOLEX3_stage_eval_fn stage_eval);

/* The same solve on the caller's workspace ws: the same results, bit for bit,
 * as solver_QUOLEX3_solve. Returns SOLVER_QUOLEX3_BUSY, writing nothing, when
 * ws is already solving. Thread-safe for distinct workspaces and records.
 * The same preconditions as solver_QUOLEX3_solve, and ws is non-null. */
int solver_QUOLEX3_solve_ws(solver_QUOLEX3_workspace* ws,
                            const solver_QUOLEX3_params* params,
                            solver_QUOLEX3_output* output,
                            solver_QUOLEX3_info* info,
                            void* reserved,
                            solver_QUOLEX3_stage_eval_fn stage_eval);

#ifdef __cplusplus
}
#endif

#endif /* SOLVER_QUOLEX3_H */
