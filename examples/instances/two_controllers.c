/* SPDX-License-Identifier: BSD-2-Clause */
/* Two controllers in one program, each with its own workspace: the left and
 * the right lane of a driving simulator, say. Each solve uses only its own
 * workspace and records, so the two could as well run in two threads. */
#include <stdio.h>

#include "solver_QUOLEX3.h"
#include "solver_QUOLEX3_model.h"

/* One controller: its workspace and its records, kept across calls. */
typedef struct controller {
    solver_QUOLEX3_workspace ws; /* static storage below: zero-filled, ready */
    solver_QUOLEX3_params params;
    solver_QUOLEX3_output output;
    solver_QUOLEX3_info info;
} controller;

static controller left, right;

/* Straight running at the given speed with the given requests. */
static void set_problem(controller* c, double speed, double throttle, double steer) {
    const double xinit[6] = {0.0, speed / SOLVER_QUOLEX3_WHEEL_RADIUS,
                              speed / SOLVER_QUOLEX3_WHEEL_RADIUS, 0.0, speed, 0.0};
    const double p[5] = {throttle, 0.0, steer, 600.0, 0.1};
    int k, i;
    for (k = 0; k < SOLVER_QUOLEX3_N_STAGES; ++k) {
        double* z = c->params.x0 + SOLVER_QUOLEX3_STAGE_SIZE * k;
        for (i = 0; i < 8; ++i) z[i] = 0.01;
        for (i = 0; i < 3; ++i) z[8 + i] = p[i];
        for (i = 0; i < 6; ++i) z[11 + i] = xinit[i];
        for (i = 0; i < 5; ++i) c->params.all_parameters[5 * k + i] = p[i];
    }
    for (i = 0; i < 6; ++i) c->params.xinit[i] = xinit[i];
    c->params.solver_timeout = 0.0;
}

static int step(controller* c, const char* name) {
    const int flag = solver_QUOLEX3_solve_ws(&c->ws, &c->params, &c->output, &c->info, NULL,
                                             solver_QUOLEX3_stage_eval);
    printf("%s: exit flag %d after %d iterations, steering %.6f rad\n", name, flag,
           (int)c->info.it, c->output.x01[10]);
    return flag == SOLVER_QUOLEX3_OPTIMAL;
}

int main(void) {
    int ok = 1;
    set_problem(&left, 15.0, 0.2, 0.05);
    set_problem(&right, 25.0, 0.3, -0.05);
    ok &= step(&left, "left");
    ok &= step(&right, "right");
    return ok ? 0 : 1;
}
