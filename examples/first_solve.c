// SPDX-License-Identifier: BSD-2-Clause
// One solve from C: a car at 15 m/s with a small throttle and steering request.
#include <stdio.h>
#include <solver_QUOLEX3.h>
#include <solver_QUOLEX3_model.h>  /* the wheel radius */

int main(void) {
    static solver_QUOLEX3_params params;  /* guess x0[170], state xinit[6], all_parameters[50] */
    static solver_QUOLEX3_output output;  /* the ten stage vectors x01 ... x10 */
    static solver_QUOLEX3_info info;      /* iterations, residuals, objective, times */
    const double r = SOLVER_QUOLEX3_WHEEL_RADIUS, p[5] = {0.2, 0, 0.05, 600, 0.1};
    const double xinit[6] = {0, 15 / r, 15 / r, 0, 15, 0};  /* rolling straight at 15 m/s */
    for (int i = 0; i < SOLVER_QUOLEX3_X0_SIZE; ++i)  /* slacks, inputs, states of each stage */
        params.x0[i] = i % 17 < 8 ? 0.01 : i % 17 < 11 ? p[i % 17 - 8] : xinit[i % 17 - 11];
    for (int i = 0; i < 6; ++i) params.xinit[i] = xinit[i];
    for (int i = 0; i < 50; ++i) params.all_parameters[i] = p[i % 5];
    int flag = solver_QUOLEX3_solve(&params, &output, &info, NULL, solver_QUOLEX3_stage_eval);
    printf("exit flag %d, %d iterations, steering %.4f rad\n", flag, info.it, output.x01[10]);
    return flag == SOLVER_QUOLEX3_OPTIMAL ? 0 : 1;
}
