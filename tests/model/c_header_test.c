/* SPDX-License-Identifier: BSD-2-Clause */
/* The public header seen from C99: the records, constants and the stage
 * callback compile and link as C. Returns nonzero on failure. */
#include <stdio.h>

#include "solver_QUOLEX3.h"
#include "solver_QUOLEX3_model.h"

int main(void) {
    double z[SOLVER_QUOLEX3_STAGE_SIZE] = {0};
    double p[SOLVER_QUOLEX3_N_PARAMS_STAGE] = {0.3, 0.7, 0.0, 2000.0, 0.1};
    double objective = 1.5;
    double gradient[SOLVER_QUOLEX3_STAGE_SIZE] = {0};
    double h[SOLVER_QUOLEX3_N_INEQ_STAGE] = {0};
    solver_QUOLEX3_stage_eval_fn eval = solver_QUOLEX3_stage_eval;
    static solver_QUOLEX3_params params;
    static solver_QUOLEX3_info info;
    static solver_QUOLEX3_output output;
    const double* const members[SOLVER_QUOLEX3_N_STAGES] = {
        output.x01, output.x02, output.x03, output.x04, output.x05,
        output.x06, output.x07, output.x08, output.x09, output.x10};
    int failures = 0;
    int k;

    z[0] = 0.01;
    z[10] = 0.05;
    z[12] = z[13] = 10 / SOLVER_QUOLEX3_WHEEL_RADIUS;
    z[15] = 10;
    eval(z, NULL, NULL, p, &objective, gradient, NULL, NULL, h, NULL, NULL, 9, 0, 0);

    /* cost 5000 * 0.01^2 = 0.5 added to 1.5; gradient entry 7 = 200 at z[7] = 0 */
    if (objective < 2.0 - 1e-12 || objective > 2.0 + 1e-12) ++failures;
    if (gradient[7] != 200.0) ++failures;
    /* h[8] = z[10] - z[0] - z[11] = 0.04 */
    if (h[8] < 0.04 - 1e-15 || h[8] > 0.04 + 1e-15) ++failures;
    if (sizeof params.x0 != 170 * sizeof(double) || info.it2opt != 0) ++failures;
    if (SOLVER_QUOLEX3_N_VARIABLES != 11 + 9 * 17) ++failures;

    /* The stage accessor names each member in stage order and nothing else. */
    for (k = 0; k < SOLVER_QUOLEX3_N_STAGES; ++k) {
        if (solver_QUOLEX3_output_stage(&output, k) != members[k]) ++failures;
        if (solver_QUOLEX3_output_stage_const(&output, k) != members[k]) ++failures;
    }
    if (solver_QUOLEX3_output_stage(&output, -1) != NULL) ++failures;
    if (solver_QUOLEX3_output_stage(&output, SOLVER_QUOLEX3_N_STAGES) != NULL) ++failures;

    if (failures) printf("c_header_test: %d failure(s)\n", failures);
    return failures != 0;
}
