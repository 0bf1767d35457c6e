// SPDX-License-Identifier: BSD-2-Clause
// Stage cost: weighted squares of the slacks z[0..4], z[7] and of the states
// z[14], z[16], linear terms in z[5], z[6] (parameter weighted) and z[7].
#include "model/model.h"
#include "model/stage_patterns.h"
#include "platform/portable.h"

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
    // Lanes: the weights of z[5] and z[6], the slack pairs (z[0], z[1]) and
    // (z[2], z[3]).
    const double_pair q = load_pair(p) + both(0.1);
    const double_pair w56 = q * q;  // (p[0] + 0.1)^2, (p[1] + 0.1)^2
    const double_pair z01 = load_pair(z), z23 = load_pair(z + 2);

    if (f) {
        const double_pair lin56 = double_pair{z[5], 10 * z[6]} / w56;
        const double_pair sq01 = double_pair{5000, 10000} * (z01 * z01);
        const double_pair sq23 = double_pair{10000, 200} * (z23 * z23);
        double v = z[14] * z[14] + z[16] * z[16];
        v += lin56[0];
        v += lin56[1];
        v += 200 * z[7];
        v += 500 * (z[7] * z[7]);
        v += sq01[0];
        v += sq01[1];
        v += sq23[0];
        v += sq23[1];
        v += 200 * (z[4] * z[4]);
        f[0] = v;
    }

    if (g) {
        // Entries 0 ... 7 are z[0 ... 7]; 2*x and x + x are the same number.
        static_assert(at[7] == 7, "entries 0 ... 7 in place");
        store_pair(g + at[0], (z01 + z01) * double_pair{5000, 10000});
        store_pair(g + at[2], (z23 + z23) * double_pair{10000, 200});
        g[at[4]] = (z[4] + z[4]) * 200;
        store_pair(g + at[5], double_pair{1.0, 10} / w56);
        g[at[7]] = (z[7] + z[7]) * 500 + 200;
        g[at[8]] = 2 * z[14];
        g[at[9]] = 2 * z[16];
    }
}

}  // namespace quolex3
