// SPDX-License-Identifier: BSD-2-Clause
// Numeric cases that pin the constants and formulas of the stage cost, the
// dynamics and the inequalities.
#include <gtest/gtest.h>

#include <cmath>

#include "model/model.h"
#include "solver_QUOLEX3_model.h"
#include "tests/model/model_eval.h"
#include "fixtures/vehicle_points.h"

namespace {

using quolex3_test::dense_stage;
using quolex3_test::evaluate;

constexpr double im = 0.0010615711252653928;

// ---- Cost -------------------------------------------------------------------

TEST(StageCost, NullInputsGiveZeroCostAndParameterFreeWeights) {
    double cost = 0;
    std::array<double, 10> g;
    // Most expected entries are 0, so the array starts at -1 to show that those zeros were really
    // written.
    g.fill(-1);
    const double* in[4] = {nullptr, nullptr, nullptr, nullptr};
    double* out[2] = {&cost, g.data()};
    EXPECT_EQ(quolex3::stage_cost(in, out), 0);
    EXPECT_EQ(cost, 0.0);
    for (int e = 0; e < 10; ++e) {
        // These are positions in the compressed gradient, not in z. The ten entries belong to z[0]
        // to z[7], z[14] and z[16], so positions 5 to 7 happen to match their variables.
        if (e == 5) {
            // The weight is 1 / (0.1 + p[0])^2. With p[0] read as 0 the divisor is 0.1 * 0.1,
            // which in doubles is 0.010000000000000002.
            EXPECT_DOUBLE_EQ(g[e], 1 / 0.010000000000000002);
        } else if (e == 6) {
            EXPECT_DOUBLE_EQ(g[e], 10 / 0.010000000000000002);
        } else if (e == 7) {
            EXPECT_EQ(g[e], 200.0);
        } else {
            EXPECT_EQ(g[e], 0.0) << e;
        }
    }
}

TEST(StageCost, ZeroStageWithParameters) {
    const std::array<double, 17> z{};
    const double p[5] = {0.3, 0.7, 0.1, 2000, 0.1};
    const dense_stage d = evaluate(z.data(), p);
    EXPECT_EQ(d.cost, 0.0);
    // Only the terms linear in z keep a slope at zero: 1 / 0.16 = 6.25, 10 / 0.64 = 15.625 and
    // 200. The entries not listed are zero-initialized.
    const double expected[17] = {0, 0, 0, 0, 0, 1 / (0.4 * 0.4), 10 / (0.8 * 0.8), 200, 0};
    for (int j = 0; j < 17; ++j) EXPECT_NEAR(d.gradient[j], expected[j], 1e-12) << j;
}

// One entry of z set at a time: the weight of every term.
struct cost_term {
    int index;
    double value;
    double cost;
    // Derivative with respect to the same entry, z[index].
    double gradient;
};

TEST(StageCost, EachTermCarriesItsWeight) {
    const double p[5] = {0.3, 0.7, 0, 0, 0};
    // z[7] appears twice because its term has a linear and a quadratic part, 200 z + 500 z^2: 0.1
    // gives 20 + 5 = 25, and -0.2 gives -40 + 20 = -20 with slope 200 - 200 = 0. The rows for
    // z[8], z[9], z[10] and z[12] check that these do not enter the cost.
    const cost_term terms[] = {
        {0, 0.1, 50, 1000},      {1, 0.1, 100, 2000},      {2, 0.1, 100, 2000},
        {3, 0.5, 50, 200},       {4, 0.5, 50, 200},        {5, 0.2, 1.25, 6.25},
        {6, 0.2, 3.125, 15.625}, {7, 0.1, 25, 300},        {7, -0.2, -20, 0},
        {14, 0.3, 0.09, 0.6},    {16, -2, 4, -4},          {8, 5, 0, 0},
        {9, 5, 0, 0},            {10, 0.3, 0, 0},          {12, 40, 0, 0},
    };
    for (const cost_term& t : terms) {
        std::array<double, 17> z{};
        z[t.index] = t.value;
        const dense_stage d = evaluate(z.data(), p);
        EXPECT_NEAR(d.cost, t.cost, 1e-12) << "z[" << t.index << "] = " << t.value;
        EXPECT_NEAR(d.gradient[t.index], t.gradient, 1e-12) << "z[" << t.index << "]";
    }
}

// ---- Dynamics and inequalities at balanced rolling ------------------------

// Straight run at 10 m/s with both wheels rolling: all four curves vanish.
std::array<double, 17> balanced_rolling() {
    std::array<double, 17> z{};
    // Nonzero only so that the slack shows up in h[4] and h[5]; the dynamics expectations do not
    // involve it.
    z[3] = 0.07;
    // Wheel speed times radius equals the speed z[15] = 10, which makes the relative difference of
    // wheel and vehicle speed zero.
    z[12] = 10 / SOLVER_QUOLEX3_WHEEL_RADIUS;
    z[13] = 10 / SOLVER_QUOLEX3_WHEEL_RADIUS;
    z[15] = 10;
    return z;
}

TEST(StageDynamics, BalancedRollingStepsOnlyWheelsAndHeading) {
    const auto z = balanced_rolling();
    const double p[5] = {};
    const dense_stage d = evaluate(z.data(), p);
    // With all parameters zero the wheels only slow down, by a factor of about 1 - 3.02e-4.
    const double wheel = z[12] * (1 - 0.68 / 45 * 0.02);
    EXPECT_EQ(d.phi[0], 0.0);
    EXPECT_NEAR(d.phi[1], wheel, 1e-12);
    EXPECT_NEAR(d.phi[2], wheel, 1e-12);
    // About -1.53e-4, small but far above the tolerance of 1e-15, so a changed constant is
    // noticed.
    EXPECT_NEAR(d.phi[3], (im / 10) * (-72) * 0.02, 1e-15);
    EXPECT_NEAR(d.phi[4], 10, 1e-12);
    EXPECT_NEAR(d.phi[5], 0, 1e-12);
}

TEST(StageInequalities, BalancedRollingLeavesOnlySlackTerms) {
    const auto z = balanced_rolling();
    const double p[5] = {};
    const dense_stage d = evaluate(z.data(), p);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(d.h[i], 0, 1e-14) << i;  // a1 = a2 = 0
    // h[4] and h[5] are k1 minus and plus the slack z[3], so k1 = 0 leaves -0.07 and 0.07.
    EXPECT_NEAR(d.h[4], -0.07, 1e-14);                               // k1 = 0
    EXPECT_NEAR(d.h[5], 0.07, 1e-14);
    EXPECT_NEAR(d.h[6], 0, 1e-14);                                   // k2 = 0
    EXPECT_NEAR(d.h[7], 0, 1e-14);
}

// The balanced point with the wheel speed z[12] dropped to 0: k1 is just above -1.
TEST(StageInequalities, LockedWheelGivesRelativeDifferenceNearMinusOne) {
    auto z = balanced_rolling();
    // Without the slack, h[4] is k1 itself.
    z[3] = 0;
    z[12] = 0;
    const double p[5] = {};
    const dense_stage d = evaluate(z.data(), p);
    // The strict bound is checked apart from the closeness: (0 - 10) / 10 would be exactly -1, but
    // the value must stay above it.
    EXPECT_GT(d.h[4], -1.0);
    EXPECT_NEAR(d.h[4], -1.0, 1e-9);
}

// ---- Linear inequalities h[8] ... h[15] -------------------------------------

TEST(StageInequalities, LinearRowsCombineSlacksInputsAndParameters) {
    std::array<double, 17> z{};
    z[0] = 0.01;
    z[5] = 0.02;
    z[6] = 0.03;
    z[7] = 0.04;
    z[8] = 0.6;
    z[9] = 0.25;
    z[10] = 0.05;
    z[11] = 0;
    // These rows do not use the speeds, but a zero speed would make the dynamics, evaluated in the
    // same call, divide by zero.
    z[12] = z[13] = 10 / SOLVER_QUOLEX3_WHEEL_RADIUS;
    z[15] = 10;
    const double p[5] = {0.5, 0.2, 0.1, 0, 0};
    const dense_stage d = evaluate(z.data(), p);
    // Rows come in pairs, slack plus and minus one difference, as an absolute value bound is split
    // in two. For z[8] = 0.6 against p[0] = 0.5 with slack 0.02 they are 0.12 and -0.08, and the
    // negative one shows the slack is too small.
    const double expected[8] = {0.04, 0.06,                // z[10] -+ z[0] - z[11]
                                0.02 - 0.5 + 0.6, 0.02 + 0.5 - 0.6,
                                0.03 - 0.2 + 0.25, 0.03 + 0.2 - 0.25,
                                0.04 - 0.1 + 0.05, 0.04 + 0.1 - 0.05};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(d.h[8 + i], expected[i], 1e-15) << 8 + i;
}

// ---- Properties at every vehicle point --------------------------------------

TEST(StageFunctions, ExactEntriesAtVehiclePoints) {
    for (const auto& c : quolex3_test::vehicle_cases()) {
        SCOPED_TRACE(c.name);
        const auto z = quolex3_test::stage_vector(c);
        const dense_stage d = evaluate(z.data(), c.p.data());
        // The shift of the input: phi[0] is z[10] bit for bit, its partial exactly 1.
        EXPECT_EQ(d.phi[0], z[10]);
        EXPECT_EQ(d.phi_jacobian[6 * 10 + 0], 1.0);
        // -da1/dz[10] is 1 up to rounding wherever wx != 0.
        EXPECT_NEAR(d.h_jacobian[16 * 10 + 0], 1.0, 1e-14);
        // Both rows contain the same a1 term and differ only in the sign of their slack, so their
        // partials in z[10] must agree exactly.
        EXPECT_EQ(d.h_jacobian[16 * 10 + 1], d.h_jacobian[16 * 10 + 0]);
    }
}

TEST(StageDynamics, InputColumnEightScalesWithP3) {
    const auto z = quolex3_test::stage_vector(quolex3_test::vehicle_cases()[2]);
    const int entry = 6 * 8 + 1;  // row 1, column 8
    struct { double p3; double expected; } cases[] = {
        {0, 0}, {1, 0.022222222222222223 * 0.02}, {2500, 2500 * 0.022222222222222223 * 0.02},
        {-800, -800 * 0.022222222222222223 * 0.02}};
    // The entry is p[3] times 0.0222... times 0.02: 2500 gives about 1.11, and -800 checks that
    // the sign carries through.
    for (const auto& c : cases) {
        const double p[5] = {0.6, 0.1, 0.1, c.p3, 0.15};
        const dense_stage d = evaluate(z.data(), p);
        // The allowance grows with the parameter, from 1e-15 at 0 to about 2.5e-12 at 2500, as
        // rounding error does.
        EXPECT_NEAR(d.phi_jacobian[entry], c.expected, 1e-15 * (1 + std::fabs(c.p3)))
            << c.p3;
    }
    // Null parameters read as zeros, so this is the p[3] = 0 case again, here with an exact zero.
    const dense_stage none = evaluate(z.data(), nullptr);
    EXPECT_EQ(none.phi_jacobian[static_cast<int>(entry)], 0.0);
}

// A zero speed divides by zero; the callback passes the non-finite values on.
TEST(StageDynamics, ZeroSpeedPassesNonFiniteValuesOn) {
    const std::array<double, 17> z{};
    const dense_stage d = evaluate(z.data(), nullptr);
    // Only the rows that divide by speed are affected: phi[0] is a plain copy of z[10] and stays
    // 0.
    EXPECT_FALSE(std::isfinite(d.phi[3]));
    EXPECT_EQ(d.phi[0], 0.0);
}

}  // namespace
