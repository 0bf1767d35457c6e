/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * solver_QUOLEX3: a primal-dual interior-point solver for one fixed 10-stage
 * vehicle optimal-control problem. It is generated in the sense that the
 * problem is fixed at build time: every size, bound and model constant is a
 * compile-time constant, and nothing is set up at run time.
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

#include "quolex3_config.h" /* version and build options */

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
#define SOLVER_QUOLEX3_N_COMPLEMENTARITY 648  /* bound and limit pairs: 164 + 164 + 160 + 160 */
#define SOLVER_QUOLEX3_MAX_ITERATIONS 500
#define SOLVER_QUOLEX3_X0_SIZE        170  /* 10 * 17 */

/* ---- Exit flags ---------------------------------------------------------
 * Returned by solver_QUOLEX3_solve, the one table of what each flag means and
 * what the records then hold ("output" the solution record, "info" the
 * information record). A solve sets info.fevalstime to 0 on entry; anything
 * else it does not write keeps the value it had before the call.
 * solver_QUOLEX3_exitflag_message gives each flag's meaning as a line of text.
 *
 * The best iterate: at every convergence test (that of the initial point
 * included), an iterate whose res_eq + res_ineq is below the best record's
 * (initially 1000 + 1000) is written to output at once and becomes the best
 * record. So after -5, -6 or -7 output holds the best iterate of the passes
 * before, when there was one, and otherwise keeps the value it had.
 *
 *   flag  name                    output                  info
 *   1     OPTIMAL                 the solution            its measures; solvetime
 *   0     MAX_ITERATIONS_REACHED  the best iterate (not   res_eq, res_ineq, rsnorm, rcompnorm
 *                                 written when none beat  of the best iterate (1000 each when
 *                                 the initial record)     none beat the initial record);
 *                                                         it = 500
 *   2     TIMEOUT                 the current iterate     measures of the last completed
 *                                                         iteration, pobj of the current iterate
 *   -12   TIMEOUT_AT_INIT         the initial iterate     it = 0, mu = 0.1, pobj of the initial
 *                                                         point; residual measures not written
 *   -5    KKT_FAILURE             the best iterate if     solvetime not written
 *                                 any, else not written
 *   -6    INVALID_NUMBER          the best iterate if     at the initial point solvetime not
 *                                 any, else not written   written and fevalstime 0; after a
 *                                                         step solvetime written
 *   -7    NO_PROGRESS             the best iterate if     for a NaN objective the four residual
 *                                 any, else not written   measures of the best iterate
 *   -100  BUSY                    nothing written         nothing written; the running solve is
 *                                                         not disturbed
 *   -101  NOT_INITIALISED         nothing written         nothing written
 *   -102  MISALIGNED              nothing written         nothing written; the workspace is not
 *                                                         touched
 */
/* Optimal: the convergence test passed. */
#define SOLVER_QUOLEX3_OPTIMAL            1
/* Iteration limit: 500 iterations without passing the convergence test. */
#define SOLVER_QUOLEX3_MAX_ITERATIONS_REACHED 0
/* Time budget: the next iteration would exceed it. */
#define SOLVER_QUOLEX3_TIMEOUT            2
/* Time budget used up by the initialisation, before the first iteration. */
#define SOLVER_QUOLEX3_TIMEOUT_AT_INIT  (-12)
/* The Newton system could not be factorised. */
#define SOLVER_QUOLEX3_KKT_FAILURE      (-5)
/* NaN in the evaluated stage functions (values or Jacobians). */
#define SOLVER_QUOLEX3_INVALID_NUMBER   (-6)
/* No progress: objective NaN at the convergence test, or a primal step below 1e-10. */
#define SOLVER_QUOLEX3_NO_PROGRESS      (-7)
/* The workspace is already solving (another thread, or a solver call from
 * inside the stage callback): returned at once. */
#define SOLVER_QUOLEX3_BUSY           (-100)
/* The workspace's storage was never initialised (its busy flag holds neither
 * the idle nor the solving value): returned at once, nothing written. Call
 * solver_QUOLEX3_workspace_init first. */
#define SOLVER_QUOLEX3_NOT_INITIALISED (-101)
/* The workspace is not at an address aligned for solver_QUOLEX3_workspace (a
 * byte offset into a buffer, a member of a packed struct): returned at once,
 * nothing read or written; such an address traps on strict-alignment
 * processors. */
#define SOLVER_QUOLEX3_MISALIGNED     (-102)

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
    SOLVER_QUOLEX3_EXIT_BUSY = SOLVER_QUOLEX3_BUSY,
    SOLVER_QUOLEX3_EXIT_NOT_INITIALISED = SOLVER_QUOLEX3_NOT_INITIALISED,
    SOLVER_QUOLEX3_EXIT_MISALIGNED = SOLVER_QUOLEX3_MISALIGNED
} solver_QUOLEX3_exitflag;

/* The meaning of an exit flag as one line of text (a static string, never
 * NULL; "unknown exit flag" for a value not in the table), for programs and
 * bindings to print. */
const char* solver_QUOLEX3_exitflag_message(int exitflag);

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
 * above 9 writes nothing. The outputs are written as they are computed: no
 * output may overlap z or p. */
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
 * a workspace while it is solving.
 *
 * The size, 216 KiB, is the workspace proper (about 180 KiB on a 64-bit
 * target) and headroom, so that a later version may keep more state without
 * changing it. It is part of the binary interface: callers compile it into
 * their storage, so it changes only with the major version (the CMake
 * package accepts the same major version only). The library refuses to
 * build if its workspace outgrows the size. */
#define SOLVER_QUOLEX3_WORKSPACE_SIZE 221184  /* bytes */

typedef union solver_QUOLEX3_workspace {
    unsigned char bytes[SOLVER_QUOLEX3_WORKSPACE_SIZE];
    double align_double;   /* alignment: the strictest of double, */
    long long align_int;   /* long long and pointers */
    void* align_pointer;
} solver_QUOLEX3_workspace;

/* Makes ws an idle workspace (the same as filling it with zero bytes) and
 * returns 0. A workspace that is solving is left alone: returns
 * SOLVER_QUOLEX3_BUSY and the running solve goes on. Returns
 * SOLVER_QUOLEX3_MISALIGNED, writing nothing, for a misaligned ws. */
int solver_QUOLEX3_workspace_init(solver_QUOLEX3_workspace* ws);

/* Makes ws idle whatever its busy flag says; NULL: the internal workspace of
 * solver_QUOLEX3_solve. The way back after a stage callback left a solve by
 * longjmp (the flag then stays set and every later solve is refused with
 * SOLVER_QUOLEX3_BUSY), or in the child of a fork() taken while another
 * thread was solving on ws. Only when no solve runs on ws. A misaligned ws is
 * left alone.
 *
 * The stage callback must return to the solver. A C++ exception thrown from
 * it unwinds through the solve and releases the workspace (the records then
 * hold what the solve had written); a longjmp out of it needs this reset.
 * The internal workspace is reset in a fork() child by the library itself
 * (POSIX), unless the forking thread is the one solving on it. */
void solver_QUOLEX3_workspace_reset(solver_QUOLEX3_workspace* ws);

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
 * ws is already solving, SOLVER_QUOLEX3_NOT_INITIALISED when its storage was
 * never initialised and SOLVER_QUOLEX3_MISALIGNED when it is misaligned.
 * Thread-safe for distinct workspaces and records.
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
