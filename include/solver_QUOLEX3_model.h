/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * solver_QUOLEX3 model: the vehicle constants and the bound and limit
 * tables of the problem, for code that builds inputs or checks results (a
 * plant, a guess, a binding). The solver and the stage callback compute with
 * exactly these values. Usable from C and C++.
 *
 * Stage vector z (17 entries): z[0..7] slacks of the soft inequalities,
 * z[8] throttle, z[9] brake, z[10] steering angle (rad); the states z[11]
 * previous steering angle, z[12], z[13] front and rear wheel speeds (rad/s),
 * z[14] sideslip angle (rad), z[15] speed (m/s), z[16] yaw rate (rad/s).
 */
#ifndef SOLVER_QUOLEX3_MODEL_H
#define SOLVER_QUOLEX3_MODEL_H

#include "solver_QUOLEX3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Vehicle constants ---------------------------------------------------- */
#define SOLVER_QUOLEX3_MODEL_STEP       0.02      /* s: one explicit Euler step per stage */
#define SOLVER_QUOLEX3_WHEEL_RADIUS     0.2765    /* m: z[12] = speed / radius at no slip */
#define SOLVER_QUOLEX3_FRONT_AXLE       1.022763  /* m: centre of gravity to the front axle */
#define SOLVER_QUOLEX3_REAR_AXLE        1.350237  /* m: centre of gravity to the rear axle */
#define SOLVER_QUOLEX3_MAX_STEERING     0.5235987755982988    /* rad: |z[10]| <= pi/6 */
#define SOLVER_QUOLEX3_MAX_STEERING_STEP 0.041887902047863905 /* rad per stage: pi/75 */

/* ---- Bound and limit tables ---------------------------------------------------
 * solver_QUOLEX3_stage_lower[j] <= z[j] <= solver_QUOLEX3_stage_upper[j] for
 * every free entry of every stage (stage 0: entries 0 ... 10), and
 * solver_QUOLEX3_ineq_lower[i] <= h_i(z) <= solver_QUOLEX3_ineq_upper[i]
 * for the 16 inequalities of every stage. */
extern const double solver_QUOLEX3_stage_lower[SOLVER_QUOLEX3_STAGE_SIZE];
extern const double solver_QUOLEX3_stage_upper[SOLVER_QUOLEX3_STAGE_SIZE];
extern const double solver_QUOLEX3_ineq_lower[SOLVER_QUOLEX3_N_INEQ_STAGE];
extern const double solver_QUOLEX3_ineq_upper[SOLVER_QUOLEX3_N_INEQ_STAGE];

#ifdef __cplusplus
}
#endif

#endif /* SOLVER_QUOLEX3_MODEL_H */
