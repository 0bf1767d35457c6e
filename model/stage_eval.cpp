// SPDX-License-Identifier: BSD-2-Clause
// The stage callback: evaluates the three stage functions straight into the
// caller's dense column-major buffers (pattern entries only).
#include <cstdint>

#include "solver_QUOLEX3.h"
#include "model/model.h"

extern "C" void solver_QUOLEX3_stage_eval(
    const double* z, const double* spare_a, const double* spare_b,
    const double* p, double* objective, double* gradient,
    double* dynamics, double* dynamics_jacobian,
    double* inequalities, double* inequalities_jacobian,
    double* hessian, int32_t stage, int32_t iteration, int32_t spare) {
    using namespace quolex3;
    (void)spare_a;
    (void)spare_b;
    (void)hessian;
    (void)iteration;
    (void)spare;
    const uint32_t k = static_cast<uint32_t>(stage);
    if (k > 9) return;

    const double* zv = z ? z : zero_stage_vector;
    const double* pv = p ? p : zero_stage_parameters;

    double cost = 0;
    stage_cost_dense(zv, pv, &cost, gradient);

    // The kinematics once, for the dynamics and the inequalities.
    stage_kinematics kin;
    compute_stage_kinematics(zv, kin);
    if (k < 9) stage_dynamics_dense(zv, pv, kin, dynamics, dynamics_jacobian);
    stage_inequalities_dense(zv, pv, kin, inequalities, inequalities_jacobian);

    if (objective) *objective += cost;
}
