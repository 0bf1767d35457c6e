// SPDX-License-Identifier: BSD-2-Clause
// Stage inequalities h[0..15]: four soft limits on the angles a1, a2 and the
// relative differences k1, k2, four linear ones, each as a pair of rows.
#include "model/model.h"
#include "model/stage_patterns.h"
#include "platform/portable.h"

namespace quolex3 {

namespace {

template <int k>
void put(double* jac, double_pair v) {
    store_entry_pair<inequalities_jacobian_pattern, k>(jac, v);
}

}  // namespace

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
        // Entries 2i and 2i + 1 are the two rows of a pair of limits, adjacent
        // in one column: written as one pair.
        const double_pair minus_plus = {-1, 1}, plus = {1, 1}, plus_minus = {1, -1};
        // Slack and input columns 0 ... 9: constant entries.
        put<0>(jac, minus_plus);
        put<2>(jac, minus_plus);
        put<4>(jac, minus_plus);
        put<6>(jac, minus_plus);
        put<8>(jac, minus_plus);
        put<10>(jac, plus);
        put<12>(jac, plus);
        put<14>(jac, plus);
        put<16>(jac, plus_minus);
        put<18>(jac, plus_minus);
        // Column 10: both rows of a pair share one value.
        put<20>(jac, both(-kin.a1_d10));
        put<22>(jac, both(kin.k1_d10));
        put<24>(jac, plus);
        put<26>(jac, plus_minus);
        // Columns 11, 12 and 13.
        put<28>(jac, both(-1));
        put<30>(jac, both(kin.k1_d12));
        put<32>(jac, both(kin.k2_d13));
        // Columns 14 and 15: rows 0 ... 7, from lanes 0 and 1.
        const double_pair na1 = -kin.a1_d1415, na2 = -kin.a2_d1415;
        const double_pair k1 = kin.k1_d1415, k2 = kin.k2_d1415;
        put<34>(jac, both(na1[0]));
        put<36>(jac, both(na2[0]));
        put<38>(jac, both(k1[0]));
        put<40>(jac, both(k2[0]));
        put<42>(jac, both(na1[1]));
        put<44>(jac, both(na2[1]));
        put<46>(jac, both(k1[1]));
        put<48>(jac, both(k2[1]));
        // Column 16: rows 0 ... 5 (k2 does not depend on z[16]).
        put<50>(jac, both(-kin.a1_d16));
        put<52>(jac, both(-kin.a2_d16));
        put<54>(jac, both(kin.k1_d16));
    }
}

}  // namespace quolex3
