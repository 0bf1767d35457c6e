// SPDX-License-Identifier: BSD-2-Clause
// Stage inequalities h[0..15]: four soft limits on the angles a1, a2 and the
// relative differences k1, k2, four linear ones, each as a pair of rows.
#include "model/model.h"
#include "model/stage_patterns.h"
#include "platform/portable.h"

namespace quolex3 {

const int32_t* stage_inequalities_sparsity(int32_t i) {
    if (i == 0) return inequalities_value_pattern;
    if (i == 1) return inequalities_jacobian_pattern;
    return nullptr;
}

int stage_inequalities(const double* const* in, double* const* out) {
    const double* z = stage_vector_input(in);
    stage_kinematics kin;
    compute_stage_kinematics(z, kin);
    double jacobian[16 * 17];
    stage_inequalities_dense(z, stage_parameter_input(in), kin, out[0],
                             out[1] ? jacobian : nullptr);
    if (out[1]) gather_pattern<inequalities_jacobian_pattern>(jacobian, out[1]);
    return 0;
}

void stage_inequalities_dense(const double* z, const double* p, const stage_kinematics& kin,
                              double* h, double* jac) {
    constexpr auto& at = dense_position<inequalities_jacobian_pattern>;
    if (h) {
        h[0] = -(kin.a1 + z[1] + p[4]);
        h[1] = p[4] + z[1] - kin.a1;
        h[2] = -(z[2] + kin.a2);
        h[3] = z[2] - kin.a2;
        h[4] = kin.k1 - z[3];
        h[5] = z[3] + kin.k1;
        h[6] = kin.k2 - z[4];
        h[7] = z[4] + kin.k2;
        h[8] = z[10] - z[0] - z[11];
        h[9] = z[0] + z[10] - z[11];
        h[10] = z[5] - p[0] + z[8];
        h[11] = z[5] + p[0] - z[8];
        h[12] = z[6] - p[1] + z[9];
        h[13] = z[6] + p[1] - z[9];
        h[14] = z[7] - p[2] + z[10];
        h[15] = z[7] + p[2] - z[10];
    }

    if (jac) {
        // Slack and input columns 0 ... 9: constant entries.
        constexpr double linear_part[20] = {-1, 1, -1, 1, -1, 1, -1, 1, -1, 1,
                                            1,  1, 1,  1, 1,  1, 1,  -1, 1, -1};
        QUOLEX3_UNROLL(20)
        for (int e = 0; e < 20; ++e) jac[at[e]] = linear_part[e];
        // Column 10: both rows of a pair share one value.
        const double na1_10 = -kin.a1_d10;
        jac[at[20]] = na1_10;
        jac[at[21]] = na1_10;
        jac[at[22]] = kin.k1_d10;
        jac[at[23]] = kin.k1_d10;
        jac[at[24]] = 1;
        jac[at[25]] = 1;
        jac[at[26]] = 1;
        jac[at[27]] = -1;
        // Column 11.
        jac[at[28]] = -1;
        jac[at[29]] = -1;
        // Columns 12 and 13.
        jac[at[30]] = kin.k1_d12;
        jac[at[31]] = kin.k1_d12;
        jac[at[32]] = kin.k2_d13;
        jac[at[33]] = kin.k2_d13;
        // Columns 14 and 15: rows 0 ... 7.
        const double_pair na1 = -kin.a1_d1415, na2 = -kin.a2_d1415;
        const double_pair k1 = kin.k1_d1415, k2 = kin.k2_d1415;
        const double c14[8] = {na1[0], na1[0], na2[0], na2[0], k1[0], k1[0], k2[0], k2[0]};
        const double c15[8] = {na1[1], na1[1], na2[1], na2[1], k1[1], k1[1], k2[1], k2[1]};
        QUOLEX3_UNROLL(8)
        for (int e = 0; e < 8; ++e) {
            jac[at[34 + e]] = c14[e];
            jac[at[42 + e]] = c15[e];
        }
        // Column 16: rows 0 ... 5 (k2 does not depend on z[16]).
        const double na1_16 = -kin.a1_d16, na2_16 = -kin.a2_d16;
        jac[at[50]] = na1_16;
        jac[at[51]] = na1_16;
        jac[at[52]] = na2_16;
        jac[at[53]] = na2_16;
        jac[at[54]] = kin.k1_d16;
        jac[at[55]] = kin.k1_d16;
    }
}


}  // namespace quolex3
