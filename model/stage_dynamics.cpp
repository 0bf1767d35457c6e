// SPDX-License-Identifier: BSD-2-Clause
// Stage dynamics: one explicit Euler step of length 0.02 of the vehicle model
// in the states z[12..16], plus the shift of the input z[10] into z[11].
#include <cmath>

#include "model/model.h"
#include "platform/elementary.h"
#include "model/stage_patterns.h"
#include "platform/portable.h"

namespace quolex3 {

namespace {

constexpr double inv_mass = 0.0010615711252653928;          // 1/942: rates of z[14], z[15]
constexpr double inv_wheel_inertia = 0.022222222222222223;  // 1/45: rates of z[12], z[13]
constexpr double h = SOLVER_QUOLEX3_MODEL_STEP;             // Euler step

// Saturating curve D*sin(C*atan(g)), g = q - E*(q - atan q), q = B*s; two
// curves side by side, lane l with the constants of lane l.
struct curve_constants {
    double_pair b, c, d, e;
};
// G1 (lane 0) and G2, G3 and G4.
constexpr curve_constants g12_const = {
    {16, 100}, {1.3, 1}, {7361.396531999998, 1194.863886}, {-10, -15}};
constexpr curve_constants g34_const = {
    {4, 4}, {1.3, 1.3}, {5783.954417999999, 4381.167582000001}, {-20, -20}};

struct curve_values {
    double_pair value;
    double_pair slope;  // derivative with respect to the curve's own variable
};

// G1 (s = k1) and G2 (s = k2): g = q + |E|*(q - atan q); C = 1 for G2 is
// exact. With negated, G3 (s = a1) and G4 (s = a2), evaluated at -s: with
// q = B*s, g = -q - |E|*(q - atan q), and the slope returned is d/ds.
// Slope along the evaluated variable: D*cos(C*atan(g))*C*g'(q)*B/(1 + g^2),
// g'(q) = 1 - E*(1 - 1/(1 + q^2)).
template <bool negated>
curve_values curves(const curve_constants& k, double_pair s) {
    const double_pair one = both(1);
    const double_pair q = k.b * s;
    const double_pair atan_q = {elementary::atan(q[0]), elementary::atan(q[1])};
    const double_pair g = negated ? -q + k.e * (q - atan_q) : q - k.e * (q - atan_q);
    const double_pair angle = {elementary::atan(g[0]), elementary::atan(g[1])};
    const double_pair x = k.c * angle;
    const double_pair sin_x = {elementary::sin(x[0]), elementary::sin(x[1])};
    const double_pair cos_x = {elementary::cos(x[0]), elementary::cos(x[1])};
    const double_pair gq = one - k.e * (one - one / (one + q * q));
    const double_pair slope = k.d * cos_x * k.c * gq * k.b / (one + g * g);
    return {k.d * sin_x, negated ? -slope : slope};
}

// Entries k and k + 1 of the Jacobian: rows 3 and 4 of one column.
template <int k>
void store_rows34(double* jac, double_pair v) {
    store_entry_pair<dynamics_jacobian_pattern, k>(jac, v);
}

}  // namespace

const int32_t* stage_dynamics_sparsity(int32_t i) {
    if (i == 0) return dynamics_value_pattern;
    if (i == 1) return dynamics_jacobian_pattern;
    return nullptr;
}

int stage_dynamics(const double* const* in, double* const* out) {
    const double* z = stage_vector_input(in);
    stage_kinematics kin;
    compute_stage_kinematics(z, kin);
    double jacobian[6 * 17];
    stage_dynamics_dense(z, stage_parameter_input(in), kin, out[0], out[1] ? jacobian : nullptr);
    if (out[1]) gather_pattern<dynamics_jacobian_pattern>(jacobian, out[1]);
    return 0;
}

void stage_dynamics_dense(const double* z, const double* p, const stage_kinematics& kin,
                          double* phi, double* jac) {
    constexpr auto& at = dense_position<dynamics_jacobian_pattern>;
    const double l1 = model_l1, l2 = model_l2, r0 = model_r0;
    // The curves first; kin is read after their elementary calls, so that
    // nothing read before has to be kept across them.
    const curve_values g12 = curves<false>(g12_const, double_pair{kin.k1, kin.k2});
    const curve_values g34 = curves<true>(g34_const, double_pair{kin.a1, kin.a2});
    const double G1 = g12.value[0], G2 = g12.value[1], G3 = g34.value[0], G4 = g34.value[1];
    const double c10 = kin.c10, s10 = kin.s10, c14 = kin.c14, s14 = kin.s14;
    const double ux = kin.ux, uy = kin.uy;

    const double X = G2 + G1 * c10 - G3 * s10 - 0.72 * (uy * uy);
    const double Y = G1 * s10 + G3 * c10 + G4 - 0.72 * (ux * ux);
    const double m = inv_mass / z[15];
    const double mc = m * c14, ms = m * s14;
    const double ic = inv_mass * c14, is = inv_mass * s14;
    const double W = l1 * c10 * G3 + l1 * s10 * G1 - l2 * G4;
    // Rows 3 and 4 of the update from y and x (values or partials of Y and
    // X): (mc*y - ms*x, is*y + ic*x), as lanes with the sign in the factor.
    const double_pair yf = {mc, is}, xf = {-ms, ic};
    const auto rows34 = [&](double y, double x) {
        return yf * both(y) + xf * both(x);
    };

    const double_pair update34 = rows34(Y, X);  // without the step and z[16]

    if (phi) {
        phi[0] = z[10];
        phi[1] = z[12] + (p[3] * z[8] - r0 * G1 - 1280 * z[9] - 0.68 * z[12]) / 45 * h;
        phi[2] = z[13] + (-r0 * G2 - 319.99999999999994 * z[9] - 0.68 * z[13]) / 45 * h;
        const double_pair t = update34 - double_pair{z[16], 0.0};
        store_pair(phi + 3, load_pair(z + 14) + t * both(h));
        phi[5] = z[16] + W * 0.0004 * h;
    }

    if (jac) {
        // Column by column: the curve partials G*_N along z[N], the partials
        // of X, Y and of the bracket W of the yaw-rate update, the entries.
        const double slope1 = g12.slope[0], slope2 = g12.slope[1];
        const double slope3 = g34.slope[0], slope4 = g34.slope[1];
        constexpr double wh = 0.0004 * h;
        constexpr double kh = inv_wheel_inertia * h;

        // Column 8 (row 1) and column 9 (rows 1, 2).
        jac[at[0]] = inv_wheel_inertia * p[3] * h;
        jac[at[1]] = -0.5688888888888889;
        jac[at[2]] = -0.1422222222222222;
        // Column 10: rows 0, 1, 3, 4, 5.
        {
            const double G1_10 = slope1 * kin.k1_d10, G3_10 = slope3 * kin.a1_d10;
            const double X_10 = G1_10 * c10 - G1 * s10 - G3_10 * s10 - G3 * c10;
            const double Y_10 = G1_10 * s10 + G1 * c10 + G3_10 * c10 - G3 * s10;
            const double W_10 = l1 * (c10 * G3_10 - s10 * G3 + c10 * G1 + s10 * G1_10);
            jac[at[3]] = 1;
            jac[at[4]] = -r0 * G1_10 * kh;
            store_rows34<5>(jac, rows34(Y_10, X_10) * both(h));
            jac[at[7]] = W_10 * wh;
        }
        // Column 12: rows 1, 3, 4, 5.
        {
            const double G1_12 = slope1 * kin.k1_d12;
            const double X_12 = G1_12 * c10, Y_12 = G1_12 * s10;
            const double W_12 = l1 * s10 * G1_12;
            jac[at[8]] = 1 + (-r0 * G1_12 - 0.68) * kh;
            store_rows34<9>(jac, rows34(Y_12, X_12) * both(h));
            jac[at[11]] = W_12 * wh;
        }
        // Column 13: rows 2, 3, 4 (Y does not depend on z[13]).
        {
            const double G2_13 = slope2 * kin.k2_d13;
            const double X_13 = G2_13;
            jac[at[12]] = 1 + (-r0 * G2_13 - 0.68) * kh;
            store_rows34<13>(jac, xf * both(X_13) * both(h));
        }
        // Columns 14 and 15 as lanes (suffix _p; the same formulas): rows
        // 1 ... 5; the angle z[14] also turns c14, s14, the magnitude z[15]
        // also scales m = inv_mass/z[15].
        {
            const double_pair G1_p = both(slope1) * kin.k1_d1415;
            const double_pair G2_p = both(slope2) * kin.k2_d1415;
            const double_pair G3_p = both(slope3) * kin.a1_d1415;
            const double_pair G4_p = both(slope4) * kin.a2_d1415;
            const double_pair X_p = G2_p + G1_p * both(c10) - G3_p * both(s10) -
                                    both(1.44 * uy) * double_pair{ux, s14};
            const double_pair Y_p = G1_p * both(s10) + G3_p * both(c10) + G4_p +
                                    both(1.44 * ux) * double_pair{uy, -c14};
            const double_pair W_p =
                both(l1 * c10) * G3_p + both(l1 * s10) * G1_p - both(l2) * G4_p;
            const double_pair row1 = both(-r0) * G1_p * both(kh);
            const double_pair row2 = both(-r0) * G2_p * both(kh);
            const double_pair row3 = both(mc) * Y_p - both(ms) * X_p;
            const double_pair row4 = both(is) * Y_p + both(ic) * X_p;
            const double_pair row5 = W_p * both(wh);
            jac[at[15]] = row1[0];
            jac[at[16]] = row2[0];
            jac[at[17]] = 1 + (row3[0] - ms * Y - mc * X) * h;
            jac[at[18]] = (row4[0] + ic * Y - is * X) * h;
            jac[at[19]] = row5[0];
            jac[at[20]] = row1[1];
            jac[at[21]] = row2[1];
            jac[at[22]] = (row3[1] - update34[0] / z[15]) * h;
            jac[at[23]] = 1 + row4[1] * h;
            jac[at[24]] = row5[1];
        }
        // Column 16: rows 1, 3, 4, 5.
        {
            const double G1_16 = slope1 * kin.k1_d16, G3_16 = slope3 * kin.a1_d16;
            const double G4_16 = slope4 * kin.a2_d16;
            const double X_16 = G1_16 * c10 - G3_16 * s10;
            const double Y_16 = G1_16 * s10 + G3_16 * c10 + G4_16;
            const double W_16 = l1 * c10 * G3_16 + l1 * s10 * G1_16 - l2 * G4_16;
            jac[at[25]] = -r0 * G1_16 * kh;
            store_rows34<26>(jac, (rows34(Y_16, X_16) - double_pair{1.0, 0.0}) * both(h));
            jac[at[28]] = 1 + W_16 * wh;
        }
    }
}


}  // namespace quolex3
