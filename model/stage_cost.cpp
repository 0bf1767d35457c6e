// SPDX-License-Identifier: BSD-2-Clause
// Stage cost: weighted squares of the slacks z[0..4], z[7] and of the states
// z[14], z[16], linear terms in z[5], z[6] (parameter weighted) and z[7].
#include "model/model.h"
#include "model/stage_patterns.h"

namespace quolex3 {

const int32_t* stage_cost_sparsity(int32_t i) {
    if (i == 0) return cost_value_pattern;
    if (i == 1) return cost_gradient_pattern;
    return nullptr;
}

int stage_cost(const double* const* in, double* const* out) {
    double gradient[17];
    stage_cost_dense(stage_vector_input(in), stage_parameter_input(in), out[0],
                     out[1] ? gradient : nullptr);
    if (out[1]) gather_pattern<cost_gradient_pattern>(gradient, out[1]);
    return 0;
}

void stage_cost_dense(const double* z, const double* p, double* f, double* g) {
    constexpr auto& at = dense_position<cost_gradient_pattern>;
    const double q0 = p[0] + 0.1;
    const double q1 = p[1] + 0.1;
    const double w5 = q0 * q0;  // (p[0] + 0.1)^2
    const double w6 = q1 * q1;  // (p[1] + 0.1)^2

    if (f) {
        double v = z[14] * z[14] + z[16] * z[16];
        v += z[5] / w5;
        v += (10 * z[6]) / w6;
        v += 200 * z[7];
        v += 500 * (z[7] * z[7]);
        v += 5000 * (z[0] * z[0]);
        v += 10000 * (z[1] * z[1]);
        v += 10000 * (z[2] * z[2]);
        v += 200 * (z[3] * z[3]);
        v += 200 * (z[4] * z[4]);
        f[0] = v;
    }

    if (g) {
        g[at[0]] = 2 * z[0] * 5000;
        g[at[1]] = (z[1] + z[1]) * 10000;
        g[at[2]] = (z[2] + z[2]) * 10000;
        g[at[3]] = (z[3] + z[3]) * 200;
        g[at[4]] = (z[4] + z[4]) * 200;
        g[at[5]] = 1.0 / w5;
        g[at[6]] = 10 / w6;
        g[at[7]] = (z[7] + z[7]) * 500 + 200;
        g[at[8]] = 2 * z[14];
        g[at[9]] = 2 * z[16];
    }
}


}  // namespace quolex3
